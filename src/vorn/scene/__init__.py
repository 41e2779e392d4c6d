"""Scene objects: geometry, renderables, sprites and windows."""
