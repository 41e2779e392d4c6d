"""Windows that an application opens and closes through GLFW on an X server (GLX contexts), each making a
vertex buffer and a vertex array that go while a window that stays is current: what the package keeps of the
closed ones, and what a draw in the staying window and the first call in a new one cost. Run in a fresh
process on a virtual X server (tests/x_server.py); the test and the benchmark read its figures."""
import json
import os
import pathlib
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parent

SCRIPT = """
import gc, json, sys, time
sys.path.insert(0, {tests!r})
import glfw
from scene_drawing import Triangle
from vorn.opengl.buffers.vertex_buffer import PosVertexBuffer
from vorn.opengl.context import Context
from vorn.opengl.vertex_array import VertexArray, VertexAttribute, VertexDescription
from vorn_probes import context_table

GL_POINTS, GL_FLOAT = 0, 0x1406
COUNT, FIRST_CALLS = {count}, {first_calls}

def resident_kb():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4

assert glfw.init()
glfw.window_hint(glfw.CONTEXT_VERSION_MAJOR, 4)
glfw.window_hint(glfw.CONTEXT_VERSION_MINOR, 5)
glfw.window_hint(glfw.OPENGL_PROFILE, glfw.OPENGL_COMPAT_PROFILE)
glfw.window_hint(glfw.VISIBLE, False)
staying = glfw.create_window(64, 64, "staying", None, None)
glfw.make_context_current(staying)
context, triangle = Context(), Triangle([(0.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)])

def draw_us(draws=20_000):
    best = float("inf")
    for _ in range(5):
        began = time.perf_counter()
        for _ in range(draws):
            context.draw(GL_POINTS, 1, triangle.draw_state)
        best = min(best, time.perf_counter() - began)
    return best / draws * 1e6

def window():
    made = glfw.create_window(64, 64, "passing", None, None)
    glfw.make_context_current(made)
    began = time.perf_counter()
    buffer = PosVertexBuffer()  # the package's first call in the new window
    first_us = (time.perf_counter() - began) * 1e6
    description = VertexDescription()
    description.add_attribute(VertexAttribute(buffer, 0, 3, GL_FLOAT, False, 0))
    array = VertexArray(description, None)
    glfw.make_context_current(staying)
    del buffer, description, array  # they wait for the passing window
    gc.collect()
    glfw.destroy_window(made)
    return first_us

def live_window_kb(count=10):
    start, held = resident_kb(), []
    for _ in range(count):
        held.append(glfw.create_window(64, 64, "live", None, None))
        glfw.make_context_current(held[-1])
        held.append(PosVertexBuffer())
    result = (resident_kb() - start) / count
    while held:
        buffer, made = held.pop(), held.pop()
        glfw.make_context_current(made)
        del buffer
        glfw.make_context_current(staying)
        glfw.destroy_window(made)
    return result

draw_before = draw_us()
live_kb = live_window_kb()
first = [window() for _ in range(FIRST_CALLS)]
start = resident_kb()
later = [window() for _ in range(COUNT - 2 * FIRST_CALLS)]
grown_kb = resident_kb() - start
last = [window() for _ in range(FIRST_CALLS)]
draw_after = draw_us()
alone = getattr(context_table, "names_waiting_alone", lambda: None)()
print(json.dumps(dict(
    draw_before_us=draw_before, draw_after_us=draw_after,
    first_call_us=sorted(first)[FIRST_CALLS // 2], last_first_call_us=sorted(last)[FIRST_CALLS // 2],
    grown_kb=grown_kb, live_window_kb=live_kb, windows_measured=COUNT - 2 * FIRST_CALLS,
    waiting_names=context_table.waiting_names(), names_waiting_alone=alone,
    names_waiting_orphaned=getattr(context_table, "names_waiting_orphaned", lambda: None)())))
glfw.terminate()
"""


def windows_coming_and_going(display, count, first_calls=50, python=sys.executable):
    """Opens and closes `count` windows on `display` in a fresh process of `python`; its figures, and what
    it wrote to stderr."""
    environment = {**os.environ, "DISPLAY": display}
    environment.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([python, "-c", SCRIPT.format(tests=str(TESTS), count=count, first_calls=first_calls)],
                            env=environment, capture_output=True, text=True, timeout=900)
    assert result.returncode == 0, result.stderr
    return {**json.loads(result.stdout.splitlines()[-1]), "stderr": result.stderr}
