#version 450
// Signed-distance-field sprites: the texture's alpha is the distance to the shape's edge (0.5 on the
// edge, above inside, below outside). The edge is anti-aliased from the distance's screen-space gradient,
// so shapes stay crisp at any size. Layers from the inside out: the fill in the record's colour (tinted by
// the texture's colour channels, which are 1 in a glyph field), an outline band, and a glow fading away
// beyond it. The pick identifier goes to attachment 1, with alpha 1 where fill or outline cover the pixel
// (blending then replaces the identifier below) and alpha 0 elsewhere (it stays).

// The pass binds its trilinear sampler, which the colour's read uses; texel fetches of the distance ignore it.
layout(binding = 0) uniform sampler2DArray s_sprites;

in vec2 v_texture;
flat in vec4 v_read_bounds;
flat in float v_lod;
flat in vec4 v_color;
flat in vec4 v_outline_color;
flat in vec4 v_glow_color;
flat in float v_layer;
flat in float v_id;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

// Widths in distance units (a glyph field of spread 8 texels falls by 0.0625 per texel), each at least a
// few screen pixels so that small text keeps a visible outline and glow.
const float OUTLINE_WIDTH = 0.12;
const float OUTLINE_MIN_PIXELS = 1.25;
const float GLOW_WIDTH = 0.3;
const float GLOW_MIN_PIXELS = 4.0;
// Blending coverage in display space thins light strokes on dark ground; the fill's edge moves out by this
// much, which small text needs and large text does not notice.
const float FILL_BIAS_PIXELS = 0.2;

// The field is read at four texels, the same way at every size so that the cost stays that of four texel
// reads (a branch would run both ways). Up to SUPERSAMPLE_FOOTPRINT texels a pixel they are the four
// around the pixel's centre, interpolated: one bilinear read of the base level. Past that, where the
// mipmaps would average a thin stroke of a 48-px glyph away, they lie spread over the pixel (a rotated
// grid), each anti-aliased over its quarter of the pixel: the coverage of strokes, dots and gaps finer than
// a pixel. A nearest texel then lies within a fifth of a pixel of the place read, which is precise enough.
const float SUPERSAMPLE_FOOTPRINT = 2.5;  // text under 19 px
const vec2 TAPS[4] = vec2[](vec2(-0.125, -0.375), vec2(0.375, -0.125), vec2(0.125, 0.375), vec2(-0.375, 0.125));
const ivec2 CORNERS[4] = ivec2[](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 1));
// Between these footprints (text of 24 to 12 px) the outline's minimum width in pixels fades out, leaving
// the width in proportion to the glyph: small letters' counters are narrower than two outlines.
const float OUTLINE_FADE_START = 2.0;
const float OUTLINE_FADE_END = 4.0;

// Coverage of the regions where each of four distances exceeds `edge`, for reads 1 / inverse_width distance
// units wide.
vec4 coverage(vec4 distances, float edge, float inverse_width)
{
    return clamp((distances - edge) * inverse_width + 0.5, 0.0, 1.0);
}

void main()
{
    // Texels of the base level per screen pixel, along the screen's axes.
    ivec3 size = textureSize(s_sprites, 0);
    vec2 across = dFdx(v_texture) * vec2(size.xy);
    vec2 down = dFdy(v_texture) * vec2(size.xy);
    float footprint = sqrt(max(dot(across, across), dot(down, down)));
    bool supersample = footprint > SUPERSAMPLE_FOOTPRINT;

    // The layer rounded as texture() rounds it; reads past the edge take the edge texels.
    int layer = clamp(int(floor(v_layer + 0.5)), 0, size.z - 1);
    ivec2 last = size.xy - 1;
    vec2 centre = v_texture * vec2(size.xy);
    vec2 corner = floor(centre - 0.5);
    vec2 fraction = centre - 0.5 - corner;
    vec4 weights = supersample ? vec4(0.25)
        : vec4((1.0 - fraction.x) * (1.0 - fraction.y), fraction.x * (1.0 - fraction.y),
               (1.0 - fraction.x) * fraction.y, fraction.x * fraction.y);
    vec4 taps;
    for (int i = 0; i < 4; ++i) {
        ivec2 at = supersample ? ivec2(floor(centre + TAPS[i].x * across + TAPS[i].y * down))
                               : ivec2(corner) + CORNERS[i];
        taps[i] = texelFetch(s_sprites, ivec3(clamp(at, ivec2(0), last), layer), 0).a;
    }
    float distance = dot(weights, taps);
    // Distance units per screen pixel.
    float per_pixel = max(length(vec2(dFdx(distance), dFdy(distance))), 1e-4);

    float fade = clamp((footprint - OUTLINE_FADE_START) / (OUTLINE_FADE_END - OUTLINE_FADE_START), 0.0, 1.0);
    float outline_width = v_outline_color.a > 0.0
        ? max(OUTLINE_WIDTH, OUTLINE_MIN_PIXELS * (1.0 - fade) * per_pixel) : 0.0;
    float fill_edge = 0.5 - FILL_BIAS_PIXELS * per_pixel;
    float outline_edge = fill_edge - outline_width;
    // Each read covers a quarter of the pixel when spread over it; the interpolated one covers all of it.
    vec4 reads = supersample ? taps : vec4(distance);
    float inverse_width = supersample ? 2.0 / per_pixel : 1.0 / per_pixel;
    float fill = dot(coverage(reads, fill_edge, inverse_width), vec4(0.25));
    float body = dot(coverage(reads, outline_edge, inverse_width), vec4(0.25));  // fill and outline together

    // The glow fades out before the field ends (distance 0 at its margin), so it never shows a hard edge.
    float glow_end = max(outline_edge - max(GLOW_WIDTH, GLOW_MIN_PIXELS * per_pixel), 0.0);
    float glow_falloff = clamp((distance - glow_end) / max(outline_edge - glow_end, 1e-4), 0.0, 1.0);
    float glow = v_glow_color.a * smoothstep(0.0, 1.0, glow_falloff);

    // Back to front, with premultiplied colours: glow, outline band, fill.
    vec4 result = vec4(v_glow_color.rgb * glow, glow);
    float outline = v_outline_color.a * body;
    result = vec4(v_outline_color.rgb * outline, outline) + result * (1.0 - outline);
    // The colour is the mean of the texels under the pixel, read through the mipmaps: the distance's four
    // reads would pick single texels of an image drawn smaller than it is, and a fine pattern would show as
    // one of its colours, changing as the sprite moves. The level is the quad's, given with the read rather
    // than left to GL, which takes it from how far apart the places read in a 2 x 2 block of pixels lie:
    // each pixel's place is then held inside the image alone, and the image's edge pixels read what lies
    // under them.
    vec3 tint = textureLod(s_sprites, vec3(clamp(v_texture, v_read_bounds.xy, v_read_bounds.zw), v_layer), v_lod).rgb;
    float inside = v_color.a * fill;
    result = vec4(v_color.rgb * tint * inside, inside) + result * (1.0 - inside);

    float covered = max(fill, v_outline_color.a > 0.0 ? body : 0.0) >= 0.5 ? 1.0 : 0.0;
    if (result.a < 1.0 / 512.0 && covered == 0.0) {
        discard;
    }
    color = result.a > 0.0 ? vec4(result.rgb / result.a, result.a) : vec4(0.0);
    id = vec4(v_id, 0.0, 0.0, covered);
}
