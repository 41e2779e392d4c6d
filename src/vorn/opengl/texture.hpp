// Instances and operation tables of vorn.opengl.texture: textures, their parameter sets and presets,
// texture units and sampler objects.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include <cstdint>

#include "vorn/opengl/gl_name.hpp"

namespace vorn::opengl {

struct TextureObject;
struct Texture2DObject;
struct TextureArray2DObject;
struct TextureParameter2DObject;
struct TextureUnitObject;
struct TextureUnitsObject;
struct TextureSamplerObject;

// --------------------------------------------------------------------------------------------- textures

struct TextureTable {
  PyObject* (*bind)(TextureObject* self, int skip_override);    // on the active unit
  PyObject* (*unbind)(TextureObject* self, int skip_override);  // the active unit's binding of `target` <- 0
  // A TextureParameter2D (None: linear filtering, clamped to the edge); applied at once and kept.
  PyObject* (*set_parameters)(TextureObject* self, PyObject* parameters, int skip_override);
};

// The base of the texture classes; construction ignores its arguments and makes no GL texture.
struct TextureObject {
  PyObject_HEAD
  const TextureTable* table;
  PyObject* parameters;   // the TextureParameter2D applied last, or None
  gl::Texture texture;    // name 0 in a bare Texture
  GLenum target;          // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY; 0 in a bare Texture
  std::int32_t width;
  std::int32_t height;
  GLenum internal_format;
  GLenum format;
  GLenum type;
};

// Texture2D(width, height, internal_format, format, type, parameters): mutable level-0 storage.
// Texture2D.from_file(path, parameters): an RGBA8 texture from a PNG file, with mipmaps; None for path None.
// Images keep the file's row order: its first row is at t = 0.
struct Texture2DTable : TextureTable {
  // New level-0 storage of the same formats; contents undefined, same GL name.
  PyObject* (*resize)(Texture2DObject* self, std::int32_t width, std::int32_t height, int skip_override);
};
struct Texture2DObject : TextureObject {};

// TextureArray2D(width, height, layers, parameters): RGBA8 layers with a full mipmap chain.
struct TextureArray2DTable : TextureTable {
  // Fills one layer from a PNG file of the array's size and rebuilds the mipmaps; path None loads nothing.
  PyObject* (*load_layer)(TextureArray2DObject* self, std::int32_t layer, PyObject* path, int skip_override);
};
struct TextureArray2DObject : TextureObject {
  std::int32_t layers;
};

inline const Texture2DTable* table_of(Texture2DObject* self) { return static_cast<const Texture2DTable*>(self->table); }
inline const TextureArray2DTable* table_of(TextureArray2DObject* self) {
  return static_cast<const TextureArray2DTable*>(self->table);
}

// ------------------------------------------------------------------------------------------- parameters

// TextureParameter2D(min_filter, mag_filter, wrap_s, wrap_t); GL_CLAMP is stored as GL_CLAMP_TO_EDGE.
struct TextureParameter2DTable {
  bool (*uses_mipmaps)(TextureParameter2DObject* self, int skip_override);  // the minification filter reads mipmaps
};
struct TextureParameter2DObject {
  PyObject_HEAD
  const TextureParameter2DTable* table;
  GLenum min_filter;
  GLenum mag_filter;
  GLenum wrap_s;
  GLenum wrap_t;
};

// The class of the module attribute TextureParameters2D, which holds the presets (no operation table).
// CLAMP is GL_CLAMP_TO_EDGE, WRAP is GL_REPEAT, LINEAR_MIPMAP minifies with GL_LINEAR_MIPMAP_LINEAR.
struct TextureParameters2DObject {
  PyObject_HEAD
  PyObject* NEAREST_CLAMP;
  PyObject* NEAREST_WRAP;
  PyObject* LINEAR_CLAMP;
  PyObject* LINEAR_WRAP;
  PyObject* LINEAR_MIPMAP_CLAMP;
  PyObject* LINEAR_MIPMAP_WRAP;
};

// -------------------------------------------------------------------------------- units and samplers

// TextureSampler(min_filter, mag_filter, wrap_s, wrap_t, max_anisotropy): a GL sampler object.
struct TextureSamplerTable {
  PyObject* (*bind)(TextureSamplerObject* self, std::int32_t unit, int skip_override);
  PyObject* (*unbind)(TextureSamplerObject* self, std::int32_t unit, int skip_override);
};
struct TextureSamplerObject {
  PyObject_HEAD
  const TextureSamplerTable* table;
  gl::Sampler sampler;
  GLenum min_filter;
  GLenum mag_filter;
  GLenum wrap_s;
  GLenum wrap_t;
  float max_anisotropy;
};

// TextureUnit(index): one texture image unit, keeping what is bound to it alive.
struct TextureUnitTable {
  PyObject* (*set_texture)(TextureUnitObject* self, PyObject* texture, int skip_override);  // a Texture or None
  PyObject* (*set_sampler)(TextureUnitObject* self, PyObject* sampler, int skip_override);  // a TextureSampler or None
};
struct TextureUnitObject {
  PyObject_HEAD
  const TextureUnitTable* table;
  PyObject* texture;   // bound Texture, or None
  PyObject* sampler;   // bound TextureSampler, or None
  std::int32_t index;
};

// TextureUnits(): every texture image unit of the context, as TextureUnit objects.
struct TextureUnitsTable {
  PyObject* (*get_unit)(TextureUnitsObject* self, std::int32_t unit, int skip_override);
  PyObject* (*set_texture)(TextureUnitsObject* self, std::int32_t unit, PyObject* texture, int skip_override);
  PyObject* (*set_texture_sampler)(TextureUnitsObject* self, std::int32_t unit, PyObject* sampler, int skip_override);
};
struct TextureUnitsObject {
  PyObject_HEAD
  const TextureUnitsTable* table;
  PyObject* units;   // list of TextureUnit, item k is unit k
};

}  // namespace vorn::opengl
