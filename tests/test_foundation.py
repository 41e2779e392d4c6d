"""Build and headless GL: what every later module stands on."""
import ctypes
import pathlib
import subprocess

import pytest

import tensik
import vorn


def extension_modules():
    roots = [pathlib.Path(vorn.__file__).parent, pathlib.Path(tensik.__file__).parent]
    return sorted(path for root in roots for path in root.rglob("*.so"))


def test_modules_export_only_their_entry_point():
    modules = extension_modules()
    assert modules
    for path in modules:
        output = subprocess.run(["nm", "-D", "--defined-only", str(path)], capture_output=True, text=True,
                                check=True).stdout
        symbols = [line.split()[-1] for line in output.splitlines() if line.strip()]
        short = path.name.split(".")[0]
        assert symbols == [f"PyInit_{short}"], (path, symbols)


def test_modules_share_the_system_glew():
    for path in extension_modules():
        output = subprocess.run(["ldd", str(path)], capture_output=True, text=True, check=True).stdout
        if "GLEW" in output:
            assert "libGLEW.so" in output, path


def test_headless_context_is_gl_45(gl_context):
    assert gl_context.version.startswith("4.5")
    assert gl_context.renderer


def test_cleared_framebuffer_reads_back(gl):
    GL_COLOR_BUFFER_BIT, GL_RGBA, GL_UNSIGNED_BYTE = 0x4000, 0x1908, 0x1401
    gl.glBindFramebuffer(0x8D40, 0)
    gl.glViewport(0, 0, 64, 64)
    gl.glClearColor(ctypes.c_float(0.25), ctypes.c_float(0.5), ctypes.c_float(1.0), ctypes.c_float(1.0))
    gl.glClear(GL_COLOR_BUFFER_BIT)
    pixel = (ctypes.c_ubyte * 4)()
    gl.glReadPixels(10, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel)
    assert list(pixel) == pytest.approx([64, 128, 255, 255], abs=1)


def test_headless_context_refuses_bad_sizes():
    from vorn.opengl.headless import HeadlessContext

    with pytest.raises(ValueError):
        HeadlessContext(0, 10)
