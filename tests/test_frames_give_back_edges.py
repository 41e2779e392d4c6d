"""Every way a frame ends, with the application's own program and vertex array bound, blending set per draw
buffer, viewport index 1 set, line stipple on (compatibility profile) and bytes swapped on pack: after the
frames the application finds its vertex array, each draw buffer's blend settings and viewport index 1 as it
left them or set them since, and vorn's pick identifiers read right under its pack state, in both profiles
(frame_edge_cases holds the rows)."""
import pytest

from frame_cases import core_profile_results as core_profile_results_of
from frame_edge_cases import rows, run_row
from gl_drawing import unraisable  # noqa: F401 (fixture)
from test_application_state import application, readme  # noqa: F401 (fixtures)

NAMES = list(rows(None))


def outcome(result):
    """What a row found wrong: {} when nothing."""
    if "error" in result:
        return {"error": result["error"]}
    return {**result["settings"], **({"pick read": result["pick"]} if result["pick"] else {})}


@pytest.mark.parametrize("name", NAMES)
def test_a_compatibility_profile_context_gets_its_state_back_and_picks_right(application, gl, gl_context,
                                                                            unraisable, name):
    result = run_row(application, rows(gl_context.make_current)[name])
    assert outcome(result) == {}
    assert "line stipple" in result["snapshot"]


@pytest.fixture(scope="module")
def core_profile_results():
    return core_profile_results_of("from frame_edge_cases import run\nprint_results(run(readme, current))\n")


@pytest.mark.parametrize("name", NAMES)
def test_a_core_profile_context_gets_its_state_back_and_picks_right(core_profile_results, name):
    assert outcome(core_profile_results[name]) == {}
