#version 450 core
// The window's content texture, and the window's pick identifier in attachment 1.
uniform sampler2D u_s_tex;
uniform float u_id;

in vec2 v_texture;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

void main()
{
    color = texture(u_s_tex, v_texture);
    id = vec4(u_id, 0.0, 0.0, 1.0);
}
