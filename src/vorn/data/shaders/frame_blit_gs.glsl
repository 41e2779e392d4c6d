#version 450 core
// Widens the point into the quad over the whole viewport, texture coordinate (0, 0) at its lower left.
// The quad lies on the near plane, so whatever the target's depth holds it stays in front.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

out vec2 v_texture;

void corner(vec2 offset, vec2 texture)
{
    gl_Position = vec4(gl_in[0].gl_Position.xy + offset, -1.0, 1.0);
    v_texture = texture;
    EmitVertex();
}

void main()
{
    corner(vec2(-1.0, -1.0), vec2(0.0, 0.0));
    corner(vec2(1.0, -1.0), vec2(1.0, 0.0));
    corner(vec2(-1.0, 1.0), vec2(0.0, 1.0));
    corner(vec2(1.0, 1.0), vec2(1.0, 1.0));
    EndPrimitive();
}
