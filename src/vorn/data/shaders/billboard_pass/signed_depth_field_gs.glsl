#version 450
// Widens each sprite point into its screen-aligned quad: corners and texture rectangle from the record,
// one depth for the whole quad.
//
// Depth: the logarithmic depth the scene shaders give a point at clip w = _depth, so sprites sort with the
// scene (the pass tests depth without writing it). A sprite closer than u_logz_near is drawn at the near
// distance; one behind the eye (negative depth) is not drawn. Without logarithmic depth (u_logz_fcoef 0)
// sprites lie on the near plane, in front of the scene.
//
// The colour's read: what the fragment stage needs to keep it within the image's atlas cell, the same for the
// whole quad. An atlas aligns each image's cell to a quarter of the image's longer side rounded up to a power
// of two (at least 2 texels), and fills the cell with the image's colours: the texels of the mipmap levels up
// to the one of that size which cover the image lie in its cell, and no coarser level is read.

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float u_logz_fcoef;   // 2 / log2(far + 1) of the camera
uniform float u_logz_near;    // the camera's near distance
layout(binding = 0) uniform sampler2DArray s_sprites;

// Texture coordinates within this many texels of a texel's edge are on it but for their rounding.
const float TEXEL_ROUNDING = 1.0 / 256.0;
// Footprints (texels a pixel) up to this fraction of the coarsest level's texel are read without squeezing.
const float COARSEST_FOOTPRINT = 1.0 - 1.0 / 128.0;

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
// That rectangle, rounded out to whole texels of the coarsest level along an axis where it is narrower than
// one of them: the places the colour is read at lie in it.
flat out vec4 v_read_rect;
flat out float v_coarsest_footprint;  // the largest footprint read as it is: about a texel of the coarsest level
flat out vec2 v_paired;         // 1 along an axis wider than two texels of the coarsest level, else 0
flat out int v_layer_index;     // the layer as texture() rounds it, within the array
flat out vec4 v_color;
flat out vec4 v_outline_color;
flat out vec4 v_glow_color;
flat out float v_layer;
flat out float v_id;

vec4 texture_rect, read_rect;
float coarsest_footprint;
vec2 paired;
int layer_index;

void corner(float x, float y, float s, float t, float z)
{
    v_texture = vec2(s, t);
    v_texture_rect = texture_rect;
    v_read_rect = read_rect;
    v_coarsest_footprint = coarsest_footprint;
    v_paired = paired;
    v_layer_index = layer_index;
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

    ivec3 size = textureSize(s_sprites, 0);
    vec4 texels = vec4(min(t.xy, t.zw), max(t.xy, t.zw)) * vec2(size.xy).xyxy;
    texels = mix(texels, round(texels), lessThan(abs(texels - round(texels)), vec4(TEXEL_ROUNDING)));
    vec2 extent = texels.zw - texels.xy;
    int coarsest_level = max(findMSB(max(int(ceil(max(extent.x, extent.y))), 1) - 1) + 1 - 2, 1);
    float coarsest_texel = float(1 << coarsest_level);
    vec4 rounded_out = vec4(floor(texels.xy / coarsest_texel), ceil(texels.zw / coarsest_texel)) * coarsest_texel;
    bvec2 narrow = lessThan(extent, vec2(coarsest_texel));
    texture_rect = texels / vec2(size.xy).xyxy;
    read_rect = vec4(mix(texels.xy, rounded_out.xy, narrow), mix(texels.zw, rounded_out.zw, narrow))
              / vec2(size.xy).xyxy;
    coarsest_footprint = coarsest_texel * COARSEST_FOOTPRINT;
    paired = vec2(greaterThan(extent, vec2(2.0 * coarsest_texel)));
    layer_index = clamp(int(floor(record[0].layer + 0.5)), 0, size.z - 1);

    corner(p.x, p.y, t.x, t.y, z);
    corner(p.z, p.y, t.z, t.y, z);
    corner(p.x, p.w, t.x, t.w, z);
    corner(p.z, p.w, t.z, t.w, z);
    EndPrimitive();
}
