"""Drawable shapes and the depth-sorted render queue."""
