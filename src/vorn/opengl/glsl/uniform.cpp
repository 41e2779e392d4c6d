// vorn.opengl.glsl.uniform: Uniform and its value classes, and create_uniform_from_type.
#include "vorn/opengl/glsl/uniform.hpp"

#include <new>
#include <unordered_map>
#include <vector>

#include "vorn/opengl/glsl/arguments.hpp"
#include "vorn/opengl/glsl/uniform_values.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::opengl::glsl;

using UniformClass = vorn::ExtensionClass<UniformObject, &UniformObject::name>;
using FloatUniformClass = vorn::ExtensionClass<FloatUniformObject>;
using IntUniformClass = vorn::ExtensionClass<IntUniformObject>;
using Vec2UniformClass = vorn::ExtensionClass<Vec2UniformObject>;
using Vec3UniformClass = vorn::ExtensionClass<Vec3UniformObject>;
using Vec4UniformClass = vorn::ExtensionClass<Vec4UniformObject>;
using Mat4UniformClass = vorn::ExtensionClass<Mat4UniformObject>;

PyObject* str_clean;
PyObject* str_set_value;
PyObject* str_get_value;
PyObject* str_name;
PyObject* str_location;
PyObject* str_gl_type;

constexpr GLuint inactive_location = 0xFFFFFFFFu;

PyObject* clean_wrapper(PyObject* self, PyObject*);
PyObject* set_value_wrapper(PyObject* self, PyObject* value);
PyObject* get_value_wrapper(PyObject* self, PyObject*);

PyObject* as_object(UniformObject* self) { return reinterpret_cast<PyObject*>(self); }

PyObject* float_tuple(const GLfloat* values, int count) {
  PyObject* tuple = PyTuple_New(count);
  for (int i = 0; tuple && i < count; ++i) {
    PyObject* item = PyFloat_FromDouble(values[i]);
    if (!item) {
      Py_CLEAR(tuple);
      break;
    }
    PyTuple_SET_ITEM(tuple, i, item);
  }
  return tuple;
}

// ------------------------------------------------------------------------------------- value kinds

// GL types without a class of their own: no value is accepted.
struct NoValue {
  using Object = UniformObject;
  static int read(PyObject*, Object* self) {
    PyErr_Format(PyExc_TypeError, "uniform %R of GL type 0x%x takes no values", self->name, self->gl_type);
    return -1;
  }
  static void write(const Object*) {}
  static PyObject* get(const Object*) { Py_RETURN_NONE; }
};

struct FloatValue {
  using Object = FloatUniformObject;
  static int read(PyObject* value, Object* self) { return read_uniform_float(value, self->value); }
  static void write(const Object* self) {
    glProgramUniform1f(self->program_id, static_cast<GLint>(self->location), self->value);
  }
  static PyObject* get(const Object* self) { return PyFloat_FromDouble(self->value); }
};

struct IntValue {
  using Object = IntUniformObject;
  static int read(PyObject* value, Object* self) { return read_uniform_int(value, self->value); }
  static void write(const Object* self) {
    glProgramUniform1i(self->program_id, static_cast<GLint>(self->location), self->value);
  }
  static PyObject* get(const Object* self) { return PyLong_FromLong(self->value); }
};

template <int N, class O>
struct VectorValue {
  using Object = O;
  static int read(PyObject* value, Object* self) { return read_uniform_vector(value, N, self->value); }
  static void write(const Object* self) {
    const auto location = static_cast<GLint>(self->location);
    if constexpr (N == 2) glProgramUniform2fv(self->program_id, location, 1, self->value);
    if constexpr (N == 3) glProgramUniform3fv(self->program_id, location, 1, self->value);
    if constexpr (N == 4) glProgramUniform4fv(self->program_id, location, 1, self->value);
  }
  static PyObject* get(const Object* self) { return float_tuple(self->value, N); }
};

struct Matrix4Value {
  using Object = Mat4UniformObject;
  static int read(PyObject* value, Object* self) { return read_uniform_matrix4(value, self->value); }
  static void write(const Object* self) {
    glProgramUniformMatrix4fv(self->program_id, static_cast<GLint>(self->location), 1, GL_FALSE, self->value);
  }
  static PyObject* get(const Object* self) { return float_tuple(self->value, 16); }
};

// ------------------------------------------------------------------------- writers of shared programs

// Per shared program name (counted once per shared program of that name, in any context), the uniform that
// last wrote each location; null where no uniform wrote since the noting began. Two contexts' programs of
// one name share a list: a write in one makes the other's owner write again, which costs a call but never
// leaves a foreign value in place. Entries may name uniforms that are gone; a uniform is only trusted with
// its own location after a write of its own since it was made or retargeted (`written`), which notes it.
struct Writers {
  int programs = 0;
  std::vector<const UniformObject*> by_location;
};
std::unordered_map<GLuint, Writers> shared_writers;

// The last program looked up and its list (null when it has none): a draw writes several uniforms of one
// program and then makes it current. Forgotten whenever the lists change.
struct LastLookup {
  bool valid = false;
  GLuint program = 0;
  Writers* writers = nullptr;
} last_lookup;

Writers* writers_of(GLuint program) {
  if (last_lookup.valid && last_lookup.program == program) return last_lookup.writers;
  const auto found = shared_writers.find(program);
  last_lookup = {true, program, found == shared_writers.end() ? nullptr : &found->second};
  return last_lookup.writers;
}

// Locations from here on are not noted: their owners always write again. GL's own limit is far lower.
constexpr GLuint noted_locations = 1u << 16;

void note_write(const UniformObject* self) {
  if (shared_writers.empty() || self->location >= noted_locations) return;
  Writers* writers = writers_of(self->program_id);
  if (!writers) return;
  auto& by_location = writers->by_location;
  if (self->location >= by_location.size()) {
    try {
      by_location.resize(self->location + 1, nullptr);
    } catch (const std::bad_alloc&) {
      return;  // left unnoted, the location stays out of the list: its owners write again
    }
  }
  by_location[self->location] = self;
}

// Whether the location still holds what `self` wrote last, as far as the noted writes tell.
bool holds_own_value(const Writers* writers, const UniformObject* self) {
  return writers && self->location < writers->by_location.size() && writers->by_location[self->location] == self;
}

// ------------------------------------------------------------------------------------ typed operations

// Writes the kept value to the program, GL being there.
template <class Kind>
void write(typename Kind::Object* self) {
  Kind::write(self);
  self->written = true;
  note_write(self);
}

// Sends the kept value to the program, or keeps it pending until the program is known. 0 or -1.
template <class Kind>
int send(typename Kind::Object* self) {
  self->pending = false;
  if (self->location == inactive_location) return 0;
  if (self->program_id == 0) {
    self->pending = true;
    return 0;
  }
  if (!vorn::require_gl()) return -1;
  write<Kind>(self);
  return 0;
}

template <class Kind>
PyObject* clean(UniformObject* base, int skip_override) {
  constexpr const char* name = "vorn.opengl.glsl.uniform.Uniform.clean";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(base), str_clean, reinterpret_cast<void*>(clean_wrapper),
                                              result) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  auto* self = static_cast<typename Kind::Object*>(base);
  if (self->pending && self->program_id != 0 && send<Kind>(self) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Converts and keeps the value, then sends it; None leaves the uniform as it is.
template <class Kind>
PyObject* set_value(UniformObject* base, PyObject* value, int skip_override) {
  constexpr const char* name = "vorn.opengl.glsl.uniform.Uniform.set_value";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(base), str_set_value,
                                              reinterpret_cast<void*>(set_value_wrapper), result,
                                              value) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  if (value == Py_None) Py_RETURN_NONE;
  auto* self = static_cast<typename Kind::Object*>(base);
  if (Kind::read(value, self) < 0 || send<Kind>(self) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

template <class Kind>
PyObject* get_value(UniformObject* base, int skip_override) {
  constexpr const char* name = "vorn.opengl.glsl.uniform.Uniform.get_value";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(base), str_get_value,
                                              reinterpret_cast<void*>(get_value_wrapper),
                                              result) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  result = Kind::get(static_cast<typename Kind::Object*>(base));
  if (!result) VORN_TRACEBACK(name);
  return result;
}

template <class Kind>
constexpr UniformTable table_of_kind = {clean<Kind>, set_value<Kind>, get_value<Kind>};

// The kind of each value class, by its class and its table, for writing a kept value again.
struct Rewrite {
  PyTypeObject* type;
  const UniformTable* table;
  void (*write)(UniformObject* self);
};
template <class Kind>
void write_kept(UniformObject* self) {
  write<Kind>(static_cast<typename Kind::Object*>(self));
}
template <class Glue, class Kind>
constexpr Rewrite rewrite_of_kind = {&Glue::type, &table_of_kind<Kind>, write_kept<Kind>};

// ------------------------------------------------------------------------------------- host interface

PyObject* clean_wrapper(PyObject* self, PyObject*) {
  auto* uniform = UniformClass::cast(self);
  return uniform->table->clean(uniform, 1);
}
PyObject* set_value_wrapper(PyObject* self, PyObject* value) {
  auto* uniform = UniformClass::cast(self);
  return uniform->table->set_value(uniform, value, 1);
}
PyObject* get_value_wrapper(PyObject* self, PyObject*) {
  auto* uniform = UniformClass::cast(self);
  return uniform->table->get_value(uniform, 1);
}

int initialise(UniformObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_location, str_gl_type};
  PyObject* values[3];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 3, values) < 0 || check_name(values[0]) < 0 ||
      vorn::to_uint32(values[1], "GLuint", self->location) < 0 ||
      vorn::to_uint32(values[2], "GLenum", self->gl_type) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.uniform.Uniform.__cinit__");
    return -1;
  }
  vorn::assign_slot(self->name, values[0]);
  return 0;
}

PyObject* get_value_property(PyObject* self, void*) {
  auto* uniform = UniformClass::cast(self);
  PyObject* result = uniform->table->get_value(uniform, 0);
  if (!result) VORN_TRACEBACK("vorn.opengl.glsl.uniform.Uniform.value.__get__");
  return result;
}
int set_value_property(PyObject* self, PyObject* value, void*) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "cannot delete the value of a uniform");
    return -1;
  }
  auto* uniform = UniformClass::cast(self);
  Ref result = Ref::steal(uniform->table->set_value(uniform, value, 0));
  if (!result) {
    VORN_TRACEBACK("vorn.opengl.glsl.uniform.Uniform.value.__set__");
    return -1;
  }
  return 0;
}
PyObject* get_name(PyObject* self, void*) { return Py_NewRef(UniformClass::cast(self)->name); }
PyObject* get_location(PyObject* self, void*) { return PyLong_FromUnsignedLong(UniformClass::cast(self)->location); }
PyObject* get_gl_type(PyObject* self, void*) { return PyLong_FromUnsignedLong(UniformClass::cast(self)->gl_type); }
PyObject* get_program_id(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(UniformClass::cast(self)->program_id);
}
int set_program_id(PyObject* self, PyObject* value, void*) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "cannot delete program_id");
    return -1;
  }
  auto* uniform = UniformClass::cast(self);
  GLuint program_id;
  if (vorn::to_uint32(value, "GLuint", program_id) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.uniform.Uniform.program_id.__set__");
    return -1;
  }
  // The kept value was written to the former program only.
  if (program_id != uniform->program_id) uniform->written = false;
  uniform->program_id = program_id;
  return 0;
}

PyMethodDef uniform_methods[] = {
    {"clean", clean_wrapper, METH_NOARGS, "Uniform.clean(self)"},
    {"set_value", set_value_wrapper, METH_O, "Uniform.set_value(self, value)"},
    {"get_value", get_value_wrapper, METH_NOARGS, "Uniform.get_value(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef uniform_properties[] = {
    {"value", get_value_property, set_value_property, nullptr, nullptr},
    {"name", get_name, nullptr, nullptr, nullptr},
    {"location", get_location, nullptr, nullptr, nullptr},
    {"gl_type", get_gl_type, nullptr, nullptr, nullptr},
    {"program_id", get_program_id, set_program_id, "GL name of the program the uniform belongs to", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyMethodDef subclass_methods[] = {
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// ----------------------------------------------------------------------------- create_uniform_from_type

bool is_sampler(GLenum type) {
  switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_1D_ARRAY: case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_1D_ARRAY_SHADOW: case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_SAMPLER_CUBE_SHADOW: case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT: case GL_SAMPLER_2D_RECT_SHADOW: case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
    case GL_INT_SAMPLER_1D: case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D_ARRAY: case GL_INT_SAMPLER_2D_ARRAY: case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_INT_SAMPLER_BUFFER: case GL_INT_SAMPLER_2D_RECT:
    case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_1D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_1D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT: case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
      return true;
    default:
      return false;
  }
}

PyTypeObject* class_for(GLenum type) {
  switch (type) {
    case GL_FLOAT: return &FloatUniformClass::type;
    case GL_INT: case GL_BOOL: return &IntUniformClass::type;
    case GL_FLOAT_VEC2: return &Vec2UniformClass::type;
    case GL_FLOAT_VEC3: return &Vec3UniformClass::type;
    case GL_FLOAT_VEC4: return &Vec4UniformClass::type;
    case GL_FLOAT_MAT4: return &Mat4UniformClass::type;
    default: return is_sampler(type) ? &IntUniformClass::type : &UniformClass::type;
  }
}

PyObject* create_uniform_from_type(PyObject* name, GLuint location, GLenum gl_type, int) {
  PyObject* uniform = PyObject_CallFunction(reinterpret_cast<PyObject*>(class_for(gl_type)), "OII", name, location,
                                            gl_type);
  if (!uniform) VORN_TRACEBACK("vorn.opengl.glsl.uniform.create_uniform_from_type");
  return uniform;
}

PyObject* create_uniform_from_type_function(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_location, str_gl_type};
  PyObject* values[3];
  GLuint location = 0;
  GLenum gl_type = 0;
  if (vorn::parse_arguments("create_uniform_from_type", args, kwargs, names, 3, values) < 0 ||
      vorn::to_uint32(values[1], "GLuint", location) < 0 || vorn::to_uint32(values[2], "GLenum", gl_type) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.uniform.create_uniform_from_type");
    return nullptr;
  }
  return create_uniform_from_type(values[0], location, gl_type, 0);
}

// ------------------------------------------------------------------------------ values of shared programs

int track_uniform_writes(GLuint program, int) {
  last_lookup.valid = false;
  try {
    ++shared_writers[program].programs;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void untrack_uniform_writes(GLuint program, int) {
  last_lookup.valid = false;
  const auto found = shared_writers.find(program);
  if (found != shared_writers.end() && --found->second.programs <= 0) shared_writers.erase(found);
}

constexpr Rewrite rewrites[] = {
    rewrite_of_kind<FloatUniformClass, FloatValue>,
    rewrite_of_kind<IntUniformClass, IntValue>,
    rewrite_of_kind<Vec2UniformClass, VectorValue<2, Vec2UniformObject>>,
    rewrite_of_kind<Vec3UniformClass, VectorValue<3, Vec3UniformObject>>,
    rewrite_of_kind<Vec4UniformClass, VectorValue<4, Vec4UniformObject>>,
    rewrite_of_kind<Mat4UniformClass, Matrix4Value>,
};

// How `value` writes its kept value, or null when it is no uniform with a value. The value classes
// themselves are told by their class; their subclasses (and uniforms of no value class) by their table.
const Rewrite* rewrite_of(PyObject* value) {
  for (const Rewrite& rewrite : rewrites) {
    if (Py_IS_TYPE(value, rewrite.type)) return &rewrite;
  }
  if (!PyObject_TypeCheck(value, &UniformClass::type)) return nullptr;
  for (const Rewrite& rewrite : rewrites) {
    if (UniformClass::cast(value)->table == rewrite.table) return &rewrite;
  }
  return nullptr;
}

void restore_uniform_values(GLuint program, PyObject* uniforms, int) {
  if (!uniforms || !PyDict_Check(uniforms)) return;
  const Writers* writers = writers_of(program);
  Py_ssize_t position = 0;
  PyObject *key, *value;
  // Only GL calls below: the dict cannot change during the walk.
  while (PyDict_Next(uniforms, &position, &key, &value)) {
    const Rewrite* rewrite = rewrite_of(value);
    if (!rewrite) continue;
    auto* uniform = UniformClass::cast(value);
    // GL is there: the program has just been made current.
    if (uniform->written && uniform->program_id == program && !holds_own_value(writers, uniform)) {
      rewrite->write(uniform);
    }
  }
}

PyMethodDef module_methods[] = {
    {"create_uniform_from_type", vorn::method(create_uniform_from_type_function), METH_VARARGS | METH_KEYWORDS,
     "create_uniform_from_type(name, GLuint location, GLenum gl_type) -> Uniform"},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------------------------------- loading

template <class Glue, class Kind>
int ready_value_class(Module& m, const char* name, const char* short_name) {
  Glue::table = &table_of_kind<Kind>;
  return vorn::ready<Glue>(m, name, short_name, sizeof(typename Kind::Object), subclass_methods, nullptr, false,
                           &UniformClass::type);
}

int init_classes(Module& m) {
  UniformClass::table = &table_of_kind<NoValue>;
  UniformClass::initialise = initialise;
  if (vorn::ready<UniformClass>(m, "vorn.opengl.glsl.uniform.Uniform", "Uniform", sizeof(UniformObject),
                                uniform_methods, uniform_properties, false) < 0 ||
      ready_value_class<FloatUniformClass, FloatValue>(m, "vorn.opengl.glsl.uniform.FloatUniform",
                                                       "FloatUniform") < 0 ||
      ready_value_class<IntUniformClass, IntValue>(m, "vorn.opengl.glsl.uniform.IntUniform", "IntUniform") < 0 ||
      ready_value_class<Vec2UniformClass, VectorValue<2, Vec2UniformObject>>(m, "vorn.opengl.glsl.uniform.Vec2Uniform",
                                                                             "Vec2Uniform") < 0 ||
      ready_value_class<Vec3UniformClass, VectorValue<3, Vec3UniformObject>>(m, "vorn.opengl.glsl.uniform.Vec3Uniform",
                                                                             "Vec3Uniform") < 0 ||
      ready_value_class<Vec4UniformClass, VectorValue<4, Vec4UniformObject>>(m, "vorn.opengl.glsl.uniform.Vec4Uniform",
                                                                             "Vec4Uniform") < 0 ||
      ready_value_class<Mat4UniformClass, Matrix4Value>(m, "vorn.opengl.glsl.uniform.Mat4Uniform",
                                                        "Mat4Uniform") < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

int import_classes(Module& m) { return import_value_classes() < 0 ? m.fail(__LINE__) : 0; }

int export_functions(Module& m) {
  if (m.export_address("create_uniform_from_type", reinterpret_cast<void*>(&create_uniform_from_type),
                       vorn::signatures::create_uniform_from_type) < 0 ||
      m.export_address("track_uniform_writes", reinterpret_cast<void*>(&track_uniform_writes),
                       vorn::signatures::track_uniform_writes) < 0 ||
      m.export_address("untrack_uniform_writes", reinterpret_cast<void*>(&untrack_uniform_writes),
                       vorn::signatures::untrack_uniform_writes) < 0 ||
      m.export_address("restore_uniform_values", reinterpret_cast<void*>(&restore_uniform_values),
                       vorn::signatures::restore_uniform_values) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_clean, "clean"),       vorn::identifier(&str_set_value, "set_value"),
    vorn::identifier(&str_get_value, "get_value"), vorn::identifier(&str_name, "name"),
    vorn::identifier(&str_location, "location"), vorn::identifier(&str_gl_type, "gl_type"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "uniform", "Uniforms of a program's default block.", -1,
                          module_methods};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.glsl.uniform",
    .source_path = "vorn\\opengl\\glsl\\uniform.cpp",
    .definition = &definition,
    .strings = strings,
    .export_functions = export_functions,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_uniform() { return module_state.load(); }
