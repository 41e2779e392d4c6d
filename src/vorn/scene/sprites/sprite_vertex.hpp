// The sprite record: one screen-aligned textured quad, drawn from a single point whose attributes are the
// record's fields. Its memory layout is at the same time its GPU vertex format (location k = field k).
//
// The host sees a record only in dict form: a dictionary keyed by the eleven field names, in field order,
// with float2/float4 fields as dictionaries keyed "x", "y" (, "z", "w") and the float fields as floats.
// The conversions below are compiled into every module that holds records (sprite_vertex.cpp); their
// traceback entries are named after the module they are compiled into, e.g.
// "vorn.scene.sprites.billboard_pass.sprite_vertex_from_dict".
#pragma once
#include <Python.h>

#include <cstddef>

#include "tensik/vector.hpp"

namespace vorn::scene {

// _tex_min is the texture coordinate at the corner _pos_min and _tex_max the one at _pos_max, component
// by component (the other two corners mix them). Positions have y pointing up.
struct SpriteVertex {
  tensik::float2 _pos_min;        // corner made from the minimum pixel corner
  tensik::float2 _pos_max;        // the opposite corner
  tensik::float2 _tex_min;        // texture coordinates at _pos_min
  tensik::float2 _tex_max;        // texture coordinates at _pos_max
  tensik::float4 _color;          // RGBA
  tensik::float4 _outline_color;  // RGBA
  tensik::float4 _glow_color;     // RGBA
  float _depth;                   // batches are drawn in descending depth
  float _scale;                   // size factor the quad was made at, for the shaders
  float _layer;                   // texture-array layer
  float _id;                      // pick identifier
};

static_assert(sizeof(SpriteVertex) == 96, "a sprite record is 24 floats");
static_assert(offsetof(SpriteVertex, _pos_min) == 0 && offsetof(SpriteVertex, _pos_max) == 8 &&
              offsetof(SpriteVertex, _tex_min) == 16 && offsetof(SpriteVertex, _tex_max) == 24 &&
              offsetof(SpriteVertex, _color) == 32 && offsetof(SpriteVertex, _outline_color) == 48 &&
              offsetof(SpriteVertex, _glow_color) == 64 && offsetof(SpriteVertex, _depth) == 80 &&
              offsetof(SpriteVertex, _scale) == 84 && offsetof(SpriteVertex, _layer) == 88 &&
              offsetof(SpriteVertex, _id) == 92,
              "sprite record fields lie back to back in field order");

// Record to dict form: a new dictionary, or null with an exception pending (only when the host cannot
// create an object). No traceback entry of their own.
PyObject* sprite_vertex_to_dict(const SpriteVertex& vertex);
PyObject* float2_to_dict(const tensik::float2& value);
PyObject* float4_to_dict(const tensik::float4& value);

// A new list of the dict forms of `count` records, in storage order; null with an exception pending.
PyObject* sprite_vertices_to_list(const SpriteVertex* vertices, std::size_t count);

// Dict form to record. Any object with item access: each field is fetched by its name (other keys are
// ignored) and each float narrowed to 32 bits by rounding to nearest (infinities beyond the range).
// Returns 0, or -1 with an exception pending and `out` unchanged:
//   TypeError "Expected a mapping, got <type>" for an object without item access;
//   ValueError "No value specified for struct attribute '<field>'" for a missing field (the KeyError is its
//   context); the host's own errors of item access and float conversion unchanged.
// Every failure adds a traceback entry for the conversion, a nested one one more for the inner conversion.
int sprite_vertex_from_dict(PyObject* object, SpriteVertex& out);
int float2_from_dict(PyObject* object, tensik::float2& out);
int float4_from_dict(PyObject* object, tensik::float4& out);

}  // namespace vorn::scene
