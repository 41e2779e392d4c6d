#version 450

uniform vec4 u_color;
uniform float u_id;

layout(location = 0) out vec4 color;
layout(location = 1) out float id;

void main()
{
    color = u_color;
    id = u_id;
}
