// The GLSL include "scene_state.glsl": the scene block and the vertex-stage helper every scene shader
// uses. Registered with GlslReferenceInclude when vorn.opengl.scene_state or vorn.opengl.draw_state loads,
// so shaders compiled afterwards can write `#include "scene_state.glsl"` (after their #version line).
//
// Functions (all in the vertex stage):
//   vec3 scene_relative_position(vec3 hi, vec3 lo, mat4 world_hi, mat4 world_lo)
//       world * (hi + lo) - eye for a double-single vertex and an affine double-single world matrix,
//       computed in double-single arithmetic: kilometre coordinates far from the origin keep millimetres.
//   vec4 scene_clip_position(vec3 relative)
//       clip position of an eye-relative position, with logarithmic depth.
//   vec4 scene_vertex_position(vec3 hi, vec3 lo, mat4 world_hi, mat4 world_lo)
//       both of the above: what a scene vertex shader writes to gl_Position.
//   vec4 scene_logarithmic_depth(vec4 clip)
//       replaces z by the logarithmic depth; unchanged when scene_logz_fcoef is 0.
#pragma once
#include <Python.h>

#include "vorn/runtime/ref.hpp"

namespace vorn::opengl {

inline constexpr const char* scene_state_include_name = "scene_state.glsl";

inline constexpr const char* scene_state_include_text = R"glsl(
// Written by Context.begin_scene; std140, 192 bytes.
layout(std140) uniform SceneStateBlock {
    mat4 scene_view_projection_hi;  // projection * view * translate(eye): eye-relative positions to clip
    mat4 scene_view_projection_lo;  //   space, hi + lo
    vec4 scene_eye_hi;              // eye in km (xyz), hi + lo
    vec4 scene_eye_lo;
    vec4 scene_viewport;            // x, y, width, height in pixels
    float scene_logz_fcoef;         // 2 / log2(far + 1); 0: no logarithmic depth
    float scene_near;               // km
    float scene_far;                // km
};

// Double-single numbers: vec2(hi, lo) with value hi + lo. `precise` keeps the compiler from
// reassociating the error terms away.
vec2 scene_two_sum(float a, float b)
{
    precise float s = a + b;
    precise float v = s - a;
    precise float e = (a - (s - v)) + (b - v);
    return vec2(s, e);
}

vec2 scene_quick_two_sum(float a, float b)
{
    precise float s = a + b;
    precise float e = b - (s - a);
    return vec2(s, e);
}

vec2 scene_ds_add(vec2 a, vec2 b)
{
    precise vec2 s = scene_two_sum(a.x, b.x);
    precise float e = s.y + (a.y + b.y);
    return scene_quick_two_sum(s.x, e);
}

vec2 scene_ds_mul(vec2 a, vec2 b)
{
    precise float p = a.x * b.x;
    precise float e = fma(a.x, b.x, -p);
    precise float f = e + (a.x * b.y + a.y * b.x);
    return scene_quick_two_sum(p, f);
}

vec3 scene_relative_position(vec3 hi, vec3 lo, mat4 world_hi, mat4 world_lo)
{
    precise vec3 relative;
    for (int row = 0; row < 3; ++row) {
        precise vec2 sum = scene_ds_add(vec2(world_hi[3][row], world_lo[3][row]),
                                        vec2(-scene_eye_hi[row], -scene_eye_lo[row]));
        for (int column = 0; column < 3; ++column) {
            precise vec2 product = scene_ds_mul(vec2(world_hi[column][row], world_lo[column][row]),
                                                vec2(hi[column], lo[column]));
            sum = scene_ds_add(sum, product);
        }
        relative[row] = sum.x + sum.y;
    }
    return relative;
}

vec4 scene_logarithmic_depth(vec4 clip)
{
    if (scene_logz_fcoef > 0.0) {
        clip.z = (log2(max(1e-6, 1.0 + clip.w)) * scene_logz_fcoef - 1.0) * clip.w;
    }
    return clip;
}

vec4 scene_clip_position(vec3 relative)
{
    vec4 point = vec4(relative, 1.0);
    return scene_logarithmic_depth(scene_view_projection_hi * point + scene_view_projection_lo * point);
}

vec4 scene_vertex_position(vec3 hi, vec3 lo, mat4 world_hi, mat4 world_lo)
{
    return scene_clip_position(scene_relative_position(hi, lo, world_hi, world_lo));
}
)glsl";

// GlslReferenceInclude.add_include_text(name, text). -1 with an exception pending.
inline int register_include_text(const char* name, const char* text) {
  Ref module = Ref::steal(PyImport_ImportModule("vorn.opengl.glsl.shader"));
  Ref include = Ref::steal(module ? PyObject_GetAttrString(module.get(), "GlslReferenceInclude") : nullptr);
  Ref result = Ref::steal(include ? PyObject_CallMethod(include.get(), "add_include_text", "ss", name, text)
                                  : nullptr);
  return result ? 0 : -1;
}

// The scene include above.
inline int register_scene_state_include() {
  return register_include_text(scene_state_include_name, scene_state_include_text);
}

}  // namespace vorn::opengl
