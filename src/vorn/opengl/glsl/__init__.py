"""Shader stages, uniforms, uniform blocks and compile messages of the GLSL layer."""
