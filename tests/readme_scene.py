"""The README's on-screen scene, off screen: the Earth under its air and a satellite, seen in a full-screen
window and a framed one of a PaneStack, each window's scene with colour, depth and identifier attachments."""
from dataclasses import dataclass

from tensik import Matrix4, Rectanglef, Transform, Vector2f, Vector3, Vector3f, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sky_scattering import SkyScattering
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window

SATELLITE = (12000.0, -20000.0, 3000.0)  # km


def scene_looking(eye, target):
    """A window's scene: a frame buffer of its own (colour, depth, pick identifiers) and a camera."""
    scene = SceneState()
    scene.frame_buffer = FrameBuffer(1, 1)
    scene.frame_buffer.add_depth_attachment()
    scene.frame_buffer.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)  # RGBA8
    scene.frame_buffer.add_color_attachment("id", None, 0x822E, 0x1903, 0x1406)  # R32F
    scene.camera = Camera(Rectanglef(0, 0, 1, 1))
    scene.camera.eye, scene.camera.target = Vector3(*eye), Vector3(*target)
    scene.camera.up = Vector3(0.0, 0.0, 1.0)  # north up
    return scene


@dataclass
class ReadmeScene:
    stack: PaneStack
    engine: object
    scenes: list  # the full-screen window's, the framed window's
    satellite: Icosahedron
    placement: Transform


def readme_scene(context, width, height, corner, content, header, margin):
    """The stack of the README's block in a `width` x `height` application area, the framed window's top-left
    corner at `corner`, its content `content` pixels large under a title bar `header` high in a border of
    `margin`; the engine draws every window's scene through `context`."""
    earth, air = Earth(), SkyScattering()
    earth.sun_direction = air.sun_direction = Vector3f(0.5, -1.0, 0.2)
    satellite = Icosahedron(2, Vector4f(1.0, 0.7, 0.2, 1.0))
    placement = Transform()
    placement.world_matrix = Matrix4(400, 0, 0, 0, 0, 400, 0, 0, 0, 0, 400, 0, *SATELLITE, 1)
    queue = DrawOrdering()

    class Engine:
        def draw_scene(self, scene_state):
            queue.queue_draw(air, scene_state, Transform(), 1.0)
            queue.queue_draw(earth, scene_state, Transform(), 2.0)
            queue.queue_draw(satellite, scene_state, placement, 3.0)
            queue.draw(context)

    area = Rectanglef(0, 0, width, height)
    scenes = [scene_looking((0.0, -40000.0, 12000.0), (0.0, 0.0, 0.0)),
              scene_looking((13500.0, -24000.0, 4500.0), SATELLITE)]
    main = Window(10.0, Vector2f(0, 0), area, area, scenes[0], 0, 0, True)
    framed = Window(20.0, Vector2f(*corner), Rectanglef(0, 0, *content), area, scenes[1], header, margin)
    stack = PaneStack()
    stack.add_window(framed)  # the first one added is in front
    stack.add_window(main)
    stack.resize_application(area)
    return ReadmeScene(stack, Engine(), scenes, satellite, placement)
