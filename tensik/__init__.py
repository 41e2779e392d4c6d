"""Vectors, matrices, quaternions, rectangles, transforms and double-single types."""
