"""vorn in Qt: the README's on-screen scene drawn in a QOpenGLWidget's paintGL (Qt draws it into a framebuffer
object of its own, then composes the widget into the window), then a QPainter overlay of the application's own
over it; a click prints the pick identifier under the pointer. The same in a QOpenGLWindow, which draws into
the window's framebuffer. Run it as a script (it needs a display):
    .venv/bin/python tests/qt_example.py [widget|window] [compatibility|core]"""
import pathlib
import sys

from PySide6.QtCore import QRect, Qt
from PySide6.QtGui import QColor, QFont, QPainter, QSurfaceFormat
from PySide6.QtOpenGL import QOpenGLWindow
from PySide6.QtOpenGLWidgets import QOpenGLWidget
from PySide6.QtWidgets import QApplication

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from toolkit_scene import BOX, BOX_COLOUR, TEXT_BASELINE, TEXT_LEFT, OnScreenScene  # noqa: E402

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


class SceneView:
    """What the widget and the window share: Qt makes the context current around initializeGL, resizeGL and
    paintGL (with its framebuffer bound for drawing); anywhere else the view calls makeCurrent itself."""

    def set_up(self):
        self.setTitle(TITLE) if isinstance(self, QOpenGLWindow) else self.setWindowTitle(TITLE)
        self.resize(640, 360)
        self.scene = None

    def pixels(self, length):
        return int(length * self.devicePixelRatio())

    def initializeGL(self):
        self.scene = OnScreenScene(self.pixels(self.width()), self.pixels(self.height()))

    def resizeGL(self, width, height):
        self.scene.resize(self.pixels(width), self.pixels(height))

    def paintGL(self):
        self.scene.draw()
        painter = QPainter(self)  # the application's own drawing, after vorn's frame
        painter.fillRect(QRect(*BOX), QColor(*BOX_COLOUR))
        painter.setPen(QColor(255, 255, 255))
        painter.setFont(QFont("DejaVu Sans", 14))
        painter.drawText(TEXT_LEFT, self.height() - TEXT_BASELINE, "QPainter over vorn")
        painter.end()

    def mousePressEvent(self, event):
        if event.button() != Qt.LeftButton:
            return
        self.makeCurrent()
        window_id, identifier = self.scene.pick(self.pixels(event.position().x()), self.pixels(event.position().y()))
        self.doneCurrent()
        print("pick", identifier, "in window", window_id, flush=True)


class SceneWidget(SceneView, QOpenGLWidget):
    def __init__(self):
        super().__init__()
        self.set_up()


class SceneWindow(SceneView, QOpenGLWindow):
    def __init__(self):
        super().__init__()
        self.set_up()


VIEWS = {"widget": SceneWidget, "window": SceneWindow}

if __name__ == "__main__":
    use_gl_4_5(sys.argv[2] if len(sys.argv) > 2 else "compatibility")
    application = QApplication(sys.argv[:1])
    view = VIEWS[sys.argv[1] if len(sys.argv) > 1 else "widget"]()
    view.show()
    sys.exit(application.exec())
