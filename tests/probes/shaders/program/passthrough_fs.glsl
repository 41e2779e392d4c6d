#version 450

in vec4 g_color;
out vec4 color;

void main()
{
    color = g_color;
}
