"""A virtual X server for tests that open real windows, and the X clients that drive them: pointer events
through xdotool, and the close request a window manager sends."""
import contextlib
import ctypes
import os
import select
import subprocess


def _unchecked_environment(**extra):
    """The environment without a preloaded sanitizer runtime: the X server and the tools are not ours to
    check."""
    return {**{name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}, **extra}


@contextlib.contextmanager
def virtual_display(timeout=30):
    """Starts Xvfb on a display number it picks itself (so that parallel runs never collide) and yields the
    display name, ":N"."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), env=_unchecked_environment(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    try:
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], timeout)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                server.kill()
                raise AssertionError(f"Xvfb gave no display number: {server.communicate()[1].decode()}")
            number += chunk
        yield ":" + number.decode().strip()
    finally:
        os.close(read_end)
        if server.poll() is None:
            server.terminate()
            server.wait(timeout)


class Client:
    """A program a test runs on X `display`: its output goes to files in `folder`; `stop` ends it if it is still
    running and leaves what it printed in `stdout` and `stderr`."""

    def __init__(self, command, display, folder, cwd=None, **environment):
        env = {**os.environ, "DISPLAY": display, **environment}
        env.pop("WAYLAND_DISPLAY", None)
        self.out, self.err = open(folder / "stdout", "w+"), open(folder / "stderr", "w+")
        self.process = subprocess.Popen(command, cwd=cwd or folder, env=env, stdout=self.out, stderr=self.err,
                                        text=True)

    def output(self):
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read() + self.err.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.seek(0)
        self.err.seek(0)
        self.stdout, self.stderr = self.out.read(), self.err.read()
        self.out.close()
        self.err.close()


def xdotool(display, *arguments, check=True):
    """Runs xdotool on `display`; its output (with `check`, it must succeed)."""
    result = subprocess.run(["xdotool", *map(str, arguments)], env=_unchecked_environment(DISPLAY=display),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0 or not check, f"xdotool {arguments}: {result.stderr}"
    return result.stdout


def window_named(display, title):
    """The X window id of the window titled `title`, waiting until it is mapped."""
    (window,) = xdotool(display, "search", "--sync", "--onlyvisible", "--name", f"^{title}$").split()
    return int(window)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(display, window):
    """Sends the window the WM_DELETE_WINDOW request a window manager sends when the user closes it."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    assert connection, f"cannot open X display {display}"
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", False)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", False)
        assert x11.XSendEvent(connection, window, False, 0, ctypes.byref(event))
        x11.XSync(connection, False)
    finally:
        x11.XCloseDisplay(connection)


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def window_image(display, window):
    """What the X server shows of `window`: (width, height, RGB bytes with the bottom row first)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p] + [ctypes.c_void_p] * 6
    x11.XGetImage.restype = ctypes.POINTER(_Image)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    assert connection, f"cannot open X display {display}"
    try:
        root, x, y, width, height, border, depth = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(),
                                                    ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(),
                                                    ctypes.c_uint())
        assert x11.XGetGeometry(connection, window, *map(ctypes.byref, (root, x, y, width, height, border, depth)))
        image = x11.XGetImage(connection, window, 0, 0, width, height, ~0, 2)  # AllPlanes, ZPixmap
        assert image, f"no image of window {window}"
        try:
            found = image.contents
            assert (found.bits_per_pixel, found.red_mask, found.blue_mask, found.byte_order) == (32, 0xFF0000, 0xFF, 0)
            pixels = ctypes.string_at(found.data, found.bytes_per_line * found.height)
        finally:
            x11.XFree(image.contents.data)
            x11.XFree(image)
    finally:
        x11.XCloseDisplay(connection)
    w, h, stride = width.value, height.value, found.bytes_per_line
    rgb = bytearray(3 * w * h)
    for row in range(h):  # BGRX, top row first
        line, start = pixels[(h - 1 - row) * stride:(h - 1 - row) * stride + 4 * w], 3 * w * row
        rgb[start:start + 3 * w:3], rgb[start + 1:start + 3 * w:3], rgb[start + 2:start + 3 * w:3] = (
            line[2::4], line[1::4], line[0::4])
    return w, h, bytes(rgb)
