"""Double-precision 3D views of the Earth and its surroundings, rendered with OpenGL."""
