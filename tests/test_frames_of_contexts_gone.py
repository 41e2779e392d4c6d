"""Frames of Contexts that go while their scene is open, at the edges of the give-back rule:

- a Context in a reference cycle, freed by the garbage collector while a frame of another Context in the same
  GL context is being drawn: that frame is drawn to its end, and its end gives the application's whole state
  back (what the freed Context's scene set included), in both profiles;
- a Context dropped while another GL context is current, whose own GL context is then destroyed: the frame
  waiting for that GL context is freed, not kept for the process's life."""
import gc
import os
import subprocess
import sys

import pytest

from conftest import check_no_sanitizer_report
from frame_cases import applications_state, assert_given_back, core_profile_results, frame_buffer_scene, scene_drawn
from gl_drawing import unraisable  # noqa: F401 (fixture)
from test_application_state import application, readme  # noqa: F401 (fixtures)
from test_frames_not_as_planned import CORE_PROFILE_CASES
from vorn.opengl.context import Context


class Finalised:
    """Notes, when the cycle it is in goes, whether a frame was being drawn then."""

    def __init__(self, drawing, notes):
        self.drawing, self.notes = drawing, notes

    def __del__(self):
        self.notes.append(self.drawing[0])


def collect_now():
    gc.collect()


def collect_at_the_next_allocation():
    """The collector runs by itself, at the next allocation of an object it tracks (the one made here when
    the frame makes none)."""
    gc.set_threshold(1)
    gc.enable()
    return [None]


def a_stack_frame(readme, during):
    """PaneStack.draw, whose engine calls `during` before it draws each window's scene."""
    class Engine:
        def draw_scene(self, scene_state):
            during()
            readme.engine.draw_scene(scene_state)

    readme.stack.draw(readme.context, Engine())


def an_applications_scene(readme, during):
    """The application's own scene, begun outside any frame, `during` called between its draws."""
    scene = frame_buffer_scene()
    scene_drawn(readme, readme.context, scene)
    during()
    readme.satellite.draw(readme.context, scene, readme.placement, 3.0)
    readme.context.end_scene()


FRAMES = {"PaneStack.draw": a_stack_frame, "the application's scene": an_applications_scene}
COLLECTIONS = {"gc.collect() inside the frame": collect_now,
               "the collector's own run inside the frame": collect_at_the_next_allocation}


def freed_while_another_frame_is_drawn(frame, collect):
    """The case: a Context in a cycle, its scene left open; the collector frees it inside another Context's
    frame. Asserts the whole state back and the next frame clean."""
    def case(readme):
        before = applications_state(readme)
        drawing, notes = [False], []
        thresholds = gc.get_threshold()
        enabled = gc.isenabled()
        gc.disable()  # the cycle goes in the frame, not before
        try:
            cycle = [Context(), frame_buffer_scene(), Finalised(drawing, notes)]
            cycle.append(cycle)
            scene_drawn(readme, cycle[0], cycle[1])  # and left open
            del cycle

            def during():
                drawing[0] = True
                collect()

            frame(readme, during)
            drawing[0] = False
        finally:
            gc.set_threshold(*thresholds)
            if enabled:
                gc.enable()
        gc.collect()
        assert notes == [True], "the Context was not freed inside the frame"
        assert_given_back(readme, before)
    return case


CASES = {f"{frame}, {collection}": freed_while_another_frame_is_drawn(FRAMES[frame], COLLECTIONS[collection])
         for frame in FRAMES for collection in COLLECTIONS}


@pytest.mark.parametrize("name", list(CASES))
def test_a_context_freed_during_another_contexts_frame_leaves_that_frame_to_give_everything_back(
        application, gl, unraisable, name):
    CASES[name](application)
    assert [report.exc_value for report in unraisable] == []


def cases(current):
    """The cases by name, as the core-profile run of the frame cases takes them."""
    return CASES


def test_in_a_core_profile_context_too():
    script = CORE_PROFILE_CASES.replace("from frame_cases import cases",
                                        "from test_frames_of_contexts_gone import cases")
    assert script != CORE_PROFILE_CASES
    assert core_profile_results(script) == {name: "ok" for name in CASES}


WAITING_FRAMES = f"""
import gc, sys
sys.path.insert(0, {str(__import__("pathlib").Path(__file__).resolve().parent)!r})
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.context import Context
from app_contexts import AppContext
from frame_cases import frame_buffer_scene

home = HeadlessContext(64, 64)


def cycle():
    first = {{make}}
    first.make_current()
    context = Context()
    context.begin_scene(frame_buffer_scene())  # left open
    home.make_current()
    del context  # its frame waits for `first`
    first.{{destroy}}()


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


for _ in range(300):
    cycle()
gc.collect()
start = resident_bytes()
for _ in range({{cycles}}):
    cycle()
gc.collect()
print("PER CYCLE", (resident_bytes() - start) / {{cycles}})
"""


# How the GL context is made and destroyed: vorn's headless one, which tells vorn it goes, or one made
# straight through EGL as a toolkit makes it, destroyed without a word to vorn.
GL_CONTEXTS = {"HeadlessContext": ("HeadlessContext(64, 64)", "close"), "a toolkit's": ("AppContext()", "destroy")}


@pytest.mark.parametrize("gl_context", list(GL_CONTEXTS))
def test_frames_waiting_for_a_gl_context_that_is_destroyed_are_freed(gl_context):
    cycles = 2_000
    make, destroy = GL_CONTEXTS[gl_context]
    environment = dict(os.environ)
    if "libasan" in environment.get("LD_PRELOAD", ""):
        # Under the sanitizer run freed memory waits in its quarantine, which the resident size would count.
        environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
    code = WAITING_FRAMES.format(cycles=cycles, make=make, destroy=destroy)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300,
                            env=environment)
    check_no_sanitizer_report(result.stderr)
    assert result.returncode == 0, result.stdout + result.stderr
    per_cycle = float(result.stdout.split("PER CYCLE")[-1])
    assert per_cycle < 400, f"{per_cycle:.0f} bytes a cycle"
