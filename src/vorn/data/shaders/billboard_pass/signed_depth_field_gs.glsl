#version 450
// Widens each sprite point into its screen-aligned quad: corners and texture rectangle from the record,
// one depth for the whole quad.
//
// Depth: the logarithmic depth the scene shaders give a point at clip w = _depth, so sprites sort with the
// scene (the pass tests depth without writing it). A sprite closer than u_logz_near is drawn at the near
// distance; one behind the eye (negative depth) is not drawn. Without logarithmic depth (u_logz_fcoef 0)
// sprites lie on the near plane, in front of the scene.
//
// The colour's read, the same for the whole quad: the level of detail of the quad's texels per pixel, which
// are the same all over it, and where a pixel's place may lie so that what it reads stays in the image's atlas
// cell. An atlas aligns each image's cell to a quarter of the image's longer side rounded up to a power of two
// (at least 2 texels) and fills the cell with the image's colours: the texels of the levels up to the one of
// that size which cover the image lie in its cell, and no coarser level is read.

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float u_logz_fcoef;   // 2 / log2(far + 1) of the camera
uniform float u_logz_near;    // the camera's near distance
uniform vec2 u_viewport_size; // pixels
layout(binding = 0) uniform sampler2DArray s_sprites;

// Levels of detail this near a whole level are read at that level.
const float LEVEL_ROUNDING = 1.0 / 64.0;
// Texture coordinates within this many texels of a texel's edge are on it but for their rounding.
const float TEXEL_ROUNDING = 1.0 / 256.0;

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
// Where the colour is read: lower and upper corners, texture coordinates (see read_bounds).
flat out vec4 v_read_bounds;
flat out float v_lod;           // the level of detail the colour is read at
flat out vec4 v_color;
flat out vec4 v_outline_color;
flat out vec4 v_glow_color;
flat out float v_layer;
flat out float v_id;

vec4 read_bounds;
float lod;

// The level of detail of the quad's texels per pixel and where its pixels' places lie: half a texel of the
// coarser of the two levels read inside the texture rectangle, so that the texels a filtered read covers lie
// in the rectangle rounded out to whole texels of that level, which is in the cell; along an axis shorter
// than such a texel, in that rounded-out rectangle. No level coarser than the cell holds is read.
void colour_read(vec4 corners, vec4 texture_rect)
{
    vec2 size = vec2(textureSize(s_sprites, 0).xy);
    vec4 rect = vec4(min(texture_rect.xy, texture_rect.zw), max(texture_rect.xy, texture_rect.zw)) * size.xyxy;
    vec2 extent = rect.zw - rect.xy;
    vec2 pixels = abs(corners.zw - corners.xy) * 0.5 * u_viewport_size;
    float detail = log2(max(extent.x / pixels.x, extent.y / pixels.y));
    int coarsest = max(findMSB(max(int(ceil(max(extent.x, extent.y) - TEXEL_ROUNDING)), 1) - 1) - 1, 1);
    // A level of detail within rounding of a whole level is that level: read alone, not with a next level
    // that weighs nothing. The coarser of the two levels read is the level of detail's.
    float whole = round(detail);
    lod = abs(detail - whole) < LEVEL_ROUNDING ? whole : detail;
    int level = clamp(int(ceil(lod)), 0, coarsest);
    lod = min(lod, float(level));
    float texel = float(1 << level);
    vec4 rounded_out = vec4(floor(rect.xy / texel + TEXEL_ROUNDING), ceil(rect.zw / texel - TEXEL_ROUNDING)) * texel;
    read_bounds = (mix(rect, rounded_out, lessThan(extent, vec2(texel)).xyxy) + vec4(0.5, 0.5, -0.5, -0.5) * texel)
                / size.xyxy;
}

void corner(float x, float y, float s, float t, float z)
{
    v_texture = vec2(s, t);
    v_read_bounds = read_bounds;
    v_lod = lod;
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
    colour_read(p, t);

    corner(p.x, p.y, t.x, t.y, z);
    corner(p.z, p.y, t.z, t.y, z);
    corner(p.x, p.w, t.x, t.w, z);
    corner(p.z, p.w, t.z, t.w, z);
    EndPrimitive();
}
