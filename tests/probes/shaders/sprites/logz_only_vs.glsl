#version 450
// A sprite program that has "u_logz_fcoef" but no "u_logz_near".
layout(location = 0) in vec2 _pos_min;
uniform float u_logz_fcoef;

void main()
{
    gl_Position = vec4(_pos_min, u_logz_fcoef, 1.0);
}
