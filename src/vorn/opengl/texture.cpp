// vorn.opengl.texture: textures (Texture, Texture2D, TextureArray2D), their parameter sets and presets, texture
// units and sampler objects. This file holds the module and the texture classes; the others live in
// texture_parameters.cpp and texture_units.cpp.
#include <algorithm>
#include <bit>
#include <memory>

#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/texel_writes.hpp"
#include "vorn/opengl/png_image.hpp"
#include "vorn/opengl/texture_module.hpp"
#include "vorn/runtime/memory.hpp"

namespace vorn::opengl::texture_module {

// Interned names, filled when the module loads from the strings table near the end of this file;
// the parse_arguments calls here use them as keyword names, and the Operation records use them as
// method names.
PyObject *str_bind, *str_unbind, *str_set_parameters, *str_resize, *str_load_layer, *str_uses_mipmaps;
PyObject *str_get_unit, *str_set_texture, *str_set_texture_sampler, *str_set_sampler;
PyObject *str_width, *str_height, *str_internal_format, *str_format, *str_type, *str_parameters, *str_path;
PyObject *str_layers, *str_layer, *str_min_filter, *str_mag_filter, *str_wrap_s, *str_wrap_t;
PyObject *str_max_anisotropy, *str_unit, *str_texture, *str_sampler, *str_index;

namespace {

// ----------------------------------------------------------------------------------------------- helpers

// -1 with ValueError unless 0 <= size <= limit.
int check_size(const char* owner, const char* what, std::int32_t size, std::int32_t limit) {
  // Both ends are allowed: with a limit of 16384, sizes 0 and 16384 pass, while -1 and 16385 raise
  // ValueError.
  if (size >= 0 && size <= limit) return 0;
  PyErr_Format(PyExc_ValueError, "%s: %s %d is outside 0 to %d", owner, what, size, limit);
  return -1;
}

// Filtering and wrapping of `texture`; None gives linear filtering clamped to the edge.
void apply_parameters(GLuint texture, PyObject* parameters) {
  // These defaults hold when parameters is None; otherwise all four values come from the
  // TextureParameter2D.
  GLenum min = GL_LINEAR, mag = GL_LINEAR, wrap_s = GL_CLAMP_TO_EDGE, wrap_t = GL_CLAMP_TO_EDGE;
  if (parameters != Py_None) {
    // Every caller in this file runs check_parameters before reaching here, so a value other than
    // None has the expected type when it is cast.
    auto* p = TextureParameter2DClass::cast(parameters);
    min = p->min_filter, mag = p->mag_filter, wrap_s = p->wrap_s, wrap_t = p->wrap_t;
  }
  // Direct-state calls on the texture name, so no unit's binding changes while the parameters are
  // set.
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
  glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
  glTextureParameteri(texture, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_s));
  glTextureParameteri(texture, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_t));
}

// This type check is shared by the constructors, set_parameters and from_file, and each runs it
// before any GL work, so a wrong type fails without touching a texture.
int check_parameters(PyObject* parameters) {
  return vorn::check_argument_type(parameters, &TextureParameter2DClass::type, "parameters", true);
}

// Fills level 0 of `self` (layer `layer` of an array, -1 for a 2-D texture) with `image`, decoded from `path`,
// then makes the other levels from it. The decoded pixels are let go first, since making the levels may take
// as much memory again (texel_writes.hpp's make_levels). GL's failure to find memory (which leaves the levels
// empty) raises MemoryError, any other GL error RuntimeError, naming the file: 0, or -1 with the error pending.
int fill_levels(const char* owner, TextureObject* self, std::int32_t layer, PngImage& image, PyObject* path) {
  // Levels are made for every layer of an array at once.
  const std::int32_t layers = layer < 0 ? 1 : static_cast<TextureArray2DObject*>(self)->layers;
  // Level 0 of every layer counts, since the levels of an array are made for all of its layers at
  // once. For example, an 8-layer array of 256 x 256 gives 4 * 8 * 256 * 256 = 2,097,152 bytes.
  const std::size_t level0_bytes = std::size_t{4} * static_cast<std::size_t>(layers) *
                                   static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  // The check starts before the write, so an error from the write and one from making the levels
  // both reach this one check.
  vorn::GlErrorCheck check;
  // Without room to make the levels once the decoded pixels are let go, the refusal comes before level 0 is
  // written, leaving the texels as they were.
  const GLuint texture = self->texture.get();
  // The need is worked out before anything is written, so a refusal here leaves the texture's
  // texels untouched.
  const std::size_t need = level_making_need(texture, LevelMaking(texture, self->target), level0_bytes);
  // These are the bytes held by image.rgba, one layer of RGBA. They are freed after the write, so
  // that much of the need is covered by memory the decoder already holds.
  const std::size_t decoded = level0_bytes / static_cast<std::size_t>(layers);
  // min keeps the subtraction from wrapping. For example, with a kind seen before and immutable
  // storage, need is 0 and 0 - min(0, decoded) is still 0, so no room is asked for.
  GLenum error = bytes_free(need - std::min(need, decoded)) ? GL_NO_ERROR : no_room_to_make_levels;
  if (error == GL_NO_ERROR) {
    write_rgba(texture, 0, layer, 0, 0, image.width, image.height, image.rgba.get());
    // The pixels are let go here, before make_levels runs; this is what allows the decoded bytes
    // to be subtracted from the need above.
    image.rgba.reset();
    // This reads any error from the upload before level making starts, so a failed write does not
    // go on to make levels from empty texels.
    error = check.error();
  }
  // make_levels measures again, now with the pixels freed. If it finds no room, it drains the
  // pending GL error and returns no_room_to_make_levels without calling GL.
  if (error == GL_NO_ERROR) error = make_levels(texture, self->target, level0_bytes, check);
  if (error == GL_NO_ERROR) return 0;
  // no_room_to_make_levels reaches this call too, even though GL was never asked; RefusalCause
  // puts the cause into the message, together with the file and the image size.
  return raise_gl_refusal(error, "%s: GL could not fill the texture with PNG image %R of %d x %d pixels (%s)", owner,
                          path, image.width, image.height, RefusalCause(error).c_str());
}

// ---------------------------------------------------------------------------------------------- Texture

PyObject* bind_wrapper(PyObject* self, PyObject*);
PyObject* unbind_wrapper(PyObject* self, PyObject*);
PyObject* set_parameters_wrapper(PyObject* self, PyObject* parameters);
// Each Operation pairs a Python method name with the address of its C wrapper and a dotted name;
// overridden, traced and fail all take it.
const Operation op_bind{&str_bind, wrapper_address(bind_wrapper), "vorn.opengl.texture.Texture.bind"};
const Operation op_unbind{&str_unbind, wrapper_address(unbind_wrapper), "vorn.opengl.texture.Texture.unbind"};
const Operation op_set_parameters{&str_set_parameters, wrapper_address(set_parameters_wrapper),
                                  "vorn.opengl.texture.Texture.set_parameters"};

// Binds `name` to the texture's target on the active unit, unless a Python override of `op` runs instead.
PyObject* bind_target(const Operation& op, TextureObject* self, int skip_override, GLuint name) {
  // When a Python override runs, overridden stores what that override returned in result.
  PyObject* result = nullptr;
  if (overridden(op, skip_override, self, result)) return traced(op, result);
  // Only Texture2D and TextureArray2D set target. A bare Texture keeps 0 and has no GL name, so
  // binding it raises ValueError.
  if (self->target == 0) {
    PyErr_Format(PyExc_ValueError, "%s has no GL texture", Py_TYPE(self)->tp_name);
    return fail(op);
  }
  if (!vorn::require_gl()) return fail(op);
  // This binds on whichever unit is active, and the previous binding is not restored, unlike in
  // specify_level0.
  glBindTexture(self->target, name);
  Py_RETURN_NONE;
}

// bind and unbind share one path; unbind binds name 0 to the same target.
PyObject* bind(TextureObject* self, int skip_override) {
  return bind_target(op_bind, self, skip_override, self->texture.get());
}
// Binding 0 leaves the target on the active unit with no texture bound.
PyObject* unbind(TextureObject* self, int skip_override) { return bind_target(op_unbind, self, skip_override, 0); }

PyObject* set_parameters(TextureObject* self, PyObject* parameters, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_set_parameters, skip_override, self, result, parameters)) return traced(op_set_parameters, result);
  // The type is checked and GL is required before anything is stored, so a failure leaves both the
  // texture and the parameters slot as they were.
  if (check_parameters(parameters) < 0 || !vorn::require_gl()) return fail(op_set_parameters);
  // A bare Texture has no GL name: its parameters are only recorded, and nothing is sent to GL.
  if (self->texture.get() != 0) apply_parameters(self->texture.get(), parameters);
  // The slot is updated after GL is, so the parameters property reports what was applied last.
  vorn::assign_slot(self->parameters, parameters);
  Py_RETURN_NONE;
}

// The wrappers pass skip_override 1, because the call has already come through the Python-visible
// method.
PyObject* bind_wrapper(PyObject* self, PyObject*) { return traced(op_bind, bind(TextureClass::cast(self), 1)); }
PyObject* unbind_wrapper(PyObject* self, PyObject*) { return traced(op_unbind, unbind(TextureClass::cast(self), 1)); }
PyObject* set_parameters_wrapper(PyObject* self, PyObject* parameters) {
  return traced(op_set_parameters, set_parameters(TextureClass::cast(self), parameters, 1));
}

// This table lists the C entry points in order; the Texture2D and TextureArray2D tables begin with
// the same three entries.
const TextureTable texture_table{bind, unbind, set_parameters};

PyObject* get_gl_id(PyObject* self, void*) { return PyLong_FromUnsignedLong(TextureClass::cast(self)->texture.get()); }
PyObject* get_width(PyObject* self, void*) { return PyLong_FromLong(TextureClass::cast(self)->width); }
PyObject* get_height(PyObject* self, void*) { return PyLong_FromLong(TextureClass::cast(self)->height); }
// Py_NewRef hands the caller its own reference to the stored object, which may be None.
PyObject* get_parameters(PyObject* self, void*) { return Py_NewRef(TextureClass::cast(self)->parameters); }

PyMethodDef texture_methods[] = {
    {"bind", bind_wrapper, METH_NOARGS, "Texture.bind(self)"},
    {"unbind", unbind_wrapper, METH_NOARGS, "Texture.unbind(self)"},
    {"set_parameters", set_parameters_wrapper, METH_O, "Texture.set_parameters(self, TextureParameter2D parameters)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// Each property has a null setter, so all four are read-only from Python.
PyGetSetDef texture_properties[] = {
    {"gl_id", get_gl_id, nullptr, "name of the GL texture (0 in a bare Texture)", nullptr},
    {"width", get_width, nullptr, nullptr, nullptr},
    {"height", get_height, nullptr, nullptr, nullptr},
    {"parameters", get_parameters, nullptr, "the TextureParameter2D applied last, or None", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------------- Texture2D

PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
const Operation op_resize{&str_resize, wrapper_address(resize_wrapper), "vorn.opengl.texture.Texture2D.resize"};
// These two operations have no method name and no wrapper: they are not looked up for overrides
// and serve only fail.
const Operation op_construct_2d{nullptr, nullptr, "vorn.opengl.texture.Texture2D.__cinit__"};
const Operation op_from_file{nullptr, nullptr, "vorn.opengl.texture.Texture2D.from_file"};

// New level-0 storage, filled from `pixels` when given; GL's refusal of the formats becomes ValueError, its
// failure to allocate MemoryError. Returns GL's error, GL_NO_ERROR on success.
GLenum specify_level0(Texture2DObject* self, const void* pixels) {
  // Like write_rgba, the upload does not depend on the unpack state the application left.
  PixelTransfer upload(PixelTransfer::unpack, 0);
  // glTexImage2D works on a binding, so the current 2-D binding is saved here and put back once
  // the storage is made.
  const GLint previous = vorn::gl::integer(GL_TEXTURE_BINDING_2D);
  vorn::GlErrorCheck check;
  glBindTexture(GL_TEXTURE_2D, self->texture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(self->internal_format), self->width, self->height, 0,
               self->format, self->type, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // The check began before the bind, so errors from the bind, the storage and the restore all show
  // up here.
  const GLenum error = check.error();
  if (error != GL_NO_ERROR) {
    // GL_OUT_OF_MEMORY raises MemoryError; any other error, for example a format and type that do
    // not match, raises ValueError.
    PyErr_Format(error == GL_OUT_OF_MEMORY ? PyExc_MemoryError : PyExc_ValueError,
                 "Texture2D: GL refused %d x %d storage with internal format 0x%04x, format 0x%04x and type 0x%04x "
                 "(GL error 0x%04x)",
                 self->width, self->height, self->internal_format, self->format, self->type, error);
  }
  return error;
}

int check_2d_size(const char* owner, std::int32_t width, std::int32_t height) {
  // GL gives the limit; each side is checked on its own against it. Zero sizes pass here.
  const std::int32_t limit = vorn::gl::integer(GL_MAX_TEXTURE_SIZE);
  return check_size(owner, "width", width, limit) < 0 || check_size(owner, "height", height, limit) < 0 ? -1 : 0;
}

int initialise_2d(Texture2DObject* self, PyObject* args, PyObject* kwargs) {
  // The order of the names fixes the positional order of the constructor's arguments.
  PyObject* names[] = {str_width, str_height, str_internal_format, str_format, str_type, str_parameters};
  PyObject* values[6];
  std::int32_t width, height;
  GLenum internal_format, format, type;
  // The checks stop at the first failure, and GL is required before check_2d_size, because that
  // function queries GL for its limit.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 6, values) < 0 ||
      vorn::to_int32(values[0], width) < 0 || vorn::to_int32(values[1], height) < 0 ||
      vorn::to_uint32(values[2], "GLenum", internal_format) < 0 || vorn::to_uint32(values[3], "GLenum", format) < 0 ||
      vorn::to_uint32(values[4], "GLenum", type) < 0 || check_parameters(values[5]) < 0 || !vorn::require_gl() ||
      check_2d_size("Texture2D", width, height) < 0) {
    fail(op_construct_2d);
    return -1;
  }
  // A GL name is made only after every argument has passed its checks.
  self->texture = vorn::gl::create_texture(GL_TEXTURE_2D);
  self->target = GL_TEXTURE_2D;
  self->width = width, self->height = height;
  self->internal_format = internal_format, self->format = format, self->type = type;
  // Passing null pixels makes storage whose texels are undefined. On failure, specify_level0 has
  // already set the exception.
  if (specify_level0(self, nullptr) != GL_NO_ERROR) {
    fail(op_construct_2d);
    return -1;
  }
  // Parameters are applied only once storage exists.
  apply_parameters(self->texture.get(), values[5]);
  vorn::assign_slot(self->parameters, values[5]);
  return 0;
}

PyObject* resize(Texture2DObject* self, std::int32_t width, std::int32_t height, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_resize, skip_override, self, result, width, height)) return traced(op_resize, result);
  if (!vorn::require_gl() || check_2d_size("Texture2D.resize", width, height) < 0) return fail(op_resize);
  // The old size is kept so that it can be put back if GL refuses the new one.
  const std::int32_t old_width = self->width, old_height = self->height;
  // The new size is set first because specify_level0 reads width and height from self.
  self->width = width, self->height = height;
  const GLenum error = specify_level0(self, nullptr);
  if (error != GL_NO_ERROR) {
    // A refused format leaves the old storage, but an allocation that failed may have taken it (a frame
    // buffer would then draw nothing): storage of the old size is made again, without its texels.
    self->width = old_width, self->height = old_height;
    // A refused format keeps the old storage as it is. Only after an out-of-memory error is
    // storage of the old size made again.
    if (error == GL_OUT_OF_MEMORY) {
      vorn::KeptError kept;
      // If that retry also fails, the recorded size becomes 0 x 0, which matches storage that
      // holds nothing.
      if (specify_level0(self, nullptr) != GL_NO_ERROR) self->width = self->height = 0;  // it holds nothing
    }
    return fail(op_resize);
  }
  Py_RETURN_NONE;
}

PyObject* resize_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_width, str_height};
  PyObject* values[2];
  std::int32_t width, height;
  if (vorn::parse_arguments("resize", args, kwargs, names, 2, values) < 0 || vorn::to_int32(values[0], width) < 0 ||
      vorn::to_int32(values[1], height) < 0) {
    return fail(op_resize);
  }
  return traced(op_resize, resize(Texture2DClass::cast(self), width, height, 1));
}

// Texture2D.from_file(path, parameters): an instance of the class it is called on, or None for path None.
PyObject* from_file(PyObject* cls, PyObject* args, PyObject* kwargs) {
  // Both arguments, path and then parameters, may be given by position or by keyword.
  PyObject* names[] = {str_path, str_parameters};
  PyObject* values[2];
  // The parameters are checked before the path is looked at, so a wrong type fails even when path
  // is None.
  if (vorn::parse_arguments("from_file", args, kwargs, names, 2, values) < 0 || check_parameters(values[1]) < 0) {
    return fail(op_from_file);
  }
  // A None path returns None without needing GL.
  if (values[0] == Py_None) Py_RETURN_NONE;
  if (!vorn::require_gl()) return fail(op_from_file);
  PngImage image;
  // Images larger than GL's maximum texture size are refused by read_png, before any texture is
  // made.
  if (read_png(values[0], vorn::gl::integer(GL_MAX_TEXTURE_SIZE), image) < 0) return fail(op_from_file);
  // The call goes through cls, so a subclass constructor runs. The format is fixed at GL_RGBA8
  // storage taking RGBA bytes, the layout that write_rgba uploads.
  Ref texture = Ref::steal(PyObject_CallFunction(cls, "iiIIIO", image.width, image.height, GL_RGBA8, GL_RGBA,
                                                 GL_UNSIGNED_BYTE, values[1]));
  if (!texture) {
    // For a MemoryError, name_refusal adds the file and the image size to the message.
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
      vorn::name_refusal("Texture2D.from_file: no texture for PNG image %R of %d x %d pixels", values[0], image.width,
                         image.height);
    }
    return fail(op_from_file);
  }
  // The constructor of a subclass could return any object, so the result is checked again for
  // Texture2D here.
  if (vorn::check_argument_type(texture.get(), &Texture2DClass::type, "texture", false) < 0) {
    return fail(op_from_file);
  }
  auto* self = Texture2DClass::cast(texture.get());
  // The upload writes 4 bytes a texel at the PNG's size, so the texture must have exactly that
  // size and format.
  if (self->width != image.width || self->height != image.height || self->internal_format != GL_RGBA8) {
    PyErr_Format(PyExc_TypeError, "%s(...) made no %d x %d RGBA8 texture", Py_TYPE(self)->tp_name, image.width,
                 image.height);
    return fail(op_from_file);
  }
  // On failure the texture goes with its GL name: nothing half made is left.
  if (fill_levels("Texture2D.from_file", self, -1, image, values[0]) < 0) return fail(op_from_file);
  // The caller takes over the reference.
  return texture.release();
}

// Texture2D reuses the base entries and adds resize as its own entry.
const Texture2DTable texture_2d_table{{bind, unbind, set_parameters}, resize};

PyMethodDef texture_2d_methods[] = {
    {"resize", vorn::method(resize_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Texture2D.resize(self, int width, int height)"},
    {"from_file", vorn::method(from_file), METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "Texture2D.from_file(cls, path, TextureParameter2D parameters)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// --------------------------------------------------------------------------------------- TextureArray2D

PyObject* load_layer_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
const Operation op_load_layer{&str_load_layer, wrapper_address(load_layer_wrapper),
                              "vorn.opengl.texture.TextureArray2D.load_layer"};
const Operation op_construct_array{nullptr, nullptr, "vorn.opengl.texture.TextureArray2D.__cinit__"};

int initialise_array(TextureArray2DObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_width, str_height, str_layers, str_parameters};
  PyObject* values[4];
  std::int32_t width, height, layers;
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 4, values) < 0 ||
      vorn::to_int32(values[0], width) < 0 || vorn::to_int32(values[1], height) < 0 ||
      vorn::to_int32(values[2], layers) < 0 || check_parameters(values[3]) < 0 || !vorn::require_gl() ||
      check_2d_size("TextureArray2D", width, height) < 0 ||
      check_size("TextureArray2D", "layers", layers, vorn::gl::integer(GL_MAX_ARRAY_TEXTURE_LAYERS)) < 0) {
    fail(op_construct_array);
    return -1;
  }
  // Immutable storage needs every dimension to be at least 1, so an empty array is refused here
  // rather than by GL.
  if (width == 0 || height == 0 || layers == 0) {
    PyErr_Format(PyExc_ValueError, "TextureArray2D: %d x %d x %d texels hold nothing", width, height, layers);
    fail(op_construct_array);
    return -1;
  }
  self->texture = vorn::gl::create_texture(GL_TEXTURE_2D_ARRAY);
  self->target = GL_TEXTURE_2D_ARRAY;
  self->width = width, self->height = height, self->layers = layers;
  self->internal_format = GL_RGBA8, self->format = GL_RGBA, self->type = GL_UNSIGNED_BYTE;
  // This is the full mipmap chain. For example, 300 x 100 gives bit_width(300) = 9 levels, which
  // are 300, 150, 75, 37, 18, 9, 4, 2 and 1 wide.
  const auto levels = static_cast<GLsizei>(std::bit_width(static_cast<unsigned>(std::max(width, height))));
  vorn::GlErrorCheck check;
  // The storage is immutable, so level_making_need later counts no chain for arrays.
  glTextureStorage3D(self->texture.get(), levels, GL_RGBA8, width, height, layers);
  if (const GLenum error = check.error(); error != GL_NO_ERROR) {
    // Without storage every later upload and copy into the array would fail unseen.
    PyErr_Format(error == GL_OUT_OF_MEMORY ? PyExc_MemoryError : PyExc_RuntimeError,
                 "TextureArray2D: GL refused storage for %d x %d x %d texels (%s, GL error 0x%04x)", width, height,
                 layers, error == GL_OUT_OF_MEMORY ? "out of memory" : "refused", error);
    fail(op_construct_array);
    return -1;
  }
  // As in initialise_2d, the parameters are applied and recorded only after the storage exists.
  apply_parameters(self->texture.get(), values[3]);
  vorn::assign_slot(self->parameters, values[3]);
  return 0;
}

PyObject* load_layer(TextureArray2DObject* self, std::int32_t layer, PyObject* path, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_load_layer, skip_override, self, result, layer, path)) return traced(op_load_layer, result);
  // A None path loads nothing and needs no GL.
  if (path == Py_None) Py_RETURN_NONE;
  if (!vorn::require_gl()) return fail(op_load_layer);
  // Valid layers run from 0 to layers - 1; for example, an array of 8 layers accepts 0 to 7.
  if (layer < 0 || layer >= self->layers) {
    PyErr_Format(PyExc_ValueError, "TextureArray2D.load_layer: layer %d is outside 0 to %d", layer, self->layers - 1);
    return fail(op_load_layer);
  }
  // The size is checked from the file's header, before its pixels are decoded.
  const auto fits_layers = [&](std::int32_t width, std::int32_t height) {
    // A layer must match the array's size exactly, since the upload writes the whole layer at (0,
    // 0).
    if (width == self->width && height == self->height) return 0;
    PyErr_Format(PyExc_ValueError, "TextureArray2D.load_layer: PNG image %R is %d x %d pixels, the layers %d x %d",
                 path, width, height, self->width, self->height);
    return -1;
  };
  PngImage image;
  // read_png calls fits_layers once it has the header's size; a mismatch fails before any pixels
  // are decoded.
  if (read_png(path, vorn::gl::integer(GL_MAX_TEXTURE_SIZE), image, fits_layers) < 0) return fail(op_load_layer);
  // The levels are made again for every layer, not only for the one just loaded.
  if (fill_levels("TextureArray2D.load_layer", self, layer, image, path) < 0) return fail(op_load_layer);
  Py_RETURN_NONE;
}

PyObject* load_layer_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_layer, str_path};
  PyObject* values[2];
  std::int32_t layer;
  if (vorn::parse_arguments("load_layer", args, kwargs, names, 2, values) < 0 || vorn::to_int32(values[0], layer) < 0) {
    return fail(op_load_layer);
  }
  return traced(op_load_layer, load_layer(TextureArray2DClass::cast(self), layer, values[1], 1));
}

// TextureArray2D reuses the base entries and adds load_layer.
const TextureArray2DTable texture_array_table{{bind, unbind, set_parameters}, load_layer};

// The layer count is fixed when the array is constructed.
PyObject* get_layers(PyObject* self, void*) { return PyLong_FromLong(TextureArray2DClass::cast(self)->layers); }

PyMethodDef texture_array_methods[] = {
    {"load_layer", vorn::method(load_layer_wrapper), METH_VARARGS | METH_KEYWORDS,
     "TextureArray2D.load_layer(self, int layer, path)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef texture_array_properties[] = {
    {"layers", get_layers, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --------------------------------------------------------------------------------------------- module

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "texture",
                          "GL textures: 2-D textures, texture arrays, their sampling parameters, samplers and units.",
                          -1, nullptr};

// The empty record at the end marks the end of the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_set_parameters, "set_parameters"),
    vorn::identifier(&str_resize, "resize"),
    vorn::identifier(&str_load_layer, "load_layer"),
    vorn::identifier(&str_uses_mipmaps, "uses_mipmaps"),
    vorn::identifier(&str_get_unit, "get_unit"),
    vorn::identifier(&str_set_texture, "set_texture"),
    vorn::identifier(&str_set_texture_sampler, "set_texture_sampler"),
    vorn::identifier(&str_set_sampler, "set_sampler"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    vorn::identifier(&str_internal_format, "internal_format"),
    vorn::identifier(&str_format, "format"),
    vorn::identifier(&str_type, "type"),
    vorn::identifier(&str_parameters, "parameters"),
    vorn::identifier(&str_path, "path"),
    vorn::identifier(&str_layers, "layers"),
    vorn::identifier(&str_layer, "layer"),
    vorn::identifier(&str_min_filter, "min_filter"),
    vorn::identifier(&str_mag_filter, "mag_filter"),
    vorn::identifier(&str_wrap_s, "wrap_s"),
    vorn::identifier(&str_wrap_t, "wrap_t"),
    vorn::identifier(&str_max_anisotropy, "max_anisotropy"),
    vorn::identifier(&str_unit, "unit"),
    vorn::identifier(&str_texture, "texture"),
    vorn::identifier(&str_sampler, "sampler"),
    vorn::identifier(&str_index, "index"),
    {},
};

int init_classes(Module& m) {
  // The three groups of classes are readied in order, and the first failure stops the rest and
  // returns -1.
  return ready_textures(m) < 0 || ready_parameters(m) < 0 || ready_units(m) < 0 ? -1 : 0;
}

// This record gives the module's dotted name, its strings, the class set-up and the body that
// create_presets supplies.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.texture",
    .source_path = "vorn\\opengl\\texture.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .body = create_presets,
};
Module module_state{module_definition};

}  // namespace

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_texture =
    "Texture()\n"
    "\n"
    "A GL texture: the base of Texture2D and TextureArray2D, with its sampling parameters. Takes no\n"
    "arguments.";
// This text, like the other two, is passed to ready and serves as the class documentation.
constexpr const char* doc_texture_2d =
    "Texture2D(width, height, internal_format, format, type, parameters)\n"
    "\n"
    "A GL 2-D texture with its sampling parameters; Texture2D.from_file(path, parameters) makes one from\n"
    "a PNG file, every mipmap level filled.\n"
    "\n"
    "width, height: its size in texels. internal_format: the GL format it stores (GL_RGBA8, ...).\n"
    "format, type: the GL format and type of the texel data it takes (GL_RGBA, GL_UNSIGNED_BYTE, ...).\n"
    "parameters: its TextureParameter2D (filters and wrapping).";
constexpr const char* doc_texture_array_2d =
    "TextureArray2D(width, height, layers, parameters)\n"
    "\n"
    "A GL 2-D texture array: layers of one size, each loaded from a PNG file (load_layer) or written by\n"
    "a SpriteAtlas or BitmapFont.\n"
    "\n"
    "width, height: the size of a layer in texels. layers: how many layers it holds.\n"
    "parameters: its TextureParameter2D (filters and wrapping).";

// The base class is readied first, because both subclasses pass &TextureClass::type as their base.
int ready_textures(Module& m) {
  TextureClass::table = &texture_table;
  // Python's allocation runs no C++ constructors, so the texture member is constructed in place
  // here and destroyed by destroy_native.
  TextureClass::construct_native = [](TextureObject* self) { std::construct_at(&self->texture); };
  TextureClass::destroy_native = [](TextureObject* self) { std::destroy_at(&self->texture); };
  if (vorn::ready<TextureClass>(m, "vorn.opengl.texture.Texture", "Texture", sizeof(TextureObject), texture_methods,
                                texture_properties, true, nullptr, doc_texture) < 0) {
    return m.fail(__LINE__);
  }
  // Setting the table and the initialise hook before ready means the class has both when it
  // becomes usable.
  Texture2DClass::table = &texture_2d_table;
  Texture2DClass::initialise = initialise_2d;
  if (vorn::ready<Texture2DClass>(m, "vorn.opengl.texture.Texture2D", "Texture2D", sizeof(Texture2DObject),
                                  texture_2d_methods, nullptr, true, &TextureClass::type, doc_texture_2d) < 0) {
    return m.fail(__LINE__);
  }
  TextureArray2DClass::table = &texture_array_table;
  TextureArray2DClass::initialise = initialise_array;
  if (vorn::ready<TextureArray2DClass>(m, "vorn.opengl.texture.TextureArray2D", "TextureArray2D",
                                       sizeof(TextureArray2DObject), texture_array_methods, texture_array_properties,
                                       true, &TextureClass::type, doc_texture_array_2d) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

}  // namespace vorn::opengl::texture_module

// Python finds this entry point by the module's last name, texture, and it hands back what
// module_state.load returns.
PyMODINIT_FUNC PyInit_texture() { return vorn::opengl::texture_module::module_state.load(); }
