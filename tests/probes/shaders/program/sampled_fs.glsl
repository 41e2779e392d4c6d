#version 450

// Red and green from the texture on the unit u_image reads (unit 1 until set), blue from u_tint, alpha from
// u_level.
layout(binding = 1) uniform sampler2D u_image;
uniform vec4 u_tint;
uniform float u_level;

out vec4 color;

void main()
{
    color = vec4(texture(u_image, vec2(0.5)).rg, u_tint.b, u_level);
}
