#version 450
// The sky seen from inside the atmosphere: the sunlight scattered towards the eye between the eye and where
// the view ray leaves the air (or meets the ground), blended over what lies behind.
#include "scene_state.glsl"
#include "vorn.scene.renderable.sky_scattering.sky_scattering_uniform_block"
#include "atmosphere.glsl"

uniform float u_id;

in vec3 v_position;
flat in vec3 v_eye;
flat in vec3 v_sun;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

void main()
{
    color = atmosphere_shell_fragment(ATMOSPHERE_OF_BLOCK(sky_scattering), v_position, v_eye, v_sun, false);
    // The identifier where the air shows; elsewhere the one below stays.
    id = vec4(u_id, 0.0, 0.0, color.a > 0.05 ? 1.0 : 0.0);
}
