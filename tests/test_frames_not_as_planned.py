"""Frames that do not end as planned give the application's whole GL state back and leave the next frame as
a clean one draws it: a scene begun again before its end or left open by an error (what vorn set goes back,
what the application set since stays), settings kept per face and per viewport index, a target that cannot
begin (refused, nothing drawn), a Context dropped with its scene open, scenes of two Contexts crossed by a
begin, and an end_scene override that begins a scene. Both profiles: a compatibility-profile context here,
a core-profile one in a child process (frame_cases holds the cases)."""
import pytest

from conftest import run_python
from frame_cases import cases, core_profile_results as core_profile_results_of
from gl_drawing import unraisable  # noqa: F401 (fixture)
from test_application_state import application, readme  # noqa: F401 (fixtures)

NAMES = list(cases(None))
# Printed (not raised) by the frames these cases draw: the refused crossing stack frame, a refusing begin.
PRINTED = {"two Contexts crossed by a begin": [RuntimeError], "a frame buffer whose begin raises": [ValueError]}


@pytest.mark.parametrize("name", NAMES)
def test_a_compatibility_profile_context_gets_its_whole_state_back(application, gl, gl_context, unraisable, name):
    cases(gl_context.make_current)[name](application)
    assert [type(report.exc_value) for report in unraisable] == PRINTED.get(name, [])


CORE_PROFILE_CASES = """
import traceback
from frame_cases import cases
results = {}
for name, case in cases(current).items():
    current()
    try:
        case(readme)
        results[name] = "ok"
    except Exception:
        results[name] = traceback.format_exc()
    while gl.glGetError():
        pass
print_results(results)
"""


@pytest.fixture(scope="module")
def core_profile_results():
    return core_profile_results_of(CORE_PROFILE_CASES)


@pytest.mark.parametrize("name", NAMES)
def test_a_core_profile_context_gets_its_whole_state_back(core_profile_results, name):
    assert core_profile_results[name] == "ok", core_profile_results[name]


def test_a_window_whose_frame_buffer_cannot_begin_is_printed_and_the_others_drawn(application, gl, unraisable):
    from frame_cases import Refusing
    from test_application_state import texture_bytes

    scene = application.scenes[1]
    kept = scene.frame_buffer
    refusing = Refusing(kept.width, kept.height)
    refusing.add_depth_attachment()
    refusing.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)
    refusing.add_color_attachment("id", None, 0x822E, 0x1903, 0x1406)
    scene.frame_buffer = refusing
    try:
        application.frame()
        identifiers = application.identifiers()
        assert [type(report.exc_value) for report in unraisable] == [ValueError, RuntimeError]
        assert identifiers[0] == application.expected[1][0]  # the full-screen window drawn as ever
        grey = texture_bytes(gl, refusing.color_attachments[1], 0x1903, 0x1406, 4 * refusing.width * refusing.height)
        assert set(memoryview(grey).cast("f")) == {0.5}, "the refused window's scene drew"
        assert gl.glGetError() == 0
    finally:
        scene.frame_buffer = kept
    assert application.frame() == application.expected


EXIT_WITH_SCENES_OPEN = f"""
import ctypes, sys
sys.path.insert(0, {str(__import__("pathlib").Path(__file__).resolve().parent)!r})
from vorn.opengl.headless import HeadlessContext
gl_context = HeadlessContext(64, 64)
from vorn.opengl.context import Context
from frame_cases import frame_buffer_scene
from test_application_state import back_buffer_scene
cycle = [Context(), frame_buffer_scene()]
cycle[0].begin_scene(cycle[1])
cycle.append(cycle)
plain = Context()
plain.begin_scene(back_buffer_scene())
never_freed = Context()
never_freed.begin_scene(frame_buffer_scene())
ctypes.pythonapi.Py_IncRef(ctypes.py_object(never_freed))
print("exiting")
"""


def test_a_process_that_exits_with_scenes_open_exits_cleanly():
    result = run_python(EXIT_WITH_SCENES_OPEN)
    assert result.stdout.split() == ["exiting"], result.stderr
