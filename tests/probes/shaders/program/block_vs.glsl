#version 450

layout(std140) uniform ColourBlock
{
    vec4 tint;
    float scale;
};

in vec3 position;
in vec2 texcoord;

uniform mat4 u_transform;
uniform vec4 u_color;
uniform float u_depth;

out vec4 v_color;

void main()
{
    gl_Position = u_transform * vec4(position * scale, 1.0) + vec4(0.0, 0.0, u_depth, 0.0);
    v_color = u_color * tint + vec4(texcoord, 0.0, 0.0);
}
