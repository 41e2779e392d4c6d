#version 450
// One translucent colour; the pick identifier goes unchanged to the identifier attachment. Its alpha of 1
// makes the translucent blending replace the identifier below instead of mixing with it.

uniform vec4 u_color;
uniform float u_id;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

void main()
{
    color = u_color;
    id = vec4(u_id, 0.0, 0.0, 1.0);
}
