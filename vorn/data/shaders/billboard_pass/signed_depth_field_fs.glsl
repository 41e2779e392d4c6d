#version 450
// Signed-distance-field sprites: the texture's alpha is the distance to the shape's edge (0.5 on the
// edge, above inside, below outside). The edge is anti-aliased from the distance's screen-space gradient,
// so shapes stay crisp at any size. Layers from the inside out: the fill in the record's colour (tinted by
// the texture's colour channels, which are 1 in a glyph field), an outline band, and a glow fading away
// beyond it. The pick identifier goes to attachment 1, with alpha 1 where fill or outline cover the pixel
// (blending then replaces the identifier below) and alpha 0 elsewhere (it stays).

layout(binding = 0) uniform sampler2DArray s_sprites;

in vec2 v_texture;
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

// Coverage of the region where the distance exceeds `edge`, for a pixel `per_pixel` distance units wide.
float coverage(float distance, float edge, float per_pixel)
{
    return clamp((distance - edge) / per_pixel + 0.5, 0.0, 1.0);
}

void main()
{
    vec4 texel = texture(s_sprites, vec3(v_texture, v_layer));
    float distance = texel.a;
    // Distance units per screen pixel.
    float per_pixel = max(length(vec2(dFdx(distance), dFdy(distance))), 1e-4);

    float outline_width = v_outline_color.a > 0.0 ? max(OUTLINE_WIDTH, OUTLINE_MIN_PIXELS * per_pixel) : 0.0;
    float fill_edge = 0.5 - FILL_BIAS_PIXELS * per_pixel;
    float outline_edge = fill_edge - outline_width;
    float fill = coverage(distance, fill_edge, per_pixel);
    float body = coverage(distance, outline_edge, per_pixel);  // fill and outline together

    // The glow fades out before the field ends (distance 0 at its margin), so it never shows a hard edge.
    float glow_end = max(outline_edge - max(GLOW_WIDTH, GLOW_MIN_PIXELS * per_pixel), 0.0);
    float glow_falloff = clamp((distance - glow_end) / max(outline_edge - glow_end, 1e-4), 0.0, 1.0);
    float glow = v_glow_color.a * smoothstep(0.0, 1.0, glow_falloff);

    // Back to front, with premultiplied colours: glow, outline band, fill.
    vec4 result = vec4(v_glow_color.rgb * glow, glow);
    float outline = v_outline_color.a * body;
    result = vec4(v_outline_color.rgb * outline, outline) + result * (1.0 - outline);
    float inside = v_color.a * fill;
    result = vec4(v_color.rgb * texel.rgb * inside, inside) + result * (1.0 - inside);

    float covered = max(fill, v_outline_color.a > 0.0 ? body : 0.0) >= 0.5 ? 1.0 : 0.0;
    if (result.a < 1.0 / 512.0 && covered == 0.0) {
        discard;
    }
    color = result.a > 0.0 ? vec4(result.rgb / result.a, result.a) : vec4(0.0);
    id = vec4(v_id, 0.0, 0.0, covered);
}
