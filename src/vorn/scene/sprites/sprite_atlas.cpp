// vorn.scene.sprites.sprite_atlas: Sprite, one image's place in an atlas, and SpriteAtlas, which packs RGBA
// images (PNG files or raw pixels) into the layers of one mipmapped texture array.
#include "vorn/scene/sprites/sprite_atlas.hpp"

#include <GL/glew.h>

#include <memory>

#include "tensik/vector.hpp"
#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/png_image.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/sprites/atlas_packing.hpp"
#include "vorn/scene/sprites/image_padding.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::Operation;
using vorn::scene::AtlasPacking;
using vorn::scene::AtlasPlace;
using vorn::scene::SpriteAtlasObject;
using vorn::scene::SpriteAtlasTable;
using vorn::scene::SpriteObject;

using SpriteClass = vorn::ExtensionClass<SpriteObject, &SpriteObject::sprite_bounds_min,
                                         &SpriteObject::sprite_bounds_max, &SpriteObject::texture_bounds_min,
                                         &SpriteObject::texture_bounds_max>;
using SpriteAtlasClass =
    vorn::ExtensionClass<SpriteAtlasObject, &SpriteAtlasObject::texture, &SpriteAtlasObject::sprites>;

// Interned names, set from `strings` when the module loads; they serve as keyword names in
// argument parsing and as the attribute names the Operations look up.
PyObject *str_add_image, *str_add_pixels, *str_sprite, *str_name, *str_path, *str_width, *str_height, *str_rgba;
PyObject *str_sprite_bounds_min, *str_sprite_bounds_max, *str_texture_bounds_min, *str_texture_bounds_max;
PyObject* str_layer;

// Classes from other modules, filled by import_classes through the catalogue bindings; every
// constructor and type check below relies on them being set first.
PyTypeObject* vector2f_type;
PyTypeObject* texture_array_type;
PyTypeObject* texture_parameter_type;

// Each image takes an aligned cell, its size and at least 4 texels more, filled with its colours: the texels of
// the mipmap levels that the billboard pass reads of it hold none of its neighbours', and the distance reads
// just past its edges find transparent texels (atlas_cell_alignment).
constexpr std::int32_t cell_margin = 4;

// ------------------------------------------------------------------------------------------------ Sprite

constexpr const char* sprite_construct = "vorn.scene.sprites.sprite_atlas.Sprite.__cinit__";

// Sprite(sprite_bounds_min=None, sprite_bounds_max=None, texture_bounds_min=None, texture_bounds_max=None,
// layer=0): the bounds are Vector2f or None.
int initialise_sprite(SpriteObject* self, PyObject* args, PyObject* kwargs) {
  // Bounds come first and layer last: the four bounds default to None, while layer stays null when
  // not given, so to_int32 only runs on a value that was passed and the default 0 stands
  // otherwise.
  PyObject* names[] = {str_sprite_bounds_min, str_sprite_bounds_max, str_texture_bounds_min, str_texture_bounds_max,
                       str_layer};
  PyObject* values[5] = {Py_None, Py_None, Py_None, Py_None, nullptr};
  // Names for the type-check messages of the four bounds only; layer is checked by its integer
  // conversion instead.
  const char* argument_names[] = {"sprite_bounds_min", "sprite_bounds_max", "texture_bounds_min",
                                  "texture_bounds_max"};
  std::int32_t layer = 0;
  // None of the five arguments is required; up to five may be given, by position or keyword.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 0, 5, values) < 0 ||
      (values[4] && vorn::to_int32(values[4], layer) < 0)) {
    VORN_TRACEBACK(sprite_construct);
    return -1;
  }
  // All four bounds are checked before any slot is written, so a refused argument leaves the
  // sprite's slots as they were.
  for (int i = 0; i < 4; ++i) {
    if (vorn::check_argument_type(values[i], vector2f_type, argument_names[i], true) < 0) {
      VORN_TRACEBACK(sprite_construct);
      return -1;
    }
  }
  // The slots are assigned only after every check has passed.
  vorn::assign_slot(self->sprite_bounds_min, values[0]);
  vorn::assign_slot(self->sprite_bounds_max, values[1]);
  vorn::assign_slot(self->texture_bounds_min, values[2]);
  vorn::assign_slot(self->texture_bounds_max, values[3]);
  self->layer = layer;
  return 0;
}

// One getter for each member, chosen at compile time by the pointer-to-member; the member is
// converted to a new Python object on every read.
template <auto Member>
PyObject* get_sprite_member(PyObject* self, void*) {
  return vorn::to_python(SpriteClass::cast(self)->*Member);
}

// Uses the object's own type name, so a subclass's repr shows the subclass; PyType_GetName gives a
// new reference or null with an error.
PyObject* sprite_repr(PyObject* object) {
  auto* self = SpriteClass::cast(object);
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
  if (!name) return nullptr;
  return PyUnicode_FromFormat("%U(sprite_bounds_min=%R, sprite_bounds_max=%R, texture_bounds_min=%R, "
                              "texture_bounds_max=%R, layer=%d)",
                              name.get(), self->sprite_bounds_min, self->sprite_bounds_max,
                              self->texture_bounds_min, self->texture_bounds_max, self->layer);
}

// The sprite exposes no methods of its own beyond refusing to be pickled.
PyMethodDef sprite_methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};
PyGetSetDef sprite_properties[] = {
    {"sprite_bounds_min", get_sprite_member<&SpriteObject::sprite_bounds_min>, nullptr,
     "Vector2f: bottom-left corner of the image in pixels at scale 1", nullptr},
    {"sprite_bounds_max", get_sprite_member<&SpriteObject::sprite_bounds_max>, nullptr,
     "Vector2f: top-right corner of the image in pixels at scale 1", nullptr},
    {"texture_bounds_min", get_sprite_member<&SpriteObject::texture_bounds_min>, nullptr,
     "Vector2f: texture coordinates at sprite_bounds_min", nullptr},
    {"texture_bounds_max", get_sprite_member<&SpriteObject::texture_bounds_max>, nullptr,
     "Vector2f: texture coordinates at sprite_bounds_max", nullptr},
    {"layer", get_sprite_member<&SpriteObject::layer>, nullptr, "the texture-array layer holding the image",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A new Vector2f made by calling its class with two floats: a new reference, or null with the
// constructor's error pending.
PyObject* new_vector2f(double x, double y) {
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(vector2f_type), "dd", x, y);
}

// The Sprite of a w x h image placed at `place` in layers of `width` x `height` texels.
PyObject* make_sprite(const AtlasPlace& place, std::int32_t w, std::int32_t h, std::int32_t width,
                      std::int32_t height) {
  // E.g. place (100, 0) for a 50 x 64 image in 512 x 512 layers: u0 = 0.195, u1 = 0.293, v_top =
  // 0, v_bottom = 0.125, so texture_bounds_min is (0.195, 0.125), pairing with sprite_bounds_min
  // (0, 0) at the image's bottom-left.
  const double u0 = static_cast<double>(place.x) / width, u1 = static_cast<double>(place.x + w) / width;
  const double v_top = static_cast<double>(place.y) / height, v_bottom = static_cast<double>(place.y + h) / height;
  // The image's first row lies at t = v_top and shows at the top: the texture y runs against the pixel y.
  Ref bounds[] = {Ref::steal(new_vector2f(0.0, 0.0)), Ref::steal(new_vector2f(w, h)),
                  Ref::steal(new_vector2f(u0, v_bottom)), Ref::steal(new_vector2f(u1, v_top))};
  // All four vectors are made first; if any failed, its error is pending and the Refs drop the
  // others.
  for (const Ref& bound : bounds) {
    if (!bound) return nullptr;
  }
  // The four bounds go in by position; the layer is written into the native object afterwards,
  // over the constructor's default of 0.
  Ref sprite = Ref::steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&SpriteClass::type),
                                                       bounds[0].get(), bounds[1].get(), bounds[2].get(),
                                                       bounds[3].get(), nullptr));
  if (!sprite) return nullptr;
  SpriteClass::cast(sprite.get())->layer = place.layer;
  return sprite.release();
}

// --------------------------------------------------------------------------------------------- SpriteAtlas

PyObject* add_image_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
// The Operations tie each method's interned name to its wrapper and trace label; overridden uses
// them to find a Python override, while fail and traced add the label to tracebacks.
PyObject* add_pixels_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* sprite_wrapper(PyObject* self, PyObject* name);
const Operation op_add_image{&str_add_image, vorn::opengl::wrapper_address(add_image_wrapper),
                             "vorn.scene.sprites.sprite_atlas.SpriteAtlas.add_image"};
const Operation op_add_pixels{&str_add_pixels, vorn::opengl::wrapper_address(add_pixels_wrapper),
                              "vorn.scene.sprites.sprite_atlas.SpriteAtlas.add_pixels"};
const Operation op_sprite{&str_sprite, vorn::opengl::wrapper_address(sprite_wrapper),
                          "vorn.scene.sprites.sprite_atlas.SpriteAtlas.sprite"};
// The constructor's Operation has no name or wrapper: it is only used to label failures of
// __cinit__.
const Operation op_construct{nullptr, nullptr, "vorn.scene.sprites.sprite_atlas.SpriteAtlas.__cinit__"};

using vorn::opengl::fail;
using vorn::opengl::overridden;
using vorn::opengl::traced;

// Only str names are accepted, subclasses included; anything else raises a TypeError with the
// received type name.
int check_name(PyObject* name) {
  if (PyUnicode_Check(name)) return 0;
  PyErr_Format(PyExc_TypeError, "Argument 'name' has incorrect type (expected str, got %.200s)",
               Py_TYPE(name)->tp_name);
  return -1;
}

// Always -1, so it can end a condition that refuses the add.
int refuse_taken_name(PyObject* name) {
  PyErr_Format(PyExc_ValueError, "SpriteAtlas: a sprite named %R exists already", name);
  return -1;
}

// -1 with an error unless an image called `label` (for the messages) can be added under `name`.
int check_new_image(SpriteAtlasObject* self, PyObject* name, PyObject* label, std::int32_t w, std::int32_t h) {
  // A cleared atlas is one whose sprites slot is no longer a dict or whose packing was freed; both
  // are checked before the name is looked up.
  if (!PyDict_Check(self->sprites) || !self->packing) {
    PyErr_SetString(PyExc_TypeError, "SpriteAtlas: the atlas was cleared");
    return -1;
  }
  // PyDict_Contains hashes the name, which can fail or run Python code: -1 passes its error on, 1
  // refuses the name as taken.
  const int taken = PyDict_Contains(self->sprites, name);
  if (taken) return taken > 0 ? refuse_taken_name(name) : -1;
  // Zero or negative sizes are refused before the size limit is checked, so an empty image never
  // reaches the packing.
  if (w <= 0 || h <= 0) {
    PyErr_Format(PyExc_ValueError, "SpriteAtlas: image %R of %d x %d pixels has no pixels", label, w, h);
    return -1;
  }
  // The limit is the layer size alone; an image as large as a layer is accepted here.
  if (w > self->width || h > self->height) {
    PyErr_Format(PyExc_ValueError, "SpriteAtlas: image %R of %d x %d pixels is larger than the atlas layers of %d x %d",
                 label, w, h, self->width, self->height);
    return -1;
  }
  return 0;
}

// Gives a MemoryError without a message (an allocation that failed) the image's name and size.
void name_memory_refusal(const char* owner, const char* kind, PyObject* label, std::int32_t w, std::int32_t h) {
  // Any other pending error, such as a ValueError from a refused name, is left untouched.
  if (!PyErr_ExceptionMatches(PyExc_MemoryError)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalising makes the value an exception instance, so its args can be read even when the error
  // was raised as a bare type.
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref kept_type = Ref::steal(type), kept_value = Ref::steal(value), kept_traceback = Ref::steal(traceback);
  const Ref arguments = Ref::steal(PyObject_GetAttrString(kept_value.get(), "args"));
  // A MemoryError with empty args, or one whose args cannot be read, is replaced by a message
  // naming the image and its size.
  if (!arguments || (PyTuple_Check(arguments.get()) && PyTuple_GET_SIZE(arguments.get()) == 0)) {
    PyErr_Clear();
    PyErr_Format(PyExc_MemoryError, "%s: out of memory while adding %s %R of %d x %d pixels; the atlas keeps what it held",
                 owner, kind, label, w, h);
    return;
  }
  // A MemoryError that already has a message keeps it, along with its original traceback.
  PyErr_Restore(kept_type.release(), kept_value.release(), kept_traceback.release());
}

// Takes `name` out of the atlas's sprites while it still files `sprite`, the pending error kept.
void unfile(SpriteAtlasObject* self, PyObject* name, PyObject* sprite) {
  // The guard keeps the caller's pending error across the dictionary calls below, which need none
  // pending.
  vorn::KeptError kept;
  if (!PyDict_Check(self->sprites)) return;
  PyObject* filed = PyDict_GetItemWithError(self->sprites, name);
  // The name is removed only while it still maps to this very sprite, so an entry that other
  // Python code put under the same name survives; a failed removal is reported as unraisable
  // rather than replacing the kept error.
  if (filed == sprite && PyDict_DelItem(self->sprites, name) < 0) PyErr_WriteUnraisable(name);
}

// Packs checked RGBA pixels under `name`: the new Sprite, or null with the atlas as it was. `owner`, `kind` and
// `label` name the image in refusals.
PyObject* add_checked(SpriteAtlasObject* self, PyObject* name, std::int32_t w, std::int32_t h,
                      const unsigned char* rgba, const char* owner, const char* kind, PyObject* label) {
  // begin reserves room for the image in the packing (and presumably the layer); pad_image then
  // builds the texels of its whole cell. A failure in either gets its MemoryError named.
  vorn::scene::AtlasAdd add;
  vorn::scene::PaddedImage padded;
  if (add.begin(*self->packing, self->texture, texture_array_type, w, h, "SpriteAtlas", kind, label) < 0 ||
      vorn::scene::pad_image(add.room(), rgba, padded) < 0) {
    name_memory_refusal(owner, kind, label, w, h);
    return nullptr;
  }
  // Making the sprite and hashing the name run Python code, which may add to this atlas too: that add lands
  // beside this one, and one under the same name keeps it.
  Ref sprite = Ref::steal(make_sprite(add.room().place, w, h, self->width, self->height));
  // SetDefault returns the sprite already filed under the name when Python code added one in the
  // meantime; that entry is kept and this add is refused. The result is borrowed.
  PyObject* filed = sprite ? PyDict_SetDefault(self->sprites, name, sprite.get()) : nullptr;
  // The sprite is filed before the texels are committed, so a later commit failure has to undo it
  // through unfile.
  if (!filed || (filed != sprite.get() && refuse_taken_name(name) < 0)) {
    name_memory_refusal(owner, kind, label, w, h);
    return nullptr;
  }
  // The texels and their levels, written whole or not at all; a refused image leaves no sprite behind.
  if (add.commit(padded.region, padded.rgba, true, owner, kind, label) < 0) {
    // On failure the pending error is the commit's, and unfile keeps it while removing the sprite.
    unfile(self, name, sprite.get());
    return nullptr;
  }
  return sprite.release();
}

// A Python subclass's override of add_image runs instead unless skip_override is set, as it is
// when the call comes through the wrapper.
PyObject* add_image(SpriteAtlasObject* self, PyObject* name, PyObject* path, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_add_image, skip_override, self, result, name, path)) return traced(op_add_image, result);
  if (check_name(name) < 0 || !vorn::require_gl()) return fail(op_add_image);
  // The image is checked from the file's header, before its pixels are decoded (which runs no Python code).
  const auto fits = [&](std::int32_t w, std::int32_t h) { return check_new_image(self, name, path, w, h); };
  vorn::opengl::PngImage image;
  // The GL texture size limit is passed as the largest side read_png accepts.
  if (vorn::opengl::read_png(path, vorn::gl::integer(GL_MAX_TEXTURE_SIZE), image, fits) < 0) {
    return fail(op_add_image);
  }
  return traced(op_add_image, add_checked(self, name, image.width, image.height, image.rgba.get(),
                                          "SpriteAtlas.add_image", "PNG image", path));
}

// The bytes of an object with the buffer interface, held for the scope, in the order its C layout gives them:
// its own memory when that is one C-ordered block, else (a sliced, transposed or Fortran-ordered NumPy array)
// a copy made in that order, the bytes the same object made C-contiguous holds.
class PixelBytes {
 public:
  // Holds nothing until take succeeds; the view is released only when held_ is set.
  PixelBytes() = default;
  PixelBytes(const PixelBytes&) = delete;
  PixelBytes& operator=(const PixelBytes&) = delete;
  ~PixelBytes() {
    if (held_) PyBuffer_Release(&view_);
  }

  // 0, or -1 with the exporter's refusal pending. A simple view is asked first, so an object that gives
  // one is read as before; only when it refuses is a strided view asked, and its refusal, if it refuses
  // that too, is the first one.
  int take(PyObject* source) {
    // The comma expression marks the view as held and returns 0.
    if (PyObject_GetBuffer(source, &view_, PyBUF_SIMPLE) == 0) return held_ = true, 0;
    PyObject *type, *value, *traceback;
    // The first refusal is set aside: if the strided request fails too, its error is cleared and
    // the first restored; if it succeeds, the first refusal's references are dropped.
    PyErr_Fetch(&type, &value, &traceback);
    if (PyObject_GetBuffer(source, &view_, PyBUF_FULL_RO) < 0) {
      PyErr_Clear();
      PyErr_Restore(type, value, traceback);
      return -1;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    held_ = true;
    return 0;
  }

  // The total byte count of the view, which for a strided view is still the item count times the
  // item size.
  Py_ssize_t length() const { return view_.len; }

  // The bytes in C order: null with MemoryError pending when the copy finds no memory.
  const unsigned char* c_ordered() {
    // A C-contiguous view is read in place, with no copy.
    if (PyBuffer_IsContiguous(&view_, 'C')) return static_cast<const unsigned char*>(view_.buf);
    // The copy is left uninitialised because PyBuffer_ToContiguous fills all len bytes; a failed
    // allocation becomes a pending MemoryError through allocate_or_raise.
    if (vorn::allocate_or_raise([&] { copy_ = std::make_unique_for_overwrite<unsigned char[]>(view_.len); }) < 0 ||
        PyBuffer_ToContiguous(copy_.get(), &view_, view_.len, 'C') < 0) {
      return nullptr;
    }
    return copy_.get();
  }

 private:
  // Zeroed so the members are in a known state before any request.
  Py_buffer view_{};
  bool held_ = false;
  std::unique_ptr<unsigned char[]> copy_;
};

// Checks run cheapest first: the name and size, then the buffer, its length, the GL context, and
// last the possible copy into C order.
PyObject* add_pixels(SpriteAtlasObject* self, PyObject* name, std::int32_t width, std::int32_t height, PyObject* rgba,
                     int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_add_pixels, skip_override, self, result, name, width, height, rgba)) {
    return traced(op_add_pixels, result);
  }
  // The name labels the image in the messages, since raw pixels have no path.
  if (check_name(name) < 0 || check_new_image(self, name, name, width, height) < 0) return fail(op_add_pixels);
  PixelBytes pixels;
  if (pixels.take(rgba) < 0) return fail(op_add_pixels);
  // Computed in 64 bits so the product cannot overflow int: a 16 x 8 image needs 4 x 16 x 8 = 512
  // bytes.
  const long long expected = 4LL * width * height;
  if (pixels.length() != expected) {
    PyErr_Format(PyExc_ValueError, "SpriteAtlas: image %R of %d x %d pixels needs %lld bytes of RGBA, got %zd", name,
                 width, height, expected, pixels.length());
    return fail(op_add_pixels);
  }
  if (!vorn::require_gl()) return fail(op_add_pixels);
  // rows stays valid while pixels is alive, which covers the add_checked call below.
  const unsigned char* rows = pixels.c_ordered();
  if (!rows) {
    name_memory_refusal("SpriteAtlas.add_pixels", "image", name, width, height);
    return fail(op_add_pixels);
  }
  return traced(op_add_pixels, add_checked(self, name, width, height, rows, "SpriteAtlas.add_pixels", "image", name));
}

// Also open to an override from Python, like the two add methods.
PyObject* sprite(SpriteAtlasObject* self, PyObject* name, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_sprite, skip_override, self, result, name)) return traced(op_sprite, result);
  if (!PyDict_Check(self->sprites)) {
    PyErr_SetString(PyExc_TypeError, "SpriteAtlas: the atlas was cleared");
    return fail(op_sprite);
  }
  // A hashing failure leaves its own error pending, which is passed on instead of a KeyError.
  PyObject* found = PyDict_GetItemWithError(self->sprites, name);
  if (found) return Py_NewRef(found);
  if (!PyErr_Occurred()) {
    // The name is wrapped in a 1-tuple so that a tuple key shows as the one argument of the
    // KeyError rather than being taken as its argument list.
    Ref key = Ref::steal(PyTuple_Pack(1, name));
    if (key) PyErr_SetObject(PyExc_KeyError, key.get());
  }
  return fail(op_sprite);
}

// The native entry points the class table exposes, which call the methods directly with
// skip_override given by the caller.
const SpriteAtlasTable sprite_atlas_table{add_image, add_pixels, sprite};

// Both arguments are required; the wrapper then calls add_image with overrides skipped, since it
// was itself reached as the method.
PyObject* add_image_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_path};
  PyObject* values[2];
  if (vorn::parse_arguments("add_image", args, kwargs, names, 2, values) < 0) return fail(op_add_image);
  return traced(op_add_image, add_image(SpriteAtlasClass::cast(self), values[0], values[1], 1));
}

// Width and height must fit in int32; a failed conversion fails the call before add_pixels runs.
PyObject* add_pixels_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_width, str_height, str_rgba};
  PyObject* values[4];
  std::int32_t width, height;
  if (vorn::parse_arguments("add_pixels", args, kwargs, names, 4, values) < 0 ||
      vorn::to_int32(values[1], width) < 0 || vorn::to_int32(values[2], height) < 0) {
    return fail(op_add_pixels);
  }
  return traced(op_add_pixels, add_pixels(SpriteAtlasClass::cast(self), values[0], width, height, values[3], 1));
}

// The name is passed as given; sprite itself raises for a missing name.
PyObject* sprite_wrapper(PyObject* self, PyObject* name) {
  return traced(op_sprite, sprite(SpriteAtlasClass::cast(self), name, 1));
}

// SpriteAtlas(width=512, height=512).
int initialise_atlas(SpriteAtlasObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_width, str_height};
  PyObject* values[2] = {nullptr, nullptr};
  // The layer size defaults to 512 x 512 when width or height is not given.
  std::int32_t width = 512, height = 512;
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 0, 2, values) < 0 ||
      (values[0] && vorn::to_int32(values[0], width) < 0) || (values[1] && vorn::to_int32(values[1], height) < 0) ||
      !vorn::require_gl()) {
    fail(op_construct);
    return -1;
  }
  // Zero or negative sizes are refused before any allocation or GL object is made.
  if (width <= 0 || height <= 0) {
    PyErr_Format(PyExc_ValueError, "SpriteAtlas: layers of %d x %d texels hold nothing", width, height);
    fail(op_construct);
    return -1;
  }
  // The dict, packing and texture are all built before any slot is written, so a failure leaves
  // the object's existing state in place.
  Ref sprites = Ref::steal(PyDict_New());
  if (!sprites) {
    fail(op_construct);
    return -1;
  }
  std::unique_ptr<AtlasPacking> packing;
  // The packing is built under allocate_or_raise, which turns std::bad_alloc into a MemoryError;
  // its cells take the cell_margin described above.
  if (vorn::allocate_or_raise([&] {
        packing = std::make_unique<AtlasPacking>(width, height, 0, std::array<unsigned char, 4>{0, 0, 0, 0}, true,
                                                 cell_margin);
      }) < 0) {
    fail(op_construct);
    return -1;
  }
  // The texture array is created from the packing's layer size and fill colour.
  Ref texture = Ref::steal(vorn::scene::create_atlas_texture(*packing, texture_array_type, texture_parameter_type));
  if (!texture) {
    fail(op_construct);
    return -1;
  }
  vorn::assign_slot(self->texture, texture.get());
  vorn::assign_slot(self->sprites, sprites.get());
  self->width = width;
  self->height = height;
  // The object now owns the packing; destroy_native frees it.
  self->packing = packing.release();
  return 0;
}

// Read-only getters for the texture, the sprites dict and the layer size, each giving a new Python
// object.
template <auto Member>
PyObject* get_atlas_member(PyObject* self, void*) {
  return vorn::to_python(SpriteAtlasClass::cast(self)->*Member);
}

// add_image and add_pixels take keywords; sprite takes its one argument directly.
PyMethodDef atlas_methods[] = {
    {"add_image", vorn::method(add_image_wrapper), METH_VARARGS | METH_KEYWORDS,
     "SpriteAtlas.add_image(self, str name, path)"},
    {"add_pixels", vorn::method(add_pixels_wrapper), METH_VARARGS | METH_KEYWORDS,
     "SpriteAtlas.add_pixels(self, str name, int width, int height, rgba)"},
    {"sprite", sprite_wrapper, METH_O, "SpriteAtlas.sprite(self, str name)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// The sprites dict is not exposed; sprite(name) is the only way to read it.
PyGetSetDef atlas_properties[] = {
    {"texture", get_atlas_member<&SpriteAtlasObject::texture>, nullptr,
     "TextureArray2D holding every layer (a new array when a layer is opened that it lacks)", nullptr},
    {"width", get_atlas_member<&SpriteAtlasObject::width>, nullptr, "layer width, texels", nullptr},
    {"height", get_atlas_member<&SpriteAtlasObject::height>, nullptr, "layer height, texels", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------------ module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_sprite =
    "Sprite(sprite_bounds_min=None, sprite_bounds_max=None, texture_bounds_min=None, texture_bounds_max=None, "
    "layer=0)\n"
    "\n"
    "Where an image lies: its size in pixels (sprite_bounds_min, sprite_bounds_max) and its place in a\n"
    "texture array (texture_bounds_min, texture_bounds_max, in texture coordinates, and layer). A\n"
    "SpriteAtlas gives one per image; BillboardPass.add_sprite draws it.\n"
    "\n"
    "sprite_bounds_min, sprite_bounds_max: the image's corners in pixels (Vector2f, or None).\n"
    "texture_bounds_min, texture_bounds_max: its corners in the texture (Vector2f, or None).\n"
    "layer: the texture array's layer that holds it.";
// The constructor's docstring, with its signature first, as for Sprite.
constexpr const char* doc_sprite_atlas =
    "SpriteAtlas(width=512, height=512)\n"
    "\n"
    "Images packed into the layers of one texture array (texture), with their mipmaps: add_image(name,\n"
    "path) takes a PNG file, add_pixels(name, width, height, rgba) RGBA bytes, rows from the top, from\n"
    "any object with the buffer interface; each gives the Sprite, which sprite(name) gives again. A layer\n"
    "that is full opens the next.\n"
    "\n"
    "width, height: the size of a layer in texels.";

// The hooks and the repr are set before ready so that the type is complete when it is created.
int init_classes(Module& m) {
  SpriteClass::initialise = initialise_sprite;
  SpriteClass::type.tp_repr = sprite_repr;
  if (vorn::ready<SpriteClass>(m, "vorn.scene.sprites.sprite_atlas.Sprite", "Sprite", sizeof(SpriteObject),
                               sprite_methods, sprite_properties, true, nullptr, doc_sprite) < 0) {
    return m.fail(__LINE__);
  }
  SpriteAtlasClass::table = &sprite_atlas_table;
  SpriteAtlasClass::initialise = initialise_atlas;
  // A new object starts with no packing, so a failed or skipped __cinit__ leaves it cleared, which
  // check_new_image refuses, and nothing is freed on destruction.
  SpriteAtlasClass::construct_native = [](SpriteAtlasObject* self) { self->packing = nullptr; };
  // The pointer is nulled as it is freed, so a second destroy frees nothing.
  SpriteAtlasClass::destroy_native = [](SpriteAtlasObject* self) { delete std::exchange(self->packing, nullptr); };
  if (vorn::ready<SpriteAtlasClass>(m, "vorn.scene.sprites.sprite_atlas.SpriteAtlas", "SpriteAtlas",
                                    sizeof(SpriteAtlasObject), atlas_methods, atlas_properties, true, nullptr,
                                    doc_sprite_atlas) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Fills the class pointers; any class that cannot be imported fails the module's load.
int import_classes(Module& m) {
  namespace c = vorn::opengl::catalogue;
  const vorn::ClassBinding bindings[] = {
      c::vector2f.keep(&vector2f_type), c::texture_array_2d.keep(&texture_array_type),
      c::texture_parameter_2d.keep(&texture_parameter_type),
  };
  return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
}

// m_size is -1: the module keeps its state in globals and supports no sub-interpreters.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "sprite_atlas",
                          "Images packed into the layers of one texture array, each a Sprite.",
                          -1, nullptr};

// The empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_add_image, "add_image"),
    vorn::identifier(&str_add_pixels, "add_pixels"),
    vorn::identifier(&str_sprite, "sprite"),
    vorn::identifier(&str_name, "name"),
    vorn::identifier(&str_path, "path"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    vorn::identifier(&str_rgba, "rgba"),
    vorn::identifier(&str_sprite_bounds_min, "sprite_bounds_min"),
    vorn::identifier(&str_sprite_bounds_max, "sprite_bounds_max"),
    vorn::identifier(&str_texture_bounds_min, "texture_bounds_min"),
    vorn::identifier(&str_texture_bounds_max, "texture_bounds_max"),
    vorn::identifier(&str_layer, "layer"),
    {},
};

// Ties the module's name, strings and class hooks together for module_state to load.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.sprites.sprite_atlas",
    .source_path = "vorn\\scene\\sprites\\sprite_atlas.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

// The import entry point: loading interns the strings, imports the classes and readies the Sprite
// and SpriteAtlas types.
PyMODINIT_FUNC PyInit_sprite_atlas() { return module_state.load(); }
