#version 450

// A uniform of every value kind with an initializer, and one without, at fixed locations.
in vec3 position;

layout(location = 0) uniform float u_scale = 0.5;
layout(location = 1) uniform int u_mode = 3;
layout(location = 2) uniform bool u_flag = true;
layout(location = 3) uniform vec2 u_offset = vec2(0.25, -0.75);
layout(location = 4) uniform vec3 u_shift = vec3(0.125, 0.25, 0.375);
layout(location = 5) uniform vec4 u_color = vec4(0.5, 0.25, 1.0, 0.75);
layout(location = 6) uniform mat4 u_transform = mat4(2.0);
layout(location = 7) uniform float u_plain;

out vec4 v_color;

void main()
{
    vec4 moved = u_transform * vec4(position * u_scale + u_shift + vec3(u_offset, u_plain), 1.0);
    gl_Position = u_flag ? moved : -moved;
    v_color = u_color * float(u_mode);
}
