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
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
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


def xdotool(display, *arguments):
    """Runs xdotool on `display`; its output."""
    result = subprocess.run(["xdotool", *map(str, arguments)], env=_unchecked_environment(DISPLAY=display),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"xdotool {arguments}: {result.stderr}"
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
