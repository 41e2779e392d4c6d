#version 450
// Widens each sprite point into its screen-aligned quad: corners and texture rectangle from the record,
// one depth for the whole quad.
//
// Depth: the logarithmic depth the scene shaders give a point at clip w = _depth, so sprites sort with the
// scene (the pass tests depth without writing it). A sprite closer than u_logz_near is drawn at the near
// distance; one behind the eye (negative depth) is not drawn. Without logarithmic depth (u_logz_fcoef 0)
// sprites lie on the near plane, in front of the scene.

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float u_logz_fcoef;   // 2 / log2(far + 1) of the camera
uniform float u_logz_near;    // the camera's near distance

in SpriteRecord {
    vec4 corners;
    vec4 texture_rect;
    vec4 color;
    vec4 outline_color;
    vec4 glow_color;
    float depth;
    float layer;
    float id;
} record[];

out vec2 v_texture;
flat out vec4 v_texture_rect;   // the lower and upper corners of the texture rectangle
flat out vec4 v_color;
flat out vec4 v_outline_color;
flat out vec4 v_glow_color;
flat out float v_layer;
flat out float v_id;

vec4 texture_rect;

void corner(float x, float y, float s, float t, float z)
{
    v_texture = vec2(s, t);
    v_texture_rect = texture_rect;
    v_color = record[0].color;
    v_outline_color = record[0].outline_color;
    v_glow_color = record[0].glow_color;
    v_layer = record[0].layer;
    v_id = record[0].id;
    gl_Position = vec4(x, y, z, 1.0);
    EmitVertex();
}

void main()
{
    vec4 p = record[0].corners;
    vec4 t = record[0].texture_rect;
    float depth = record[0].depth;
    // Behind the eye, or a quad that has no place on the screen (a viewport of size 0 gives infinities).
    if (depth < 0.0 || any(isnan(p)) || any(isinf(p))) {
        return;
    }
    // A NaN depth fails the test as well and is drawn at the near distance.
    float w = depth >= u_logz_near ? depth : u_logz_near;
    float z = u_logz_fcoef > 0.0 ? log2(max(1e-6, 1.0 + w)) * u_logz_fcoef - 1.0 : -1.0;
    texture_rect = vec4(min(t.xy, t.zw), max(t.xy, t.zw));

    corner(p.x, p.y, t.x, t.y, z);
    corner(p.z, p.y, t.z, t.y, z);
    corner(p.x, p.w, t.x, t.w, z);
    corner(p.z, p.w, t.z, t.w, z);
    EndPrimitive();
}
