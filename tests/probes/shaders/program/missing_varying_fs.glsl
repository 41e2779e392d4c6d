#version 450

in vec4 v_never_written;
out vec4 color;

void main()
{
    color = v_never_written;
}
