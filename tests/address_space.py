"""The address space of the process limited for a while: what it maps now and a spare, so that an allocation
beyond the spare fails. Only the soft limit moves, so that the process can lift it again."""
import contextlib
import resource


def mapped():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))


@contextlib.contextmanager
def limited(spare):
    """The address space limited to what the process maps now and `spare` bytes more; the limit it had after."""
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + spare, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


@contextlib.contextmanager
def squeezed(room):
    """Leaves `room` bytes of address space, and no free memory in the heap, to what runs inside: an allocation
    beyond them fails whatever its size, the small ones of a library included."""
    with limited(room + (4 << 20)):
        held = bytearray(room)
        filler = []
        try:
            while True:
                filler.append(bytearray(4000))
        except MemoryError:
            pass
        del held
        try:
            yield
        finally:
            del filler
