"""vorn in Qt: the README's on-screen scene drawn in a QOpenGLWidget's paintGL (Qt draws it into a framebuffer
object of its own, then composes the widget into the window), then a QPainter overlay of the application's own
over it; or the same in a QOpenGLWindow, which draws into the window's own framebuffer. The pointer's events go
to the stack: drag the framed window by its title bar, resize it by its borders (a press also gives a window the
focus); each press prints the pick identifier under the pointer. Run it as a script (it needs a display):
    .venv/bin/python examples/qt_example.py [widget|window] [compatibility|core]"""
import ctypes
import math
import sys

from PySide6.QtCore import QPoint, QRect, Qt
from PySide6.QtGui import QColor, QFont, QGuiApplication, QPainter, QSurfaceFormat
from PySide6.QtOpenGL import QOpenGLWindow
from PySide6.QtOpenGLWidgets import QOpenGLWidget
from PySide6.QtWidgets import QApplication

from toolkit_scene import BOX, BOX_COLOUR, TEXT_BASELINE, TEXT_LEFT, OnScreenScene

TITLE = "vorn in Qt"


PROFILES = {"compatibility": QSurfaceFormat.CompatibilityProfile, "core": QSurfaceFormat.CoreProfile}


def use_gl_4_5(profile="compatibility"):
    """Every Qt GL context of the application asks for OpenGL 4.5, which vorn needs (either profile serves);
    before QApplication."""
    surface = QSurfaceFormat()
    surface.setVersion(4, 5)
    surface.setProfile(PROFILES[profile])
    if profile == "compatibility":  # without it, Qt asks for a forward-compatible context, which is a core one
        surface.setOption(QSurfaceFormat.DeprecatedFunctions)
    surface.setDepthBufferSize(24)
    QSurfaceFormat.setDefaultFormat(surface)


def device_pixels(length, ratio):
    """A size in Qt's device-independent pixels as the device pixels of the framebuffer Qt makes for it: Qt
    rounds halves up (`int(length * ratio)` would drop them, and Python's `round` takes halves to even)."""
    return math.floor(length * ratio + 0.5)


def pointer_pixel(position, ratio):
    """The device pixel under a pointer position Qt gives in device-independent pixels: the device pixel
    divided by the ratio, which multiplied back may fall a hair short of it."""
    return math.floor(position.x() * ratio + 1e-6), math.floor(position.y() * ratio + 1e-6)


def shown_along(centre, start, end, length):
    """Which of a widget's framebuffer pixels Qt shows at `centre` (a pixel's centre along one axis of the
    window's picture, counted from GL's origin: from the left, or from the bottom), the widget shown in the
    pixels from `start` to `end` (its edges rounded as `device_pixels` does) and its framebuffer `length`
    pixels long (`device_pixels` of its size). At a fractional device offset `end - start` can be one more or
    one less than `length`; Qt then lays the framebuffer over 2 * (end - start) - length pixels from `start` and
    shows its nearest pixel in each: one at a quarter and one at three quarters of the way show twice or not
    at all, and so does the last. Where a centre falls within 1/200 of a pixel of the edge between two of the
    framebuffer's pixels, the graphics driver's rounding decides which of the two it shows."""
    shown = end - start
    pixel = math.floor((centre - start) * length / (2 * shown - length))
    return min(pixel, length - 1) if centre < end else pixel


def x_window_size(window_id):
    """The size in pixels the X server gives window `window_id`, through Qt's own connection to it; None where
    Qt does not run on X."""
    x11 = QGuiApplication.instance().nativeInterface()
    if not hasattr(x11, "display"):
        return None
    libx11 = ctypes.CDLL("libX11.so.6")
    libx11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    root, x, y, width, height, border, depth = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(),
                                                ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint())
    if not libx11.XGetGeometry(x11.display(), window_id, *map(ctypes.byref, (root, x, y, width, height, border,
                                                                                depth))):
        return None
    return width.value, height.value


def window_surface_size():
    """The size in pixels of the window the current GL context draws into, as the window system has it (GLX or
    EGL). A window manager may give a window a size that a fractional scale factor does not divide: Qt's own
    size of it, rounded to whole device-independent pixels, then misses the window by a pixel."""
    libgl = ctypes.CDLL("libGL.so.1")
    libgl.glXGetCurrentContext.restype = libgl.glXGetCurrentDisplay.restype = ctypes.c_void_p
    libgl.glXGetCurrentDrawable.restype = ctypes.c_ulong
    width, height = ctypes.c_uint(), ctypes.c_uint()
    if libgl.glXGetCurrentContext():
        display, drawable = libgl.glXGetCurrentDisplay(), libgl.glXGetCurrentDrawable()
        libgl.glXQueryDrawable.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p]
        libgl.glXQueryDrawable(display, drawable, 0x801D, ctypes.byref(width))  # GLX_WIDTH
        libgl.glXQueryDrawable(display, drawable, 0x801E, ctypes.byref(height))  # GLX_HEIGHT
    else:
        libegl = ctypes.CDLL("libEGL.so.1")
        libegl.eglGetCurrentDisplay.restype = libegl.eglGetCurrentSurface.restype = ctypes.c_void_p
        libegl.eglQuerySurface.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
        display, surface = libegl.eglGetCurrentDisplay(), libegl.eglGetCurrentSurface(0x3059)  # EGL_DRAW
        libegl.eglQuerySurface(display, surface, 0x3057, ctypes.byref(width))  # EGL_WIDTH
        libegl.eglQuerySurface(display, surface, 0x3056, ctypes.byref(height))  # EGL_HEIGHT
    return width.value, height.value


class SceneView:
    """What the widget and the window share. Qt makes the context current around initializeGL and paintGL
    (with its framebuffer bound for drawing), and a QOpenGLWidget's around resizeGL; anywhere else, a
    QOpenGLWindow's resizeGL included, the view calls makeCurrent itself. Qt's sizes and positions are in
    device-independent pixels, vorn's in the framebuffer's (device) pixels: devicePixelRatio() of them each."""

    def set_up(self):
        self.setTitle(TITLE) if isinstance(self, QOpenGLWindow) else self.setWindowTitle(TITLE)
        self.resize(640, 360)
        self.scene = None
        self.place = None  # the framed window's place: the application's own, kept when the scene is made anew

    def initializeGL(self):
        # Runs again with a new context when Qt makes one (a QOpenGLWidget in a QDockWidget floated or docked
        # again): vorn's objects are made anew in it, where the last scene left the framed window.
        surface = self.context().format()
        print("context:", surface.majorVersion(), surface.minorVersion(), surface.profile().name, flush=True)
        self.scene = OnScreenScene(*self.framebuffer_size(), self.place)
        self.place = self.scene.place

    def resizeGL(self, width, height):
        if self.scene:
            self.makeCurrent()  # a QOpenGLWindow's context is not made current around resizeGL
            self.scene.resize(*self.framebuffer_size())
            self.update()  # a QOpenGLWindow made smaller gets no expose event, so no frame of the new size

    def paintGL(self):
        self.scene.draw()
        painter = QPainter(self)  # the application's own drawing, after vorn's frame
        left, above, width, height = BOX
        painter.fillRect(QRect(left, self.height() - above - height, width, height), QColor(*BOX_COLOUR))
        painter.setPen(QColor(255, 255, 255))
        painter.setFont(QFont("DejaVu Sans", 14))
        painter.drawText(TEXT_LEFT, self.height() - TEXT_BASELINE, "QPainter over vorn")
        painter.end()

    def pointer(self, event, forward):
        """Hands a pointer event to the stack, the context current; draws again while the button is held (a
        drag moves a window)."""
        self.makeCurrent()
        result = forward(*self.shown_pixel(event.position()))
        self.doneCurrent()
        if self.scene.pressed:
            self.update()
        return result

    def mousePressEvent(self, event):
        if event.button() == Qt.LeftButton:
            window_id, identifier = self.pointer(event, self.scene.press)
            print("pick", identifier, "in window", window_id, flush=True)

    def mouseMoveEvent(self, event):
        held = bool(event.buttons() & Qt.LeftButton)
        self.pointer(event, lambda x, y: self.scene.move(x, y, held))

    def mouseReleaseEvent(self, event):
        if event.button() == Qt.LeftButton:
            self.pointer(event, self.scene.release)
            self.update()


class SceneWidget(SceneView, QOpenGLWidget):
    def __init__(self):
        super().__init__()
        self.set_up()
        self.setMouseTracking(True)  # moves without a button held too, as the window gets them

    def framebuffer_size(self):
        """The size of the framebuffer object Qt draws the widget into."""
        ratio = self.devicePixelRatio()
        return device_pixels(self.width(), ratio), device_pixels(self.height(), ratio)

    def shown_pixel(self, position):
        """The pixel of the widget's framebuffer that the screen shows under a pointer position. Qt composes the
        widget into its window as if the window were its own size in device pixels, rounded as the framebuffer
        is (`device_pixels`); where the window system gave the window another size (at a scale factor that does
        not divide the width or height a window manager gave it, 640 x 360 at 1.75 for 641 x 361), Qt stretches
        that picture onto the window's real pixels. Within it, the widget takes the pixels between its edges,
        each rounded (`shown_along`)."""
        ratio, window = self.devicePixelRatio(), self.window()
        offset = self.mapTo(window, QPoint(0, 0))  # the widget's place in its window, device-independent
        x, y = pointer_pixel(position + offset.toPointF(), ratio)  # the window's real pixel under the pointer
        width, height = device_pixels(window.width(), ratio), device_pixels(window.height(), ratio)
        real_width, real_height = x_window_size(window.winId()) or (width, height)
        left, top = device_pixels(offset.x(), ratio), device_pixels(offset.y(), ratio)
        right = device_pixels(offset.x() + self.width(), ratio)
        bottom = device_pixels(offset.y() + self.height(), ratio)
        columns, rows = self.framebuffer_size()
        # Where that pixel's centre falls in Qt's picture, from the left and from the bottom, as GL counts.
        column = shown_along((x + 0.5) * width / real_width, left, right, columns)
        row = shown_along((real_height - y - 0.5) * height / real_height, height - bottom, height - top, rows)
        return column, rows - 1 - row


class SceneWindow(SceneView, QOpenGLWindow):
    def __init__(self):
        super().__init__()
        self.set_up()

    def framebuffer_size(self):
        """The size of the window's own framebuffer, which the context is current on."""
        return window_surface_size()

    def shown_pixel(self, position):
        """The window draws straight into its own pixels: the one under the pointer."""
        return pointer_pixel(position, self.devicePixelRatio())


VIEWS = {"widget": SceneWidget, "window": SceneWindow}

if __name__ == "__main__":
    use_gl_4_5(sys.argv[2] if len(sys.argv) > 2 else "compatibility")
    application = QApplication(sys.argv[:1])
    view = VIEWS[sys.argv[1] if len(sys.argv) > 1 else "widget"]()
    view.show()
    sys.exit(application.exec())
