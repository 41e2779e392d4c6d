#version 450

layout(points) in;
layout(points, max_vertices = 1) out;

in vec4 v_color[];
out vec4 g_color;

void main()
{
    gl_Position = gl_in[0].gl_Position;
    g_color = v_color[0];
    EmitVertex();
    EndPrimitive();
}
