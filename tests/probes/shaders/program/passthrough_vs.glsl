#version 450

in vec4 position;
out vec4 v_color;

void main()
{
    gl_Position = position;
    v_color = position;
}
