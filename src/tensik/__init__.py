"""Vectors, matrices, quaternions, rectangles, transforms and double-single types."""
from tensik.matrix import Matrix4, Matrix4f
from tensik.vector import Vector2, Vector2f, Vector3, Vector3f, Vector4, Vector4f
from tensik.quaternion import Quaternion, Quaternionf
from tensik.double_single import DoubleSingle, Matrix4ds, Vector3ds, Vector4ds, to_double_single3, to_matrix4ds
from tensik.rectangle import Rectanglef, Rectanglei
from tensik.transform import Transform

__all__ = [
    "DoubleSingle", "Matrix4", "Matrix4ds", "Matrix4f", "Quaternion", "Quaternionf", "Rectanglef", "Rectanglei",
    "Transform", "Vector2", "Vector2f", "Vector3", "Vector3ds", "Vector3f", "Vector4", "Vector4ds", "Vector4f",
    "to_double_single3", "to_matrix4ds",
]
