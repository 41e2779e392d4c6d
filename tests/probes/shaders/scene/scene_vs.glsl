#version 450
#include "scene_state.glsl"

layout(location = 0) in vec3 position_hi;
layout(location = 1) in vec3 position_lo;

uniform mat4 u_world_hi;
uniform mat4 u_world_lo;

void main()
{
    gl_Position = scene_vertex_position(position_hi, position_lo, u_world_hi, u_world_lo);
}
