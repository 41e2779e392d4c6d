#version 450
// The box around the atmosphere, in single precision: each pixel's ray runs from the eye through the box
// position it covers.
layout(location = 0) in vec3 position;

uniform mat4 u_wvp;

out vec3 v_position;  // Earth-fixed, km

void main()
{
    v_position = position;
    gl_Position = u_wvp * vec4(position, 1.0);
}
