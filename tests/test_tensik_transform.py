"""tensik.transform: Transform() is the identity at the origin; the world position follows the world
matrix; native readers find a Matrix4 and a Vector3 in the members."""
import gc
import weakref

import pytest

from tensik import Matrix4, Matrix4f, Transform, Vector3, to_matrix4ds

client = pytest.importorskip("vorn_probes.tensik_client")

PLACED = Matrix4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 42164.0, -6378.137, 0.5, 1)


def test_new_transform_is_the_identity_at_the_origin():
    transform = Transform()
    assert type(transform.world_matrix) is Matrix4 and transform.world_matrix == Matrix4()
    assert type(transform.world_position) is Vector3 and transform.world_position == Vector3(0, 0, 0)


def test_world_position_follows_the_world_matrix():
    transform = Transform()
    transform.world_matrix = PLACED
    assert transform.world_matrix is PLACED
    assert transform.world_position == Vector3(42164.0, -6378.137, 0.5)
    assert client.world_position(transform) is transform.world_position


def test_native_readers_split_the_world_matrix():
    transform = Transform()
    transform.world_matrix = PLACED
    hi, lo, pair = client.world_pair(transform)
    assert hi == pair.hi.values == to_matrix4ds(PLACED).hi.values
    assert lo == pair.lo.values
    assert [h + l for h, l in zip(hi, lo)] == pytest.approx(list(PLACED.values), rel=1e-12)


def test_subclass_matrices_are_accepted():
    class Placed(Matrix4):
        pass

    transform = Transform()
    transform.world_matrix = Placed(*PLACED.values)
    assert transform.world_position.x == 42164.0


@pytest.mark.parametrize("value, message", [
    (None, "Cannot convert NoneType to tensik.matrix.Matrix4"),
    (Matrix4f(), "Cannot convert tensik.matrix.Matrix4f to tensik.matrix.Matrix4"),
    ((1, 2), "Cannot convert tuple to tensik.matrix.Matrix4"),
])
def test_world_matrix_takes_only_a_matrix4(value, message):
    transform = Transform()
    with pytest.raises(TypeError) as error:
        transform.world_matrix = value
    assert str(error.value) == message
    assert transform.world_matrix == Matrix4() and transform.world_position == Vector3(0, 0, 0)


def test_members_cannot_be_deleted_and_position_is_read_only():
    transform = Transform()
    with pytest.raises(AttributeError):
        del transform.world_matrix
    with pytest.raises(AttributeError):
        transform.world_position = Vector3(1, 2, 3)


@pytest.mark.parametrize("args, kwargs, message", [
    ((1,), {}, "__cinit__() takes exactly 0 positional arguments (1 given)"),
    ((), {"world_matrix": Matrix4()}, "__cinit__() got an unexpected keyword argument 'world_matrix'"),
])
def test_constructor_takes_no_argument(args, kwargs, message):
    with pytest.raises(TypeError) as error:
        Transform(*args, **kwargs)
    assert str(error.value) == message


def test_transforms_in_reference_cycles_are_collected():
    class Node(Transform):
        pass

    node = Node()
    node.me = node
    alive = weakref.ref(node)
    del node
    gc.collect()
    assert alive() is None
