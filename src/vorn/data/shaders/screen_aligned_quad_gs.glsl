#version 450 core
// Widens the point into the window's content quad: u_position holds its left, bottom, right and top edges
// in device coordinates, and the content texture lies on it with (0, 0) at its lower left.
//
// Depth: u_depth placed as the scene it is drawn into places its sprites (the billboard pass): at the
// logarithmic depth of u_depth, taken no nearer than the near distance, so a window's content and its frame
// sprites share one depth and windows further back stay behind both. Without logarithmic depth u_depth is
// the window-space depth itself. An empty or inverted rectangle (a content size of 0 or less) draws nothing.
#include "scene_state.glsl"

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform vec4 u_position;
uniform float u_depth;

out vec2 v_texture;

void corner(vec2 device, vec2 texture, float z)
{
    gl_Position = vec4(gl_in[0].gl_Position.xy + device, z, 1.0);
    v_texture = texture;
    EmitVertex();
}

void main()
{
    vec4 edges = u_position;
    if (!(edges.z > edges.x && edges.w > edges.y)) {
        return;
    }
    float distance = max(u_depth, scene_near);
    float z = scene_logz_fcoef > 0.0 ? log2(max(1e-6, 1.0 + distance)) * scene_logz_fcoef - 1.0
                                     : 2.0 * u_depth - 1.0;
    corner(edges.xy, vec2(0.0, 0.0), z);
    corner(edges.zy, vec2(1.0, 0.0), z);
    corner(edges.xw, vec2(0.0, 1.0), z);
    corner(edges.zw, vec2(1.0, 1.0), z);
    EndPrimitive();
}
