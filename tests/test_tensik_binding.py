"""The math package as other modules bind it: every class exists with a stable instance size and, where
it has one, a published operation table; the package re-exports every public name; pickling is refused."""
import pickle

import pytest

import tensik
from tensik import (DoubleSingle, Matrix4, Matrix4ds, Matrix4f, Quaternion, Quaternionf, Rectanglef, Rectanglei,
                    Transform, Vector2, Vector2f, Vector3, Vector3ds, Vector3f, Vector4, Vector4ds, Vector4f)

# Object header (16) + table pointer (8) + members, rounded up to 8 bytes.
SIZES = [
    ("tensik.vector", "Vector2", 40, True), ("tensik.vector", "Vector2f", 32, True),
    ("tensik.vector", "Vector3", 48, True), ("tensik.vector", "Vector3f", 40, True),
    ("tensik.vector", "Vector4", 56, True), ("tensik.vector", "Vector4f", 40, True),
    ("tensik.quaternion", "Quaternion", 56, True), ("tensik.quaternion", "Quaternionf", 40, True),
    ("tensik.matrix", "Matrix4", 152, True), ("tensik.matrix", "Matrix4f", 88, True),
    ("tensik.double_single", "DoubleSingle", 32, True),
    ("tensik.double_single", "Vector3ds", 32, False), ("tensik.double_single", "Vector4ds", 32, False),
    ("tensik.double_single", "Matrix4ds", 32, False),
    ("tensik.rectangle", "Rectanglef", 40, True), ("tensik.rectangle", "Rectanglei", 40, True),
    ("tensik.transform", "Transform", 40, True),
]


@pytest.mark.parametrize("module, name, size, has_table", SIZES)
def test_classes_have_stable_sizes_and_tables(module, name, size, has_table):
    cls = getattr(__import__(module, fromlist=[name]), name)
    assert cls.__module__ == module and cls.__name__ == name
    assert cls.__basicsize__ == size
    assert ("__vorn_vtable__" in cls.__dict__) is has_table
    assert getattr(tensik, name) is cls


def test_a_native_module_binds_every_class_and_function():
    # The probe was built against the headers: its load checks every size, table and signature.
    client = pytest.importorskip("vorn_probes.tensik_client")
    assert client.split(Vector3(1, 2, 3)) == ((1.0, 2.0, 3.0), (0.0, 0.0, 0.0))


def test_package_exports_every_public_name():
    import tensik.double_single, tensik.matrix, tensik.quaternion, tensik.rectangle, tensik.transform, tensik.vector
    for module in (tensik.double_single, tensik.matrix, tensik.quaternion, tensik.rectangle, tensik.transform,
                   tensik.vector):
        public = [n for n in vars(module) if not n.startswith("_")]
        assert public and all(getattr(tensik, n) is getattr(module, n) for n in public)
        assert set(public) <= set(tensik.__all__)


INSTANCES = [
    Vector2(1, 2), Vector2f(1, 2), Vector3(1, 2, 3), Vector3f(1, 2, 3), Vector4(1, 2, 3, 4), Vector4f(1, 2, 3, 4),
    Quaternion(0, 0, 0, 1), Quaternionf(0, 0, 0, 1), Matrix4(), Matrix4f(), DoubleSingle(1.5),
    Vector3ds(Vector3(1, 2, 3)), Vector4ds(Vector4(1, 2, 3, 4)), Matrix4ds(Matrix4()), Rectanglef(0, 0, 1, 1),
    Rectanglei(0, 0, 1, 1), Transform(),
]


@pytest.mark.parametrize("instance", INSTANCES, ids=lambda i: type(i).__name__)
def test_pickling_is_refused(instance):
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(instance)
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        instance.__setstate__(None)
