// vorn.opengl.texture: TextureParameter2D, the filtering and wrapping of a texture, and _TextureParameters2D,
// the class of the module attribute TextureParameters2D that holds the presets.
#include <algorithm>
#include <iterator>

#include "vorn/opengl/texture_module.hpp"

namespace vorn::opengl::texture_module {

namespace {

// The six minification filters GL accepts. The last four read mipmaps, and uses_mipmaps relies on
// that by excluding only GL_NEAREST and GL_LINEAR.
constexpr GLenum min_filters[] = {GL_NEAREST,
                                  GL_LINEAR,
                                  GL_NEAREST_MIPMAP_NEAREST,
                                  GL_LINEAR_MIPMAP_NEAREST,
                                  GL_NEAREST_MIPMAP_LINEAR,
                                  GL_LINEAR_MIPMAP_LINEAR};
// GL_CLAMP is not listed here, yet it still passes: check_sampling maps it to GL_CLAMP_TO_EDGE
// before looking anything up.
constexpr GLenum wrap_modes[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT,
                                 GL_MIRROR_CLAMP_TO_EDGE};

// A linear search of a small array. On a miss it sets ValueError naming the owner and the kind of
// value, with the value in hex. For example, owner TextureParameter2D and value 5 checked as a
// wrap mode give "TextureParameter2D: 0x0005 is not a GL wrap mode". Returns 0 or -1.
template <std::size_t N>
int check_one_of(const char* owner, const char* what, GLenum value, const GLenum (&allowed)[N]) {
  if (std::find(std::begin(allowed), std::end(allowed), value) != std::end(allowed)) return 0;
  PyErr_Format(PyExc_ValueError, "%s: 0x%04x is not a GL %s", owner, value, what);
  return -1;
}

// GL_CLAMP is an error on current GL; its nearest meaning there is clamping to the edge.
GLenum modern_wrap(GLenum wrap) { return wrap == GL_CLAMP ? GL_CLAMP_TO_EDGE : wrap; }

}  // namespace

// The wraps are rewritten in place before checking, so callers store the normalised values. The
// checks run min, mag, wrap_s, wrap_t, and || stops at the first failure, so exactly one
// ValueError is pending on -1. The wraps stay rewritten even when a later check fails.
int check_sampling(const char* owner, GLenum& min_filter, GLenum& mag_filter, GLenum& wrap_s, GLenum& wrap_t) {
  wrap_s = modern_wrap(wrap_s);
  wrap_t = modern_wrap(wrap_t);
  // Only the two non-mipmap filters are valid for magnification.
  const GLenum mag_filters[] = {GL_NEAREST, GL_LINEAR};
  return check_one_of(owner, "minification filter", min_filter, min_filters) < 0 ||
                 check_one_of(owner, "magnification filter", mag_filter, mag_filters) < 0 ||
                 check_one_of(owner, "wrap mode", wrap_s, wrap_modes) < 0 ||
                 check_one_of(owner, "wrap mode", wrap_t, wrap_modes) < 0
             ? -1
             : 0;
}

namespace {

// ----------------------------------------------------------------------------------- TextureParameter2D

PyObject* uses_mipmaps_wrapper(PyObject* self, PyObject*);
// Handed to overridden_plain for the override check; the qualified name labels the operation in
// traces and errors.
const Operation op_uses_mipmaps{&str_uses_mipmaps, wrapper_address(uses_mipmaps_wrapper),
                                "vorn.opengl.texture.TextureParameter2D.uses_mipmaps"};
// Has no name and no wrapper; this file uses it only for fail() reports from construction.
const Operation op_construct{nullptr, nullptr, "vorn.opengl.texture.TextureParameter2D.__cinit__"};

// For example, GL_LINEAR_MIPMAP_LINEAR gives true and GL_NEAREST gives false. The two-value test
// is exact only because check_sampling limits min_filter to the six entries of min_filters. When
// an override answers, its result is returned instead.
bool uses_mipmaps(TextureParameter2DObject* self, int skip_override) {
  bool result = false;
  if (overridden_plain(op_uses_mipmaps, skip_override, self, result)) return result;
  return self->min_filter != GL_NEAREST && self->min_filter != GL_LINEAR;
}

// Passes skip_override 1 because the Python call has already arrived at the built-in method.
PyObject* uses_mipmaps_wrapper(PyObject* self, PyObject*) {
  return PyBool_FromLong(uses_mipmaps(TextureParameter2DClass::cast(self), 1));
}

// Installed as the class table by ready_parameters, so C callers reach uses_mipmaps with override
// dispatch.
const TextureParameter2DTable parameter_table{uses_mipmaps};

int initialise_parameter(TextureParameter2DObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_min_filter, str_mag_filter, str_wrap_s, str_wrap_t};
  PyObject* values[4];
  GLenum settings[4];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 4, values) < 0) {
    fail(op_construct);
    return -1;
  }
  // Each value must fit an unsigned 32-bit GLenum. The first failed conversion keeps its error,
  // which is reported under __cinit__.
  for (int i = 0; i < 4; ++i) {
    if (vorn::to_uint32(values[i], "GLenum", settings[i]) < 0) {
      fail(op_construct);
      return -1;
    }
  }
  // Runs only after all four values converted, so a wrong type is reported before a bad enum
  // value.
  if (check_sampling("TextureParameter2D", settings[0], settings[1], settings[2], settings[3]) < 0) {
    fail(op_construct);
    return -1;
  }
  // The fields are written only after every check and hold the normalised values, so GL_CLAMP
  // reads back as GL_CLAMP_TO_EDGE.
  self->min_filter = settings[0], self->mag_filter = settings[1];
  self->wrap_s = settings[2], self->wrap_t = settings[3];
  return 0;
}

// One getter per member, instantiated in parameter_properties, returning unsigned Python ints. No
// setters are given, so the settings cannot change after construction.
template <GLenum TextureParameter2DObject::*Member>
PyObject* get_setting(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(TextureParameter2DClass::cast(self)->*Member);
}

PyMethodDef parameter_methods[] = {
    {"uses_mipmaps", uses_mipmaps_wrapper, METH_NOARGS, "TextureParameter2D.uses_mipmaps(self) -> bool"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef parameter_properties[] = {
    {"min_filter", get_setting<&TextureParameter2DObject::min_filter>, nullptr, nullptr, nullptr},
    {"mag_filter", get_setting<&TextureParameter2DObject::mag_filter>, nullptr, nullptr, nullptr},
    {"wrap_s", get_setting<&TextureParameter2DObject::wrap_s>, nullptr, nullptr, nullptr},
    {"wrap_t", get_setting<&TextureParameter2DObject::wrap_t>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------- _TextureParameters2D

struct Preset {
  // The slot of TextureParameters2DObject that receives this preset.
  PyObject* TextureParameters2DObject::*member;
  const char* name;
  GLenum min_filter, mag_filter, wrap;
};
// One wrap value serves both s and t. get_preset<N> and preset_properties index this array by
// position, so reordering it changes which attribute returns which preset.
constexpr Preset presets[] = {
    {&TextureParameters2DObject::NEAREST_CLAMP, "NEAREST_CLAMP", GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE},
    {&TextureParameters2DObject::NEAREST_WRAP, "NEAREST_WRAP", GL_NEAREST, GL_NEAREST, GL_REPEAT},
    {&TextureParameters2DObject::LINEAR_CLAMP, "LINEAR_CLAMP", GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE},
    {&TextureParameters2DObject::LINEAR_WRAP, "LINEAR_WRAP", GL_LINEAR, GL_LINEAR, GL_REPEAT},
    {&TextureParameters2DObject::LINEAR_MIPMAP_CLAMP, "LINEAR_MIPMAP_CLAMP", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
     GL_CLAMP_TO_EDGE},
    {&TextureParameters2DObject::LINEAR_MIPMAP_WRAP, "LINEAR_MIPMAP_WRAP", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
     GL_REPEAT},
};

const Operation op_construct_presets{nullptr, nullptr, "vorn.opengl.texture._TextureParameters2D.__cinit__"};

// Takes no arguments of its own (any given are ignored); makes the presets.
int initialise_presets(TextureParameters2DObject* self, PyObject*, PyObject*) {
  // Each preset is built by calling the TextureParameter2D type, so it passes through
  // initialise_parameter and check_sampling like a user-made one.
  for (const Preset& preset : presets) {
    PyObject* parameter =
        PyObject_CallFunction(reinterpret_cast<PyObject*>(&TextureParameter2DClass::type), "IIII", preset.min_filter,
                              preset.mag_filter, preset.wrap, preset.wrap);
    if (!parameter) {
      fail(op_construct_presets);
      return -1;
    }
    // Py_SETREF stores the new reference and releases what the slot held. If a later preset fails,
    // the ones made earlier stay in their slots.
    Py_SETREF(self->*preset.member, parameter);
  }
  return 0;
}

// Returns a new reference to the stored preset, so every read of, say, LINEAR_WRAP yields the same
// object.
template <std::size_t Index>
PyObject* get_preset(PyObject* self, void*) {
  return Py_NewRef(TextureParameters2DClass::cast(self)->*presets[Index].member);
}

PyGetSetDef preset_properties[] = {
    {presets[0].name, get_preset<0>, nullptr, nullptr, nullptr},
    {presets[1].name, get_preset<1>, nullptr, nullptr, nullptr},
    {presets[2].name, get_preset<2>, nullptr, nullptr, nullptr},
    {presets[3].name, get_preset<3>, nullptr, nullptr, nullptr},
    {presets[4].name, get_preset<4>, nullptr, nullptr, nullptr},
    {presets[5].name, get_preset<5>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Keeps the six hand-written getter entries in step with the presets table.
static_assert(std::size(presets) == 6);

PyMethodDef preset_methods[] = {
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_texture_parameter_2d =
    "TextureParameter2D(min_filter, mag_filter, wrap_s, wrap_t)\n"
    "\n"
    "How a 2-D texture is sampled: its filters and its wrapping (uses_mipmaps tells whether the\n"
    "minification filter reads mipmaps).\n"
    "\n"
    "min_filter, mag_filter: the GL minification and magnification filters (GL_LINEAR, ...).\n"
    "wrap_s, wrap_t: the GL wrapping along s and t (GL_CLAMP_TO_EDGE, ...).";

// Each class gets its table and initialiser before vorn::ready. TextureParameter2D is readied
// first because the presets class builds its instances by calling that type.
int ready_parameters(Module& m) {
  TextureParameter2DClass::table = &parameter_table;
  TextureParameter2DClass::initialise = initialise_parameter;
  if (vorn::ready<TextureParameter2DClass>(m, "vorn.opengl.texture.TextureParameter2D", "TextureParameter2D",
                                           sizeof(TextureParameter2DObject), parameter_methods, parameter_properties,
                                           false, nullptr, doc_texture_parameter_2d) < 0) {
    return m.fail(__LINE__);
  }
  TextureParameters2DClass::initialise = initialise_presets;
  if (vorn::ready<TextureParameters2DClass>(m, "vorn.opengl.texture._TextureParameters2D", "_TextureParameters2D",
                                            sizeof(TextureParameters2DObject), preset_methods, preset_properties,
                                            true) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Must run after ready_parameters, since constructing _TextureParameters2D calls
// TextureParameter2D six times. One instance is made and exposed as the module attribute; any
// failure goes to m.fail.
int create_presets(Module& m) {
  Ref presets = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&TextureParameters2DClass::type)));
  if (!presets || m.set_attribute("TextureParameters2D", presets.get()) < 0) return m.fail(__LINE__);
  return 0;
}

}  // namespace vorn::opengl::texture_module
