#version 450
// Ellipsoids of double-single vertices: the world position is taken relative to the eye in double-single
// arithmetic. The ball writes depth, so its logarithmic depth is finished per fragment (a depth made per
// vertex is only exact at the vertices).
#include "scene_state.glsl"

layout(location = 0) in vec3 position_hi;
layout(location = 1) in vec3 position_lo;

uniform mat4 u_world_hi;
uniform mat4 u_world_lo;

out float v_one_plus_w;  // 1 + clip w: linear in eye space, so interpolation keeps it exact

void main()
{
    vec4 clip = scene_vertex_position(position_hi, position_lo, u_world_hi, u_world_lo);
    v_one_plus_w = 1.0 + clip.w;
    gl_Position = clip;
}
