"""OpenGL objects, shader programs and the headless context."""
