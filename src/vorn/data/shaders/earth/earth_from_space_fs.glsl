#version 450
// The ground seen from space: the day image lit by the sunlight that crosses the air, the city lights where
// the sun has set, all seen through the air between the top of the atmosphere and the ground.
#include "scene_state.glsl"
#include "vorn.scene.renderable.sky_scattering.sky_scattering_uniform_block"
#include "atmosphere.glsl"

uniform sampler2D in_texture1;  // day image
uniform sampler2D in_texture2;  // night image (city lights)
uniform float u_id;

in vec3 v_position;
in float v_one_plus_w;
flat in vec3 v_eye;
flat in vec3 v_sun;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

void main()
{
    color = vec4(atmosphere_earth_fragment(ATMOSPHERE_OF_BLOCK(sky_scattering), v_position, v_eye, v_sun, true,
                                           in_texture1, in_texture2), 1.0);
    id = vec4(u_id, 0.0, 0.0, 1.0);
    gl_FragDepth = atmosphere_log_depth(v_one_plus_w, scene_logz_fcoef, gl_FragCoord.z);
}
