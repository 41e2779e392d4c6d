#version 450
// Shapes of double-single vertices (frusta, sensor volumes, icosahedra): the world position is taken
// relative to the eye in double-single arithmetic, depth is logarithmic.
#include "scene_state.glsl"

layout(location = 0) in vec3 position_hi;
layout(location = 1) in vec3 position_lo;

uniform mat4 u_world_hi;
uniform mat4 u_world_lo;

void main()
{
    gl_Position = scene_vertex_position(position_hi, position_lo, u_world_hi, u_world_lo);
}
