// vorn.opengl.texture: TextureSampler (a GL sampler object), TextureUnit (one texture image unit, keeping the
// texture and sampler bound to it alive) and TextureUnits (all units of the context).
#include <cmath>
#include <memory>

#include "vorn/opengl/texture_module.hpp"

namespace vorn::opengl::texture_module {

// Reads the unit count from the current context on each call. For example, with a count of 32,
// units 0 to 31 pass and 32 raises "texture unit 32 is outside 0 to 31". GL must be loaded, so
// callers run require_gl first.
int check_unit(std::int32_t unit) {
  GLint count = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &count);
  if (unit >= 0 && unit < count) return 0;
  PyErr_Format(PyExc_ValueError, "texture unit %d is outside 0 to %d", unit, count - 1);
  return -1;
}

namespace {

// -1 with the argument's error unless it converts to a signed 32-bit unit number.
int unit_argument(PyObject* object, std::int32_t& unit) { return vorn::to_int32(object, unit); }

// ------------------------------------------------------------------------------------------ TextureSampler

PyObject* sampler_bind_wrapper(PyObject* self, PyObject* unit);
PyObject* sampler_unbind_wrapper(PyObject* self, PyObject* unit);
// Bind and unbind share bind_sampler and differ only in the operation used for override lookup and
// reports.
const Operation op_sampler_bind{&str_bind, wrapper_address(sampler_bind_wrapper),
                                "vorn.opengl.texture.TextureSampler.bind"};
const Operation op_sampler_unbind{&str_unbind, wrapper_address(sampler_unbind_wrapper),
                                  "vorn.opengl.texture.TextureSampler.unbind"};
const Operation op_sampler_construct{nullptr, nullptr, "vorn.opengl.texture.TextureSampler.__cinit__"};

// Binds `name` as the sampler of `unit`, unless a Python override of `op` runs instead.
PyObject* bind_sampler(const Operation& op, TextureSamplerObject* self, std::int32_t unit, int skip_override,
                       GLuint name) {
  PyObject* result = nullptr;
  // The override receives the unit number, and its result is returned as is, traced under the
  // operation.
  if (overridden(op, skip_override, self, result, unit)) return traced(op, result);
  // require_gl comes first because check_unit queries GL. Either failure returns null with its
  // error reported under op.
  if (!vorn::require_gl() || check_unit(unit) < 0) return fail(op);
  // Name 0 detaches whatever sampler the unit has, even one from another TextureSampler. The unit
  // then samples with its texture's own parameters.
  glBindSampler(static_cast<GLuint>(unit), name);
  Py_RETURN_NONE;
}

PyObject* sampler_bind(TextureSamplerObject* self, std::int32_t unit, int skip_override) {
  return bind_sampler(op_sampler_bind, self, unit, skip_override, self->sampler.get());
}
// Passes name 0 rather than this sampler's name.
PyObject* sampler_unbind(TextureSamplerObject* self, std::int32_t unit, int skip_override) {
  return bind_sampler(op_sampler_unbind, self, unit, skip_override, 0);
}

PyObject* sampler_bind_wrapper(PyObject* self, PyObject* unit_object) {
  std::int32_t unit;
  // A unit that does not convert to a signed 32-bit integer fails before the override check, so
  // overrides only see converted units.
  if (unit_argument(unit_object, unit) < 0) return fail(op_sampler_bind);
  return traced(op_sampler_bind, sampler_bind(TextureSamplerClass::cast(self), unit, 1));
}
PyObject* sampler_unbind_wrapper(PyObject* self, PyObject* unit_object) {
  std::int32_t unit;
  if (unit_argument(unit_object, unit) < 0) return fail(op_sampler_unbind);
  return traced(op_sampler_unbind, sampler_unbind(TextureSamplerClass::cast(self), unit, 1));
}

const TextureSamplerTable sampler_table{sampler_bind, sampler_unbind};

// Anisotropic filtering where the context offers it, cut to its range; 1 (off) for values below or NaN.
float apply_anisotropy(GLuint sampler, float wanted) {
  // Without either anisotropy extension nothing is set on the sampler, and 1 is returned for
  // max_anisotropy to report.
  if (!GLEW_ARB_texture_filter_anisotropic && !GLEW_EXT_texture_filter_anisotropic) return 1.0f;
  GLfloat limit = 1.0f;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &limit);
  // Clamps into [1, limit]. With a limit of 16, wanted 8 stays 8, 64 becomes 16, 0.5 becomes 1,
  // and NaN becomes 1.
  const float value = std::isnan(wanted) ? 1.0f : std::fmin(std::fmax(wanted, 1.0f), limit);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
  return value;
}

// Validation is one chain: parsing, four GLenum conversions, the float, check_sampling, then
// require_gl. ok stops at the first failure, so that failure's error is the one reported, and no
// GL sampler is created unless every step passed.
int initialise_sampler(TextureSamplerObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_min_filter, str_mag_filter, str_wrap_s, str_wrap_t, str_max_anisotropy};
  PyObject* values[5];
  GLenum settings[4];
  float anisotropy;
  bool ok = vorn::parse_arguments("__cinit__", args, kwargs, names, 5, values) == 0;
  for (int i = 0; ok && i < 4; ++i) ok = vorn::to_uint32(values[i], "GLenum", settings[i]) == 0;
  ok = ok && vorn::to_float(values[4], anisotropy) == 0 &&
       check_sampling("TextureSampler", settings[0], settings[1], settings[2], settings[3]) == 0 && vorn::require_gl();
  if (!ok) {
    fail(op_sampler_construct);
    return -1;
  }
  // The GL sampler is created only here, after every check has passed.
  self->sampler = vorn::gl::create_sampler();
  const GLuint sampler = self->sampler.get();
  const GLenum parameters[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
  // settings follow the order of parameters (min filter, mag filter, wrap s, wrap t) and are
  // already normalised by check_sampling.
  for (int i = 0; i < 4; ++i) glSamplerParameteri(sampler, parameters[i], static_cast<GLint>(settings[i]));
  self->min_filter = settings[0], self->mag_filter = settings[1];
  self->wrap_s = settings[2], self->wrap_t = settings[3];
  // Stores the value actually applied, which can differ from the one asked for.
  self->max_anisotropy = apply_anisotropy(sampler, anisotropy);
  return 0;
}

// The GL name of the sampler, exposed read-only as gl_id.
PyObject* get_sampler_gl_id(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(TextureSamplerClass::cast(self)->sampler.get());
}

PyMethodDef sampler_methods[] = {
    {"bind", sampler_bind_wrapper, METH_O, "TextureSampler.bind(self, int unit)"},
    {"unbind", sampler_unbind_wrapper, METH_O, "TextureSampler.unbind(self, int unit)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef sampler_properties[] = {
    {"gl_id", get_sampler_gl_id, nullptr, "name of the GL sampler object", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --------------------------------------------------------------------------------------------- TextureUnit

PyObject* unit_set_texture_wrapper(PyObject* self, PyObject* texture);
PyObject* unit_set_sampler_wrapper(PyObject* self, PyObject* sampler);
const Operation op_unit_set_texture{&str_set_texture, wrapper_address(unit_set_texture_wrapper),
                                    "vorn.opengl.texture.TextureUnit.set_texture"};
const Operation op_unit_set_sampler{&str_set_sampler, wrapper_address(unit_set_sampler_wrapper),
                                    "vorn.opengl.texture.TextureUnit.set_sampler"};
const Operation op_unit_construct{nullptr, nullptr, "vorn.opengl.texture.TextureUnit.__cinit__"};

PyObject* unit_set_texture(TextureUnitObject* self, PyObject* texture, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_unit_set_texture, skip_override, self, result, texture)) return traced(op_unit_set_texture, result);
  // The type and GL checks run before any GL call, so a rejected argument leaves both the unit's
  // binding and the stored texture unchanged.
  if (vorn::check_argument_type(texture, &TextureClass::type, "texture", true) < 0 || !vorn::require_gl()) {
    return fail(op_unit_set_texture);
  }
  // None maps to name 0. A bare Texture also has name 0, so passing one unbinds as well.
  const GLuint name = texture == Py_None ? 0 : TextureClass::cast(texture)->texture.get();
  // Binding by unit index leaves the active texture unit as it was, and GL takes the target from
  // the texture itself.
  glBindTextureUnit(static_cast<GLuint>(self->index), name);  // 0 unbinds every target of the unit
  // The slot keeps the Python texture alive while GL uses its name, and it is what the texture
  // property returns.
  vorn::assign_slot(self->texture, texture);
  Py_RETURN_NONE;
}

PyObject* unit_set_sampler(TextureUnitObject* self, PyObject* sampler, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_unit_set_sampler, skip_override, self, result, sampler)) return traced(op_unit_set_sampler, result);
  if (vorn::check_argument_type(sampler, &TextureSamplerClass::type, "sampler", true) < 0 || !vorn::require_gl()) {
    return fail(op_unit_set_sampler);
  }
  // None maps to name 0, which returns the unit to sampling with the texture's own parameters.
  const GLuint name = sampler == Py_None ? 0 : TextureSamplerClass::cast(sampler)->sampler.get();
  glBindSampler(static_cast<GLuint>(self->index), name);
  // Keeps the sampler object alive while it is bound, and backs the sampler property.
  vorn::assign_slot(self->sampler, sampler);
  Py_RETURN_NONE;
}

PyObject* unit_set_texture_wrapper(PyObject* self, PyObject* texture) {
  // Passes skip_override 1 because the call came through the Python method table.
  return traced(op_unit_set_texture, unit_set_texture(TextureUnitClass::cast(self), texture, 1));
}
PyObject* unit_set_sampler_wrapper(PyObject* self, PyObject* sampler) {
  return traced(op_unit_set_sampler, unit_set_sampler(TextureUnitClass::cast(self), sampler, 1));
}

const TextureUnitTable unit_table{unit_set_texture, unit_set_sampler};

// The index is parsed straight into self->index, and require_gl precedes check_unit because the
// check queries GL. Construction only validates the unit and binds nothing.
int initialise_unit(TextureUnitObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_index};
  PyObject* index;
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 1, &index) < 0 ||
      unit_argument(index, self->index) < 0 || !vorn::require_gl() || check_unit(self->index) < 0) {
    fail(op_unit_construct);
    return -1;
  }
  return 0;
}

PyObject* get_unit_index(PyObject* self, void*) { return PyLong_FromLong(TextureUnitClass::cast(self)->index); }
// texture and sampler reflect only bindings made through this object. Bindings made elsewhere,
// such as Texture.bind on the active unit, do not show here.
PyObject* get_unit_texture(PyObject* self, void*) { return Py_NewRef(TextureUnitClass::cast(self)->texture); }
PyObject* get_unit_sampler(PyObject* self, void*) { return Py_NewRef(TextureUnitClass::cast(self)->sampler); }

PyMethodDef unit_methods[] = {
    {"set_texture", unit_set_texture_wrapper, METH_O, "TextureUnit.set_texture(self, Texture texture)"},
    {"set_sampler", unit_set_sampler_wrapper, METH_O, "TextureUnit.set_sampler(self, TextureSampler sampler)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef unit_properties[] = {
    {"index", get_unit_index, nullptr, nullptr, nullptr},
    {"texture", get_unit_texture, nullptr, "the texture bound through this object, or None", nullptr},
    {"sampler", get_unit_sampler, nullptr, "the sampler bound through this object, or None", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------------- TextureUnits

PyObject* get_unit_wrapper(PyObject* self, PyObject* unit);
PyObject* units_set_texture_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* units_set_sampler_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
const Operation op_get_unit{&str_get_unit, wrapper_address(get_unit_wrapper), "vorn.opengl.texture.TextureUnits.get_unit"};
const Operation op_units_set_texture{&str_set_texture, wrapper_address(units_set_texture_wrapper),
                                     "vorn.opengl.texture.TextureUnits.set_texture"};
const Operation op_units_set_sampler{&str_set_texture_sampler, wrapper_address(units_set_sampler_wrapper),
                                     "vorn.opengl.texture.TextureUnits.set_texture_sampler"};
const Operation op_units_construct{nullptr, nullptr, "vorn.opengl.texture.TextureUnits.__cinit__"};

// Borrowed TextureUnit number `unit`, or null with an exception pending.
TextureUnitObject* unit_at(TextureUnitsObject* self, std::int32_t unit) {
  // Raises the same TypeError text Python gives for subscripting a non-list.
  if (!PyList_Check(self->units)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not subscriptable", Py_TYPE(self->units)->tp_name);
    return nullptr;
  }
  const Py_ssize_t count = PyList_GET_SIZE(self->units);
  // The bounds come from the list, not from GL, so no context query is needed. An empty list
  // reports "outside 0 to -1".
  if (unit < 0 || unit >= count) {
    PyErr_Format(PyExc_ValueError, "texture unit %d is outside 0 to %zd", unit, count - 1);
    return nullptr;
  }
  PyObject* item = PyList_GET_ITEM(self->units, unit);
  // The units property hands out this list itself, so Python code can put any object into it. Each
  // item is type-checked before the cast.
  if (vorn::check_argument_type(item, &TextureUnitClass::type, "unit", false) < 0) return nullptr;
  return TextureUnitClass::cast(item);
}

// Returns a new reference to the same stored TextureUnit on every call, so bindings recorded on it
// are visible through units too.
PyObject* get_unit(TextureUnitsObject* self, std::int32_t unit, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_get_unit, skip_override, self, result, unit)) return traced(op_get_unit, result);
  TextureUnitObject* item = unit_at(self, unit);
  return item ? Py_NewRef(reinterpret_cast<PyObject*>(item)) : fail(op_get_unit);
}

// Hands `value` to one setter slot of TextureUnit number `unit`, after the override check of `op`.
PyObject* set_on_unit(const Operation& op, PyObject* (*TextureUnitTable::*slot)(TextureUnitObject*, PyObject*, int),
                      TextureUnitsObject* self, std::int32_t unit, PyObject* value, int skip_override) {
  PyObject* result = nullptr;
  // The override receives both the unit number and the value.
  if (overridden(op, skip_override, self, result, unit, value)) return traced(op, result);
  TextureUnitObject* item = unit_at(self, unit);
  if (!item) return fail(op);
  // keep holds item while its setter runs, because the setter or its override can change the
  // shared list and drop the list's reference.
  Ref keep = Ref::borrow(reinterpret_cast<PyObject*>(item));
  // skip_override is 0 here, so a TextureUnit subclass's own set_texture or set_sampler override
  // still runs.
  return traced(op, (item->table->*slot)(item, value, 0));
}

PyObject* units_set_texture(TextureUnitsObject* self, std::int32_t unit, PyObject* texture, int skip_override) {
  // set_texture and set_texture_sampler differ only in the TextureUnitTable slot they dispatch to.
  return set_on_unit(op_units_set_texture, &TextureUnitTable::set_texture, self, unit, texture, skip_override);
}
PyObject* units_set_sampler(TextureUnitsObject* self, std::int32_t unit, PyObject* sampler, int skip_override) {
  return set_on_unit(op_units_set_sampler, &TextureUnitTable::set_sampler, self, unit, sampler, skip_override);
}

PyObject* get_unit_wrapper(PyObject* self, PyObject* unit_object) {
  std::int32_t unit;
  // Conversion errors are reported under get_unit before any override check.
  if (unit_argument(unit_object, unit) < 0) return fail(op_get_unit);
  return traced(op_get_unit, get_unit(TextureUnitsClass::cast(self), unit, 1));
}

// Parses (unit, second) for the two setters under `function`'s name.
int unit_and_object(const char* function, PyObject* second_name, PyObject* args, PyObject* kwargs,
                    std::int32_t& unit, PyObject*& second) {
  // The keywords are unit and second_name (texture or sampler). The unit must convert to a signed
  // 32-bit integer.
  PyObject* names[] = {str_unit, second_name};
  PyObject* values[2];
  if (vorn::parse_arguments(function, args, kwargs, names, 2, values) < 0 || unit_argument(values[0], unit) < 0) {
    return -1;
  }
  second = values[1];
  return 0;
}

PyObject* units_set_texture_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t unit;
  PyObject* texture;
  // Parse errors are reported under the TextureUnits operation, before any override check.
  if (unit_and_object("set_texture", str_texture, args, kwargs, unit, texture) < 0) return fail(op_units_set_texture);
  return traced(op_units_set_texture, units_set_texture(TextureUnitsClass::cast(self), unit, texture, 1));
}
PyObject* units_set_sampler_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  std::int32_t unit;
  PyObject* sampler;
  if (unit_and_object("set_texture_sampler", str_sampler, args, kwargs, unit, sampler) < 0) {
    return fail(op_units_set_sampler);
  }
  return traced(op_units_set_sampler, units_set_sampler(TextureUnitsClass::cast(self), unit, sampler, 1));
}

const TextureUnitsTable units_table{get_unit, units_set_texture, units_set_sampler};

// Takes no arguments of its own (any given are ignored); one TextureUnit per unit of the context.
int initialise_units(TextureUnitsObject* self, PyObject*, PyObject*) {
  // GL must be loaded both to query the unit count and to construct each TextureUnit.
  if (!vorn::require_gl()) {
    fail(op_units_construct);
    return -1;
  }
  GLint count = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &count);
  // The new list's items are null until filled. If a unit fails below, the Ref releases the
  // partial list.
  Ref units = Ref::steal(PyList_New(count));
  if (!units) {
    fail(op_units_construct);
    return -1;
  }
  for (GLint k = 0; k < count; ++k) {
    // Each unit is made by calling the TextureUnit type, so initialise_unit checks k again against
    // the same count.
    PyObject* unit = PyObject_CallFunction(reinterpret_cast<PyObject*>(&TextureUnitClass::type), "i", k);
    if (!unit) {
      fail(op_units_construct);
      return -1;
    }
    // PyList_SET_ITEM takes over the new reference, so unit needs no release here.
    PyList_SET_ITEM(units.get(), k, unit);
  }
  // The list is stored only once complete, so a failed construction never exposes a list with null
  // items.
  vorn::assign_slot(self->units, units.get());
  return 0;
}

// Returns the list itself rather than a copy; changes made to it affect get_unit and both setters.
PyObject* get_units(PyObject* self, void*) { return Py_NewRef(TextureUnitsClass::cast(self)->units); }

PyMethodDef units_methods[] = {
    {"get_unit", get_unit_wrapper, METH_O, "TextureUnits.get_unit(self, int unit)"},
    {"set_texture", vorn::method(units_set_texture_wrapper), METH_VARARGS | METH_KEYWORDS,
     "TextureUnits.set_texture(self, int unit, Texture texture)"},
    {"set_texture_sampler", vorn::method(units_set_sampler_wrapper), METH_VARARGS | METH_KEYWORDS,
     "TextureUnits.set_texture_sampler(self, int unit, TextureSampler sampler)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef units_properties[] = {
    {"units", get_units, nullptr, "list of TextureUnit, item k is unit k", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_texture_sampler =
    "TextureSampler(min_filter, mag_filter, wrap_s, wrap_t, max_anisotropy)\n"
    "\n"
    "A GL sampler object: how a texture unit reads its texture, whatever the texture's own parameters.\n"
    "\n"
    "min_filter, mag_filter: the GL minification and magnification filters. wrap_s, wrap_t: the GL\n"
    "wrapping along s and t. max_anisotropy: the largest anisotropy of the filter (1.0 for none).";
constexpr const char* doc_texture_unit =
    "TextureUnit(index)\n"
    "\n"
    "One GL texture unit, with the texture and the sampler set on it.\n"
    "\n"
    "index: the unit's number, from 0.";
constexpr const char* doc_texture_units =
    "TextureUnits()\n"
    "\n"
    "The context's texture units, each a TextureUnit (get_unit(i)), with the textures and samplers set on\n"
    "them. Needs a current GL context; takes no arguments.";

// Each class gets its table and initialiser before vorn::ready, and the first failure goes to
// m.fail and skips the remaining classes.
int ready_units(Module& m) {
  TextureSamplerClass::table = &sampler_table;
  TextureSamplerClass::initialise = initialise_sampler;
  // The sampler member is a C++ object inside memory Python allocates, so these hooks construct
  // and destroy it in place.
  TextureSamplerClass::construct_native = [](TextureSamplerObject* self) { std::construct_at(&self->sampler); };
  TextureSamplerClass::destroy_native = [](TextureSamplerObject* self) { std::destroy_at(&self->sampler); };
  if (vorn::ready<TextureSamplerClass>(m, "vorn.opengl.texture.TextureSampler", "TextureSampler",
                                       sizeof(TextureSamplerObject), sampler_methods, sampler_properties, false,
                                       nullptr, doc_texture_sampler) < 0) {
    return m.fail(__LINE__);
  }
  TextureUnitClass::table = &unit_table;
  TextureUnitClass::initialise = initialise_unit;
  if (vorn::ready<TextureUnitClass>(m, "vorn.opengl.texture.TextureUnit", "TextureUnit", sizeof(TextureUnitObject),
                                    unit_methods, unit_properties, true, nullptr, doc_texture_unit) < 0) {
    return m.fail(__LINE__);
  }
  TextureUnitsClass::table = &units_table;
  TextureUnitsClass::initialise = initialise_units;
  if (vorn::ready<TextureUnitsClass>(m, "vorn.opengl.texture.TextureUnits", "TextureUnits",
                                     sizeof(TextureUnitsObject), units_methods, units_properties, true, nullptr,
                                     doc_texture_units) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

}  // namespace vorn::opengl::texture_module
