"""What contexts that an application destroys without telling vorn leave behind, in one run:

- switching between two contexts and making an IntElementStore in each, after 2,500 contexts were made,
  used (a shape made in each and dropped while another was current) and destroyed, beside the same with two
  contexts made before any of them (the first),
- the growth of the resident memory over 2,000 such contexts, beside what one live context with a shape
  holds.

The contexts are made straight through EGL, as an application's toolkit makes them (tests/app_contexts.py).
"""
import gc
import pathlib
import sys
import time

from tensik import Vector4f
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.headless import HeadlessContext
from vorn.scene.renderable.icosahedron import Icosahedron

from timing import best_of, Row

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from app_contexts import AppContext  # noqa: E402  (a test helper, found beside the benchmarks)

WARM_UP, MEASURED = 500, 2_000
LIVE = 20


def resident_kb():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4


def switch_us(home, switches=2_000):
    """Microseconds per switch to a context and IntElementStore there, between two new contexts."""
    pair = AppContext(), AppContext()

    def switching():
        for _ in range(switches // 2):
            for context in pair:
                context.make_current()
                IntElementStore()

    result = best_of(switching) / switches * 1e6
    home.make_current()
    for context in pair:
        context.destroy()
    return result


def dead_contexts(home, count):
    """Makes `count` contexts, a shape in each dropped while `home` is current, and destroys them."""
    for _ in range(count):
        context = AppContext()
        context.make_current()
        shape = Icosahedron(2, Vector4f(1, 0, 0, 1))
        home.make_current()
        del shape
        gc.collect()
        context.destroy()


def live_context_kb(home):
    """Resident kB one live context with a shape holds (the mean of LIVE of them)."""
    start = resident_kb()
    held = []
    for _ in range(LIVE):
        context = AppContext()
        context.make_current()
        held.append((context, Icosahedron(2, Vector4f(1, 0, 0, 1))))
    result = (resident_kb() - start) / LIVE
    while held:
        context, shape = held.pop()
        context.make_current()
        del shape
        home.make_current()
        context.destroy()
    return result


def measure():
    home = HeadlessContext(16, 16)
    switch_us(home, 200)  # the driver's first contexts are slower
    first_us = switch_us(home)
    live_kb = live_context_kb(home)
    dead_contexts(home, WARM_UP)
    start = resident_kb()
    dead_contexts(home, MEASURED)
    growth_kb = resident_kb() - start
    after_us = switch_us(home)
    home.close()
    return first_us, after_us, growth_kb, live_kb


def rows():
    first_us, after_us, growth_kb, live_kb = measure()
    dead = WARM_UP + MEASURED
    return [
        Row(f"switch and IntElementStore after {dead:,} destroyed contexts", after_us, "us",
            "the same before them", first_us),
        Row(f"resident memory grown over {MEASURED:,} destroyed contexts", growth_kb, "kB",
            "one live context with a shape", live_kb),
    ]


def main():
    first_us, after_us, growth_kb, live_kb = measure()
    print(f"switch and IntElementStore, first                      {first_us:8.2f} us")
    print(f"switch and IntElementStore, after {WARM_UP + MEASURED:,} destroyed   {after_us:8.2f} us  "
          f"({after_us / first_us:.2f}x)")
    print(f"resident memory over {MEASURED:,} destroyed contexts        {growth_kb:8.0f} kB  "
          f"({growth_kb / MEASURED * 1024:.0f} bytes each)")
    print(f"one live context with a shape                         {live_kb:8.0f} kB")


if __name__ == "__main__":
    main()
