"""DrawOrdering: queue order, errors printed and swallowed, entries queued during the walk, bounded growth."""
import math
import pickle
import sys

import pytest

from tensik import Matrix4, Transform

from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.renderable.draw_ordering import DrawOrdering

QUALIFIED = "vorn.scene.renderable.draw_ordering.DrawOrdering"


class DepthCamera:
    """A camera whose depth is the x of the world position."""

    def compute_depth(self, position):
        return position.x


def placed(depth):
    transform = Transform()
    transform.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, depth, 0, 0, 1)
    return transform


class Recorder:
    def __init__(self, log, name, fail=False):
        self.log, self.name, self.fail = log, name, fail

    def draw(self, context, scene_state, transform, id):
        self.log.append((self.name, id))
        if self.fail:
            raise KeyError(self.name)


@pytest.fixture
def scene(gl):
    state = SceneState()
    state.camera = DepthCamera()
    return state


@pytest.fixture
def context(gl):
    return Context()


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


def drawn(queue, context, entries, scene):
    log = []
    for name, depth in entries:
        queue.queue_draw(Recorder(log, name), scene, placed(depth), 0)
    queue.draw(context)
    return [name for name, _ in log]


@pytest.mark.parametrize("entries, order", [
    ([], []),
    ([("a", 5), ("b", 9), ("c", 5)], ["b", "c", "a"]),
    ([("a", 1.0), ("b", 1.0 + 1e-9)], ["b", "a"]),
    ([("a", -math.inf), ("b", 0), ("c", math.inf)], ["c", "b", "a"]),
    ([("a", 0.0), ("b", -0.0)], ["b", "a"]),
    ([("a", 3), ("b", math.nan), ("c", 7), ("d", math.nan)], ["c", "a", "d", "b"]),
])
def test_order(context, scene, entries, order):
    assert drawn(DrawOrdering(), context, entries, scene) == order


def test_each_entry_gets_its_own_arguments_and_ids_are_32_bit(context, scene):
    log = []
    queue = DrawOrdering()
    same = Recorder(log, "same")
    queue.queue_draw(same, scene, placed(1), 2**24 + 1)
    queue.queue_draw(same, scene, placed(2), 0.1)
    queue.draw(context)
    assert log == [("same", 0.10000000149011612), ("same", 16777216.0)]


def test_queue_empties_after_a_pass(context, scene):
    queue = DrawOrdering()
    assert drawn(queue, context, [("a", 1)], scene) == ["a"]
    assert drawn(queue, context, [], scene) == []


def test_depth_is_fixed_at_queue_time(context, scene):
    log = []
    queue = DrawOrdering()
    moved = placed(1)
    queue.queue_draw(Recorder(log, "moved"), scene, moved, 0)
    queue.queue_draw(Recorder(log, "still"), scene, placed(5), 0)
    moved.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1)
    queue.draw(context)
    assert [name for name, _ in log] == ["still", "moved"]


def test_failed_pass_keeps_entries_for_the_next_draw(context, scene, unraisable):
    log = []
    queue = DrawOrdering()
    failing = Recorder(log, "b", fail=True)
    queue.queue_draw(Recorder(log, "a"), scene, placed(3), 0)
    queue.queue_draw(failing, scene, placed(2), 0)
    queue.queue_draw(Recorder(log, "c"), scene, placed(1), 0)
    queue.draw(context)
    assert [name for name, _ in log] == ["a", "b"]
    assert unraisable[0].object == f"{QUALIFIED}.draw" and isinstance(unraisable[0].exc_value, KeyError)
    failing.fail = False
    queue.queue_draw(Recorder(log, "d"), scene, placed(2.5), 0)
    log.clear()
    queue.draw(context)
    assert [name for name, _ in log] == ["a", "d", "b", "c"]


def test_an_always_failing_entry_does_not_grow_the_queue(context, scene, unraisable):
    log = []
    queue = DrawOrdering()
    for frame in range(20):
        # Older entries are deeper, so every pass stops at the oldest entry still kept.
        queue.queue_draw(Recorder(log, frame, fail=True), scene, placed(-frame), 0)
        log.clear()
        queue.draw(context)
        assert log[0][0] >= frame - 1
    assert len(unraisable) == 20


def test_entries_queued_during_the_walk_are_drawn_in_the_same_pass(context, scene):
    log = []
    queue = DrawOrdering()

    class Spawner(Recorder):
        def draw(self, context, scene_state, transform, id):
            super().draw(context, scene_state, transform, id)
            queue.queue_draw(Recorder(log, "late"), scene_state, placed(100), 0)

    queue.queue_draw(Spawner(log, "first"), scene, placed(2), 0)
    queue.queue_draw(Recorder(log, "second"), scene, placed(1), 0)
    queue.draw(context)
    assert [name for name, _ in log] == ["first", "second", "late"]
    log.clear()
    queue.draw(context)
    assert log == []


def test_nested_draw_of_the_same_queue_is_reported_not_followed(context, scene, unraisable):
    log = []
    queue = DrawOrdering()

    class Reentrant(Recorder):
        def draw(self, context, scene_state, transform, id):
            super().draw(context, scene_state, transform, id)
            queue.draw(context)

    queue.queue_draw(Reentrant(log, "outer"), scene, placed(2), 0)
    queue.queue_draw(Recorder(log, "other"), scene, placed(1), 0)
    queue.draw(context)
    assert [name for name, _ in log] == ["outer", "other"]
    assert len(unraisable) == 1 and isinstance(unraisable[0].exc_value, RuntimeError)


@pytest.mark.parametrize("fail", [False, True])
def test_nested_draws_stay_one_per_entry_and_end_with_their_pass(context, scene, unraisable, fail):
    log = []
    queue = DrawOrdering()

    class Reentrant(Recorder):
        def draw(self, context, scene_state, transform, id):
            queue.draw(context)
            super().draw(context, scene_state, transform, id)

    for depth in (3, 2, 1):
        queue.queue_draw(Reentrant(log, depth, fail=fail and depth == 1), scene, placed(depth), 0)
    queue.draw(context)
    assert [name for name, _ in log] == [3, 2, 1]
    assert [type(entry.exc_value) for entry in unraisable] == [RuntimeError] * 3 + [KeyError] * fail
    # The pass is over, failed or not: the next one draws (and refuses its own nested draws) as usual.
    del log[:], unraisable[:]
    queue.queue_draw(Recorder(log, "next"), scene, placed(4), 0)
    queue.draw(context)
    assert [name for name, _ in log] == ["next"] + [3, 2, 1] * fail
    assert [type(entry.exc_value) for entry in unraisable] == ([RuntimeError] * 3 + [KeyError]) * fail


@pytest.mark.parametrize("fail", [False, True])
def test_a_native_caller_without_a_reference_of_its_own_may_lose_the_queue_during_the_walk(fail):
    from conftest import run_python

    pytest.importorskip("vorn_probes.shape_client")
    # A child process: before the queue was held to the end, its walk went on in freed memory.
    run_python(f"""
        import sys
        from tensik import Transform
        from vorn.opengl.context import Context
        from vorn.opengl.headless import HeadlessContext
        from vorn.opengl.scene_state import SceneState
        from vorn.scene.renderable.draw_ordering import DrawOrdering
        from vorn_probes import shape_client

        class Depth:
            def compute_depth(self, position):
                return position.x

        class Dropping:
            # Drops the holder's reference, the queue's last one but the walk's.
            def __init__(self, holder, log):
                self.holder, self.log = holder, log

            def draw(self, context, scene_state, transform, id):
                self.log.append(id)
                self.holder.clear()
                if {fail}:
                    raise KeyError("dropped")

        gl = HeadlessContext()
        scene = SceneState()
        scene.camera = Depth()
        holder, log, reported = [DrawOrdering()], [], []
        sys.unraisablehook = reported.append
        holder[0].queue_draw(Dropping(holder, log), scene, Transform(), 1)
        holder[0].queue_draw(Dropping(holder, log), scene, Transform(), 2)
        shape_client.draw_queue_in(holder, Context())
        assert holder == [] and log == ([2] if {fail} else [2, 1]), log
        assert [type(report.exc_value) for report in reported] == [KeyError] * {fail}
        gl.close()
    """)


@pytest.mark.parametrize("make_scene, result", [
    (lambda scene: None, "AttributeError"),
    (lambda scene: setattr(scene, "camera", None) or scene, "AttributeError"),
    (lambda scene: setattr(scene, "camera", type("C", (), {"compute_depth": lambda s, p: None})()) or scene,
     "TypeError"),
    (lambda scene: setattr(scene, "camera", type("C", (), {"compute_depth": lambda s, p: 4})()) or scene, None),
])
def test_queue_draw_body_errors_are_swallowed(context, scene, unraisable, make_scene, result):
    log = []
    queue = DrawOrdering()
    assert queue.queue_draw(Recorder(log, "x"), make_scene(scene), placed(1), 0) is None
    queue.draw(context)
    if result is None:
        assert log == [("x", 0.0)] and not unraisable
    else:
        assert log == [] and type(unraisable[0].exc_value).__name__ == result
        assert unraisable[0].object == f"{QUALIFIED}.queue_draw"


@pytest.mark.parametrize("args, error, message", [
    (("r", "scene", None, 0), TypeError, "Argument 'transform' must not be None"),
    (("r", 5, "transform", 0), TypeError,
     "Argument 'scene_state' has incorrect type (expected vorn.opengl.scene_state.SceneState, got int)"),
    (("r", None, 7, 0), TypeError,
     "Argument 'transform' has incorrect type (expected tensik.transform.Transform, got int)"),
    (("r", None, "transform", "x"), TypeError, None),
    (("r", None), TypeError, "queue_draw() takes exactly 4 positional arguments (2 given)"),
])
def test_queue_draw_argument_errors(gl, scene, args, error, message):
    values = {"scene": scene, "transform": Transform()}
    args = tuple(values.get(a, a) if isinstance(a, str) else a for a in args)
    queue = DrawOrdering()
    with pytest.raises(error) as raised:
        queue.queue_draw(*args)
    if message:
        assert str(raised.value) == message


def test_draw_argument_class(gl, scene):
    queue = DrawOrdering()
    with pytest.raises(TypeError, match=r"expected vorn\.opengl\.context\.Context, got int"):
        queue.draw(3)
    queue.draw(None)


def test_keywords_overrides_and_class_rules(gl, context, scene):
    log = []

    class Counting(DrawOrdering):
        def queue_draw(self, renderable, scene_state, transform, id):
            log.append("queued")
            super().queue_draw(renderable, scene_state, transform, id)

    queue = Counting(1, k=2)
    queue.queue_draw(renderable=Recorder(log, "r"), scene_state=scene, transform=placed(1), id=3)
    queue.draw(context)
    assert log == ["queued", ("r", 3.0)]
    with pytest.raises(TypeError, match="no default __reduce__"):
        pickle.dumps(DrawOrdering())
    assert DrawOrdering.draw.__doc__ == "DrawOrdering.draw(self, Context context) -> void"


def test_loading_binds_the_modules_the_queue_is_drawn_with():
    from conftest import run_python

    run_python("""
        import sys
        import vorn.scene.renderable.draw_ordering as module
        for name in ("vorn.opengl.texture", "vorn.opengl.glsl.program", "vorn.opengl.clear_state",
                     "vorn.opengl.value_labels", "tensik.quaternion", "vorn.opengl.glsl.uniform_block"):
            assert name in sys.modules, name
        assert set(vars(module)) >= {"DrawOrdering", "__test__"} and module.__test__ == {}
    """)


# ------------------------------------------------------------- the package's camera and scene state

def own_camera(eye=(0.0, 0.0, 0.0)):
    from tensik import Rectanglef, Vector3
    from vorn.scene.camera import Camera

    camera = Camera(Rectanglef(0, 0, 1, 1))
    camera.eye = Vector3(*eye)
    return camera


def queued_order(context, scene, depths):
    log = []
    queue = DrawOrdering()
    for name, depth in depths:
        queue.queue_draw(Recorder(log, name), scene, placed(depth), 0)
    queue.draw(context)
    return [name for name, _ in log]


ENTRIES = [("a", 5.0), ("b", -9.0), ("c", 1.0), ("d", 7.0), ("e", -5.0)]


def by_distance_from(eye_x):
    """Farther first, later-queued first on equal distances (|-5 - 0| ties with |5 - 0|)."""
    ranked = sorted(enumerate(ENTRIES), key=lambda e: (abs(e[1][1] - eye_x), e[0]), reverse=True)
    return [name for _, (name, _) in ranked]


def test_the_package_camera_orders_by_distance_from_its_eye(context, scene):
    scene.camera = own_camera()
    assert queued_order(context, scene, ENTRIES) == by_distance_from(0.0) == ["b", "d", "e", "a", "c"]
    scene.camera = own_camera((6.0, 0.0, 0.0))
    assert queued_order(context, scene, ENTRIES) == by_distance_from(6.0)


def test_an_error_of_a_camera_subclass_is_reported_and_nothing_is_queued(context, scene, unraisable):
    from vorn.scene.camera import Camera

    class Failing(Camera):
        def compute_depth(self, position):
            raise LookupError("no depth here")

    scene.camera = Failing(own_camera().viewport)
    assert queued_order(context, scene, ENTRIES) == []
    assert [type(u.exc_value) for u in unraisable] == [LookupError] * len(ENTRIES)
    assert {u.object for u in unraisable} == {f"{QUALIFIED}.queue_draw"}


@pytest.mark.parametrize("overrides", [False, True])
def test_a_camera_subclass_is_asked_by_name(context, scene, overrides):
    from vorn.scene.camera import Camera

    asked = []

    class Sub(Camera):
        if overrides:
            def compute_depth(self, position):
                asked.append(position.x)
                return -position.x

    camera = Sub(own_camera().viewport)
    scene.camera = camera
    order = queued_order(context, scene, ENTRIES)
    if overrides:
        assert asked == [depth for _, depth in ENTRIES] and order == ["b", "e", "c", "a", "d"]
    else:
        assert order == by_distance_from(0.0)


def test_a_scene_state_subclass_is_asked_for_its_camera_by_name(context, scene):
    class Elsewhere(SceneState):
        @property
        def camera(self):
            return DepthCamera()

    assert queued_order(context, Elsewhere(), ENTRIES) == ["d", "a", "c", "e", "b"]


@pytest.mark.parametrize("camera", [own_camera, DepthCamera], ids=["package camera", "python camera"])
def test_depth_errors_are_reported_the_same_way(context, scene, unraisable, camera):
    from gl_drawing import collector_clear

    scene.camera = camera()
    transform = placed(3)
    collector_clear(transform)  # its world position is None now
    log = []
    queue = DrawOrdering()
    queue.queue_draw(Recorder(log, "x"), scene, transform, 0)
    queue.draw(context)
    assert log == [] and unraisable[0].object == f"{QUALIFIED}.queue_draw"
    if camera is own_camera:
        assert type(unraisable[0].exc_value) is TypeError
        assert str(unraisable[0].exc_value) == "Argument 'position' must not be None"
    else:
        assert type(unraisable[0].exc_value) is AttributeError


def test_the_camera_module_is_recognised_once_it_is_loaded():
    from conftest import run_python

    run_python("""
        import sys
        from tensik import Matrix4, Rectanglef, Transform, Vector3
        from vorn.opengl.headless import HeadlessContext
        from vorn.opengl.scene_state import SceneState
        from vorn.scene.renderable.draw_ordering import DrawOrdering
        assert "vorn.scene.camera" not in sys.modules  # loading the queue does not load it

        class Depth:
            def compute_depth(self, position):
                return position.x

        class Logged:
            def __init__(self, log, name):
                self.log, self.name = log, name

            def draw(self, context, scene_state, transform, id):
                self.log.append(self.name)

        def order(camera):
            scene = SceneState()
            scene.camera = camera
            queue, log = DrawOrdering(), []
            for name, x in (("near", 1.0), ("far", -8.0), ("middle", 4.0)):
                transform = Transform()
                transform.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1)
                queue.queue_draw(Logged(log, name), scene, transform, 0)
            queue.draw(None)
            return log

        gl = HeadlessContext()
        assert order(Depth()) == ["middle", "near", "far"]
        from vorn.scene.camera import Camera
        camera = Camera(Rectanglef(0, 0, 1, 1))
        camera.eye = Vector3(0, 0, 0)
        assert order(camera) == ["far", "middle", "near"]
        gl.close()
    """)


def test_order_of_many_mixed_depths(context, scene):
    # Greater depth first, later-queued first on ties, NaN after every number: the same order as a sort by
    # the 32-bit depth and the queue position.
    import random
    import struct

    rng = random.Random(7)
    specials = [math.inf, -math.inf, math.nan, 0.0, -0.0, 1e-45, -1e-45, 3.4e38, 1e39, 5.0, 5.0 + 1e-9]
    depths = [rng.choice(specials) if rng.random() < 0.3 else rng.uniform(-1e6, 1e6) for _ in range(400)]
    entries = [(str(n), depth) for n, depth in enumerate(depths)]

    def float32(value):
        try:
            return struct.unpack("f", struct.pack("f", value))[0]
        except OverflowError:
            return math.copysign(math.inf, value)

    ranked = sorted(range(len(depths)), reverse=True,
                    key=lambda n: (not math.isnan(depths[n]), 0.0 if math.isnan(depths[n]) else float32(depths[n]), n))
    assert drawn(DrawOrdering(), context, entries, scene) == [str(n) for n in ranked]
