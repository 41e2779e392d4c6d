"""tensik.quaternion: construction (x, y, z, w), rotations, products, inverse, normalisation, rotation
matrices and precision conversions."""
import math

import pytest

from tensik import Matrix4, Matrix4f, Quaternion, Quaternionf, Vector3, Vector3f, Vector4

HALF_TURN = math.pi
QUARTER_TURN = math.pi / 2


def close(a, b, tolerance=1e-12):
    return all(abs(getattr(a, c) - getattr(b, c)) <= tolerance for c in "xyz")


@pytest.mark.parametrize("cls", [Quaternion, Quaternionf])
def test_construction_in_x_y_z_w_order(cls):
    q = cls(1, 2, 3, 4)
    assert (q.x, q.y, q.z, q.w) == (1.0, 2.0, 3.0, 4.0)
    assert cls(w=4, z=3, y=2, x=1) == q
    assert repr(q) == f"{cls.__name__}(1.0, 2.0, 3.0, 4.0)"


@pytest.mark.parametrize("axis, angle, vector, expected", [
    (Vector3(0, 0, 1), QUARTER_TURN, Vector3(1, 0, 0), Vector3(0, 1, 0)),
    (Vector3(0, 0, 5), QUARTER_TURN, Vector3(1, 0, 0), Vector3(0, 1, 0)),
    (Vector3(1, 0, 0), HALF_TURN, Vector3(0, 1, 0), Vector3(0, -1, 0)),
    (Vector3(0, 1, 0), QUARTER_TURN, Vector3(0, 0, 1), Vector3(1, 0, 0)),
    (Vector3(1, 1, 1), 2 * math.pi / 3, Vector3(1, 0, 0), Vector3(0, 1, 0)),
])
def test_from_axis_angle_rotates_counter_clockwise(axis, angle, vector, expected):
    q = Quaternion.from_axis_angle(axis, angle)
    assert q.magnitude() == pytest.approx(1.0, abs=1e-15)
    assert close(q.rotate(vector), expected)
    matrix_result = Vector4(vector.x, vector.y, vector.z, 1).multiply_matrix(q.to_matrix())
    assert close(matrix_result, expected)


def test_rotate_is_a_pure_rotation_whatever_the_length():
    q = Quaternion.from_axis_angle(Vector3(0, 0, 1), QUARTER_TURN)
    scaled = Quaternion(q.x * 7, q.y * 7, q.z * 7, q.w * 7)
    assert close(scaled.rotate(Vector3(2, 0, 0)), Vector3(0, 2, 0))
    assert close(Vector4(1, 0, 0, 1).multiply_matrix(scaled.to_matrix()), Vector3(0, 1, 0))


def test_product_applies_the_right_operand_first():
    about_z = Quaternion.from_axis_angle(Vector3(0, 0, 1), QUARTER_TURN)
    about_x = Quaternion.from_axis_angle(Vector3(1, 0, 0), QUARTER_TURN)
    # x first: (0, 1, 0) -> (0, 0, 1); then z leaves it.
    assert close(about_z.multiply(about_x).rotate(Vector3(0, 1, 0)), Vector3(0, 0, 1))
    assert close(about_x.multiply(about_z).rotate(Vector3(1, 0, 0)), Vector3(0, 0, 1))


def test_conjugate_inverse_dot_and_normalize():
    q = Quaternion(1, 2, 3, 4)
    assert q.conjugate() == Quaternion(-1, -2, -3, 4)
    assert q.dot(q) == 30.0 and q.magnitude() == pytest.approx(math.sqrt(30), rel=1e-15)
    identity = q.multiply(q.inverse())
    assert (identity.x, identity.y, identity.z, identity.w) == pytest.approx((0, 0, 0, 1), abs=1e-15)
    unit = q.normalize()
    assert unit.magnitude() == pytest.approx(1.0, rel=1e-15) and q == Quaternion(1, 2, 3, 4)


@pytest.mark.parametrize("call", [
    lambda: Quaternion(0, 0, 0, 0).normalize(),
    lambda: Quaternion(0, 0, 0, 0).inverse(),
    lambda: Quaternionf(0, 0, 0, 0).rotate(Vector3f(1, 0, 0)),
    lambda: Quaternion(math.nan, 0, 0, 1).to_matrix(),
    lambda: Quaternion.from_axis_angle(Vector3(0, 0, 0), 1.0),
])
def test_zero_or_non_finite_quaternions_raise(call):
    with pytest.raises(ZeroDivisionError):
        call()


def test_single_precision_works_with_single_precision_vectors_and_matrices():
    q = Quaternionf.from_axis_angle(Vector3f(0, 0, 1), QUARTER_TURN)
    rotated = q.rotate(Vector3f(1, 0, 0))
    assert type(rotated) is Vector3f and close(rotated, Vector3f(0, 1, 0), 1e-6)
    assert type(q.to_matrix()) is Matrix4f and type(q.to_double()) is Quaternion
    assert type(Quaternion(0, 0, 0, 1).to_float()) is Quaternionf
    assert type(Quaternion(0, 0, 0, 1).to_matrix()) is Matrix4 and Quaternion(0, 0, 0, 1).to_matrix() == Matrix4()


@pytest.mark.parametrize("call, message", [
    (lambda: Quaternion(0, 0, 0, 1).rotate(Vector3f(1, 0, 0)),
     "Argument 'vector' has incorrect type (expected tensik.vector.Vector3, got tensik.vector.Vector3f)"),
    (lambda: Quaternionf(0, 0, 0, 1).multiply(None), "Argument 'other' must not be None"),
    (lambda: Quaternion.from_axis_angle(None, 1.0), "Argument 'axis' must not be None"),
    (lambda: Quaternion(1, 2, 3), "__cinit__() takes exactly 4 positional arguments (3 given)"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


def test_docs_are_signatures():
    assert Quaternion.rotate.__doc__ == "Quaternion.rotate(self, Vector3 vector)"
    assert Quaternionf.dot.__doc__ == "Quaternionf.dot(self, Quaternionf other) -> float"
    assert Quaternion.from_axis_angle.__doc__ == "Quaternion.from_axis_angle(Vector3 axis, double angle)"
