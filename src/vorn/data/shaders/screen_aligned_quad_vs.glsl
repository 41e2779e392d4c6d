#version 450 core
// The window content's single point; the geometry stage widens it into the content rectangle.
layout(location = 0) in vec3 position;

void main()
{
    gl_Position = vec4(position, 1.0);
}
