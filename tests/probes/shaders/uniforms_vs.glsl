#version 450
#include "vorn_probes.common"

layout(std140) uniform ProbeBlock
{
    vec4 tint;
    mat4 transform;
    float scale;
};

in vec3 position;

uniform float u_float;
uniform int u_int;
uniform vec2 u_vec2;
uniform vec3 u_vec3;
uniform vec4 u_vec4;
uniform mat4 u_mat4;
uniform sampler2D u_sampler;

out vec4 v_color;

void main()
{
    vec4 sampled = textureLod(u_sampler, u_vec2, 0.0);
    gl_Position = transform * u_mat4 * vec4(position + u_vec3, 1.0) * scale;
    v_color = probe_color(u_float) + u_vec4 + tint + sampled + vec4(float(u_int));
}
