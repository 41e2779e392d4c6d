#version 450
// The sprite program with no geometry stage: each record one point of one pixel at its minimum corner,
// with the same logarithmic depth. Baseline of the frame benchmark.
layout(location = 0) in vec2 _pos_min;
layout(location = 4) in vec4 _color;
layout(location = 7) in float _depth;
layout(location = 10) in float _id;

uniform float u_logz_fcoef;
uniform float u_logz_near;

flat out vec4 v_color;
flat out float v_id;

void main()
{
    float w = _depth >= u_logz_near ? _depth : u_logz_near;
    float z = u_logz_fcoef > 0.0 ? log2(max(1e-6, 1.0 + w)) * u_logz_fcoef - 1.0 : -1.0;
    v_color = _color;
    v_id = _id;
    gl_Position = vec4(_pos_min, z, 1.0);
    gl_PointSize = 1.0;
}
