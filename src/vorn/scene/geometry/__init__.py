"""Mesh builders: sensor volumes, view pyramids and boxes with double-single vertices."""
