// Inside vorn.opengl.texture, whose classes are spread over several sources: the class glue, the interned
// names and the checks they share. Not for other modules (they include texture.hpp).
#pragma once
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/classes.hpp"

namespace vorn::opengl::texture_module {

using TextureClass = ExtensionClass<TextureObject, &TextureObject::parameters>;
using Texture2DClass = ExtensionClass<Texture2DObject>;
using TextureArray2DClass = ExtensionClass<TextureArray2DObject>;
using TextureParameter2DClass = ExtensionClass<TextureParameter2DObject>;
using TextureParameters2DClass =
    ExtensionClass<TextureParameters2DObject, &TextureParameters2DObject::NEAREST_CLAMP,
                   &TextureParameters2DObject::NEAREST_WRAP, &TextureParameters2DObject::LINEAR_CLAMP,
                   &TextureParameters2DObject::LINEAR_WRAP, &TextureParameters2DObject::LINEAR_MIPMAP_CLAMP,
                   &TextureParameters2DObject::LINEAR_MIPMAP_WRAP>;
using TextureSamplerClass = ExtensionClass<TextureSamplerObject>;
using TextureUnitClass = ExtensionClass<TextureUnitObject, &TextureUnitObject::texture, &TextureUnitObject::sampler>;
using TextureUnitsClass = ExtensionClass<TextureUnitsObject, &TextureUnitsObject::units>;

// Interned names: operations (looked up for overrides) and keywords.
extern PyObject *str_bind, *str_unbind, *str_set_parameters, *str_resize, *str_load_layer, *str_uses_mipmaps;
extern PyObject *str_get_unit, *str_set_texture, *str_set_texture_sampler, *str_set_sampler;
extern PyObject *str_width, *str_height, *str_internal_format, *str_format, *str_type, *str_parameters, *str_path;
extern PyObject *str_layers, *str_layer, *str_min_filter, *str_mag_filter, *str_wrap_s, *str_wrap_t;
extern PyObject *str_max_anisotropy, *str_unit, *str_texture, *str_sampler, *str_index;

// Readiness of each source's classes, in module order.
int ready_textures(Module& m);        // texture.cpp
int ready_parameters(Module& m);      // texture_parameters.cpp
int ready_units(Module& m);           // texture_units.cpp
int create_presets(Module& m);        // module body: TextureParameters2D

// Filters and wrap modes GL takes; GL_CLAMP, refused by current GL, becomes GL_CLAMP_TO_EDGE.
// -1 with ValueError naming `owner` otherwise.
int check_sampling(const char* owner, GLenum& min_filter, GLenum& mag_filter, GLenum& wrap_s, GLenum& wrap_t);

// -1 with ValueError unless 0 <= unit < the context's number of texture image units (GL must be loaded).
int check_unit(std::int32_t unit);

}  // namespace vorn::opengl::texture_module
