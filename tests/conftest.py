import ctypes
import subprocess
import sys
import textwrap

import pytest

_libgl = ctypes.CDLL("libGL.so.1")
_libgl.glGetError.restype = ctypes.c_uint


@pytest.fixture(scope="session")
def gl_context():
    """One headless OpenGL 4.5 context, current for the whole session."""
    from vorn.opengl.headless import HeadlessContext

    context = HeadlessContext(64, 64)
    yield context
    context.close()


@pytest.fixture
def gl(gl_context):
    """The session's GL context; the test must leave no GL error behind."""
    gl_context.make_current()
    while _libgl.glGetError():
        pass
    yield _libgl
    assert _libgl.glGetError() == 0


def run_python(code, *, expect_ok=True, args=(), cwd=None):
    """Runs code in a fresh interpreter (for tests that depend on import order or process state), in the
    folder `cwd` if given."""
    result = subprocess.run([sys.executable, *args, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            timeout=120, cwd=cwd)
    check_no_sanitizer_report(result.stderr)
    if expect_ok and result.returncode != 0:
        raise AssertionError(f"subprocess failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


def check_no_sanitizer_report(stderr):
    """Under the sanitizer run, a report in a child process fails the test whatever the child was meant to do."""
    if "runtime error:" in stderr or "ERROR: AddressSanitizer" in stderr:
        raise AssertionError(f"sanitizer report in a subprocess:\n{stderr}")
