"""Frames that do not end as planned give the application's whole GL state back and leave the next frame as
a clean one draws it: a scene begun again before its end or left open by an error (what vorn set goes back,
what the application set since stays), settings kept per face and per viewport index, a target that cannot
begin (refused, nothing drawn), a Context dropped with its scene open, scenes of two Contexts crossed by a
begin, and an end_scene override that begins a scene. Both profiles: a compatibility-profile context here,
a core-profile one in a child process (frame_cases holds the cases)."""
import json

import pytest

from conftest import run_python
from frame_cases import cases
from gl_drawing import unraisable  # noqa: F401 (fixture)
from test_application_state import CORE_PROFILE_FRAME, application, readme  # noqa: F401 (fixtures)

NAMES = list(cases(None))
# Printed (not raised) by the frames these cases draw: the refused crossing stack frame, a refusing begin.
PRINTED = {"two Contexts crossed by a begin": [RuntimeError], "a frame buffer whose begin raises": [ValueError]}


@pytest.mark.parametrize("name", NAMES)
def test_a_compatibility_profile_context_gets_its_whole_state_back(application, gl, gl_context, unraisable, name):
    cases(gl_context.make_current)[name](application)
    assert [type(report.exc_value) for report in unraisable] == PRINTED.get(name, [])


CORE_PROFILE_CASES = CORE_PROFILE_FRAME + """
import json, traceback
from frame_cases import cases
from test_application_state import ReadmeStack
readme = ReadmeStack(gl)
gl.glBindFramebuffer(0x8D40, readme.target.framebuffer)
readme.expected = readme.frame()
def current():
    assert egl.eglMakeCurrent(display, surface, surface, app.handle)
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
print("RESULTS " + json.dumps(results))
"""


@pytest.fixture(scope="module")
def core_profile_results():
    result = run_python(CORE_PROFILE_CASES)
    lines = [line for line in result.stdout.splitlines() if line.startswith("RESULTS ")]
    assert lines, result.stderr
    return json.loads(lines[0][len("RESULTS "):])


@pytest.mark.parametrize("name", NAMES)
def test_a_core_profile_context_gets_its_whole_state_back(core_profile_results, name):
    assert core_profile_results[name] == "ok", core_profile_results[name]
