"""Sprites and text: image atlases, signed-distance-field fonts and the sprite record."""
