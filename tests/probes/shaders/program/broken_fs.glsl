#version 450

out vec4 color;

void main()
{
    color = undefined_value;
}
