#version 450 core
// The frame blit's single point; the geometry stage widens it over the viewport.
layout(location = 0) in vec3 position;

void main()
{
    gl_Position = vec4(position, 1.0);
}
