#version 450
// One translucent colour, the pick identifier written unchanged (alpha 1, so blending replaces the
// identifier below), and the logarithmic depth of the fragment itself.
#include "scene_state.glsl"

uniform vec4 u_color;
uniform float u_id;

in float v_one_plus_w;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;

void main()
{
    color = u_color;
    id = vec4(u_id, 0.0, 0.0, 1.0);
    // The window depth the vertex stage gives its vertices, at this fragment.
    float ndc_depth = log2(max(1e-6, v_one_plus_w)) * scene_logz_fcoef - 1.0;
    gl_FragDepth = scene_logz_fcoef > 0.0 ? gl_DepthRange.near + gl_DepthRange.diff * 0.5 * (ndc_depth + 1.0)
                                          : gl_FragCoord.z;
}
