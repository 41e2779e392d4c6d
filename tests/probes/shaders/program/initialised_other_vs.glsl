#version 450

// Other kinds and values at link time at the locations of initialised_vs.glsl's uniforms.
in vec3 position;

layout(location = 0) uniform vec4 u_tint = vec4(0.0, 1.0, 0.0, 1.0);
layout(location = 1) uniform float u_gain = -2.0;
layout(location = 2) uniform mat4 u_frame = mat4(0.25);
layout(location = 3) uniform int u_steps = 7;
layout(location = 4) uniform vec2 u_bias = vec2(-1.5, 4.0);
layout(location = 5) uniform float u_unset;
layout(location = 6) uniform vec3 u_lift = vec3(8.0, -8.0, 0.5);
layout(location = 7) uniform bool u_mirror = true;

out vec4 v_color;

void main()
{
    gl_Position = u_frame * vec4(position * u_gain + u_lift + vec3(u_bias, u_unset), u_mirror ? 1.0 : -1.0);
    v_color = u_tint * float(u_steps);
}
