#version 450 core
// The texture on unit u_s_tex, as it is.
uniform sampler2D u_s_tex;

in vec2 v_texture;
layout(location = 0) out vec4 color;

void main()
{
    color = texture(u_s_tex, v_texture);
}
