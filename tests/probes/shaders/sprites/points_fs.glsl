#version 450
flat in vec4 v_color;
flat in float v_id;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

void main()
{
    color = v_color;
    id = vec4(v_id, 0.0, 0.0, 1.0);
}
