#version 450
// The atmosphere's shell: eye-relative double-single positions with logarithmic depth; the fragment stage
// gets the Earth-fixed position, eye and sun to integrate the light scattered along each view ray.
#include "scene_state.glsl"
#include "vorn.scene.renderable.sky_scattering.sky_scattering_uniform_block"

layout(location = 0) in vec3 position_hi;
layout(location = 1) in vec3 position_lo;

uniform mat4 u_world_hi;
uniform mat4 u_world_lo;

out vec3 v_position;  // Earth-fixed (the mesh's own frame), km
flat out vec3 v_eye;  // the eye in the Earth-fixed frame, km
flat out vec3 v_sun;  // unit vector towards the sun in the Earth-fixed frame

void main()
{
    gl_Position = scene_vertex_position(position_hi, position_lo, u_world_hi, u_world_lo);
    v_position = position_hi + position_lo;
    mat3 to_earth = inverse(mat3(u_world_hi));
    v_eye = to_earth * ((scene_eye_hi.xyz - u_world_hi[3].xyz) + (scene_eye_lo.xyz - u_world_lo[3].xyz));
    v_sun = normalize(to_earth * sky_scattering.sun_dir);
}
