"""Frame time of the README's on-screen scene (the Earth under its air and a satellite, in a full-screen
window and a framed one) composed by PaneStack.draw into a 640 x 360 framebuffer on llvmpipe, beside the same
frames drawn while a frame is held open around them, so that none saves the application's GL state, sets
vorn's and puts the application's back: the cost of sharing the context, once per frame.

A frame is PaneStack.draw and glFinish. Each figure is the best of alternating rounds.
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_pane_stack_frame.py
"""
import ctypes
import time

from tensik import Matrix4, Rectanglef, Transform, Vector2f, Vector3, Vector3f, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sky_scattering import SkyScattering
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window
from vorn_probes import scene_client

from timing import Row

WIDTH, HEIGHT = 640, 360


def scene_looking(eye, target):
    scene = SceneState()
    scene.frame_buffer = FrameBuffer(1, 1)
    scene.frame_buffer.add_depth_attachment()
    scene.frame_buffer.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)  # RGBA8
    scene.frame_buffer.add_color_attachment("id", None, 0x822E, 0x1903, 0x1406)  # R32F
    scene.camera = Camera(Rectanglef(0, 0, 1, 1))
    scene.camera.eye, scene.camera.target = Vector3(*eye), Vector3(*target)
    scene.camera.up = Vector3(0.0, 0.0, 1.0)
    return scene


def measure(frames=2, rounds=40):
    """Milliseconds per frame: PaneStack.draw as the application calls it, and inside a frame held open."""
    gl_context = HeadlessContext(WIDTH, HEIGHT)
    gl = ctypes.CDLL("libGL.so.1")
    context = Context()
    earth, air = Earth(), SkyScattering()
    earth.sun_direction = air.sun_direction = Vector3f(0.5, -1.0, 0.2)
    where = (12000.0, -20000.0, 3000.0)
    satellite = Icosahedron(2, Vector4f(1.0, 0.7, 0.2, 1.0))
    placement = Transform()
    placement.world_matrix = Matrix4(400, 0, 0, 0, 0, 400, 0, 0, 0, 0, 400, 0, *where, 1)
    queue = DrawOrdering()

    class Engine:
        def draw_scene(self, scene_state):
            queue.queue_draw(air, scene_state, Transform(), 1.0)
            queue.queue_draw(earth, scene_state, Transform(), 2.0)
            queue.queue_draw(satellite, scene_state, placement, 3.0)
            queue.draw(context)

    engine, area = Engine(), Rectanglef(0, 0, WIDTH, HEIGHT)
    main = Window(10.0, Vector2f(0, 0), area, area, scene_looking((0.0, -40000.0, 12000.0), (0.0, 0.0, 0.0)),
                  0, 0, True)
    framed = Window(20.0, Vector2f(WIDTH - 220, 16), Rectanglef(0, 0, 200, 120), area,
                    scene_looking((13500.0, -24000.0, 4500.0), where), 24, 2)
    stack = PaneStack()
    stack.add_window(framed)
    stack.add_window(main)
    stack.resize_application(area)

    def round_time():
        start = time.perf_counter()
        for _ in range(frames):
            stack.draw(context, engine)
            gl.glFinish()
        return (time.perf_counter() - start) / frames * 1e3

    def held_open():
        scene_client.begin_frame(context)
        try:
            return round_time()
        finally:
            scene_client.end_frame(context)

    round_time()  # the driver's first frames compile and upload
    shared_ms = held_ms = float("inf")
    for _ in range(rounds):
        shared_ms = min(shared_ms, round_time())
        held_ms = min(held_ms, held_open())
    gl_context.close()
    return shared_ms, held_ms


def rows():
    shared_ms, held_ms = measure()
    return [Row("PaneStack.draw, README scene 640 x 360", shared_ms, "ms",
                "the same frames without saving and restoring GL state", held_ms)]


def main():
    shared_ms, held_ms = measure()
    print(f"PaneStack.draw, state saved and restored {shared_ms:8.2f} ms/frame")
    print(f"the same inside a frame held open        {held_ms:8.2f} ms/frame")
    print(f"ratio                                    {shared_ms / held_ms:8.3f}x")


if __name__ == "__main__":
    main()
