#version 450
// The Earth and its air ray-cast per pixel, seen from space: the view path starts where the ray enters the air. The ground
// writes its logarithmic depth, so it hides what lies behind it; the air alone is drawn as far away.
#include "atmosphere.glsl"

uniform sampler2D in_texture1;       // day image
uniform sampler2D in_texture2;       // night image (city lights)
uniform vec3 v3InvWavelength;        // 1 / wavelength (micrometres) of red, green, blue
uniform float fOuterRadius;          // km
uniform float fInnerRadius;          // km
uniform float fKrESun;
uniform float fKmESun;
uniform float fKr4PI;
uniform float fKm4PI;
uniform float fScale;
uniform float fScaleDepth;
uniform float fScaleOverScaleDepth;
uniform float g;
uniform float g2;
uniform vec3 u_ellipsoid_radii;        // 1 / a^2, 1 / a^2, 1 / b^2 of the Earth
uniform vec3 u_ellipsoid_outer_radii;  // the same of the air
uniform float u_logz_fcoef;
uniform mat4 u_wvp;
uniform vec3 v3LightPos;               // unit vector towards the sun
uniform vec3 u_eye;                    // km
uniform vec3 u_eye_squared;            // the eye's components squared in double precision

in vec3 v_position;

layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;  // no identifier of its own: 0, as a cleared pick target holds

const float FAR_DEPTH = 0.99999;  // the air alone: behind everything but the far plane

void main()
{
    // The globe's wavelengths come as 1 / lambda: Rayleigh scattering goes with 1 / lambda^4.
    Atmosphere a = atmosphere_make(fInnerRadius, fOuterRadius, fScale, fScaleDepth, fScaleOverScaleDepth,
                                   pow(v3InvWavelength, vec3(4.0)), fKr4PI, fKm4PI, fKrESun, fKmESun, g, g2);
    AtmosphereTrace trace = atmosphere_trace(a, u_eye, u_eye_squared, normalize(v_position - u_eye), v3LightPos,
                                             u_ellipsoid_radii, u_ellipsoid_outer_radii, true, in_texture1,
                                             in_texture2);
    if (!trace.visible) {
        discard;
    }
    color = trace.color;
    id = vec4(0.0, 0.0, 0.0, 1.0);
    gl_FragDepth = trace.ground ? atmosphere_point_depth(u_wvp, u_logz_fcoef, trace.point) : FAR_DEPTH;
}
