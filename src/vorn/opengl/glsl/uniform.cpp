// vorn.opengl.glsl.uniform: Uniform and its value classes, and create_uniform_from_type.
#include "vorn/opengl/glsl/uniform.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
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

// A value as GL gives it back for any uniform the value classes write (a matrix at most).
union Values {
  GLfloat floats[16];
  GLint ints[16];
};

// GL types without a class of their own: no value is accepted.
struct NoValue {
  using Object = UniformObject;
  static int read(PyObject*, Object* self) {
    PyErr_Format(PyExc_TypeError, "uniform %R of GL type 0x%x takes no values", self->name, self->gl_type);
    return -1;
  }
  using Element = GLfloat;
  static constexpr int count = 0;
  static const Element* kept(const Object*) { return nullptr; }
  static void send(GLuint, GLint, const Element*) {}
  static PyObject* get(const Object*) { Py_RETURN_NONE; }
};

// Each value kind: its element type, where an object keeps its value, and the GL call that writes one.
struct FloatValue {
  using Object = FloatUniformObject;
  using Element = GLfloat;
  static constexpr int count = 1;
  static int read(PyObject* value, Object* self) { return read_uniform_float(value, self->value); }
  static const Element* kept(const Object* self) { return &self->value; }
  static void send(GLuint program, GLint location, const Element* values) {
    glProgramUniform1fv(program, location, 1, values);
  }
  static PyObject* get(const Object* self) { return PyFloat_FromDouble(self->value); }
};

struct IntValue {
  using Object = IntUniformObject;
  using Element = GLint;
  static constexpr int count = 1;
  static int read(PyObject* value, Object* self) { return read_uniform_int(value, self->value); }
  static const Element* kept(const Object* self) { return &self->value; }
  static void send(GLuint program, GLint location, const Element* values) {
    glProgramUniform1iv(program, location, 1, values);
  }
  static PyObject* get(const Object* self) { return PyLong_FromLong(self->value); }
};

template <int N, class O>
struct VectorValue {
  using Object = O;
  using Element = GLfloat;
  static constexpr int count = N;
  static int read(PyObject* value, Object* self) { return read_uniform_vector(value, N, self->value); }
  static const Element* kept(const Object* self) { return self->value; }
  static void send(GLuint program, GLint location, const Element* values) {
    if constexpr (N == 2) glProgramUniform2fv(program, location, 1, values);
    if constexpr (N == 3) glProgramUniform3fv(program, location, 1, values);
    if constexpr (N == 4) glProgramUniform4fv(program, location, 1, values);
  }
  static PyObject* get(const Object* self) { return float_tuple(self->value, N); }
};

struct Matrix4Value {
  using Object = Mat4UniformObject;
  using Element = GLfloat;
  static constexpr int count = 16;
  static int read(PyObject* value, Object* self) { return read_uniform_matrix4(value, self->value); }
  static const Element* kept(const Object* self) { return self->value; }
  static void send(GLuint program, GLint location, const Element* values) {
    glProgramUniformMatrix4fv(program, location, 1, GL_FALSE, values);
  }
  static PyObject* get(const Object* self) { return float_tuple(self->value, 16); }
};

template <class Kind, class V>
auto* elements(V& values) {
  if constexpr (std::is_same_v<typename Kind::Element, GLint>) {
    return values.ints;
  } else {
    return values.floats;
  }
}

// ------------------------------------------------------------------------- writers of shared programs

// Per shared program name (counted once per shared program of that name, in any context), what last wrote
// each location: the uniform (its address), or the mark of a shared program whose value at link time was
// written back there (odd, so never an address); 0 where nothing was noted since the noting began, so every
// program of that name still holds its value at link time there. Two contexts' programs of one name share
// a list: a write in one makes the other's owners write again, which costs a call but never leaves a
// foreign value in place. Entries may name uniforms that are gone; a uniform is only trusted with its own
// location after a write of its own since it was made or retargeted (`written`), which notes it.
struct Writers {
  int programs = 0;
  std::vector<std::uintptr_t> by_location;
  // A write went unnoted for want of memory: a 0 entry no longer tells that a location was left alone.
  bool lost = false;

  std::uintptr_t last(GLuint location) const { return location < by_location.size() ? by_location[location] : 0; }
};
std::unordered_map<GLuint, Writers> shared_writers;

std::uintptr_t writer_tag(const UniformObject* uniform) { return reinterpret_cast<std::uintptr_t>(uniform); }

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

void note(Writers& writers, GLuint location, std::uintptr_t writer) {
  if (location >= noted_locations) return;
  auto& by_location = writers.by_location;
  if (location >= by_location.size()) {
    try {
      by_location.resize(location + 1, 0);
    } catch (const std::bad_alloc&) {
      writers.lost = true;  // the location stays out of the list: its owners write again
      return;
    }
  }
  by_location[location] = writer;
}

void note_write(const UniformObject* self) {
  if (shared_writers.empty()) return;
  if (Writers* writers = writers_of(self->program_id)) note(*writers, self->location, writer_tag(self));
}

// Whether the location still holds what `self` wrote last, as far as the noted writes tell.
bool holds_own_value(const Writers* writers, const UniformObject* self) {
  return writers && writers->last(self->location) == writer_tag(self);
}

// ------------------------------------------------------------------------- changes seen by other contexts

// A program is one object in all contexts of its share group, but a context takes in a change of its values
// made in another only when it makes the program current anew (GL's rule for shared objects). Making current
// the program that is current already counts for nothing on Mesa, and neither does a write of the value a
// uniform holds: a context that kept the program current would draw with what it read before. So each change
// is noted with the context it was made in, and each context's last program made current with when.
using Stamp = std::uint64_t;
Stamp changes_made = 0;  // numbers the changes in the order they were made

// The changes to the programs of one slot (programs whose names differ by a multiple of the slot count share
// one, which costs needless refreshes at most): the last, where it was made, and the last made anywhere else.
struct Changes {
  const void* context = nullptr;
  Stamp last = 0;
  Stamp last_elsewhere = 0;

  Stamp last_not_in(const void* here) const { return here == context ? last_elsewhere : last; }
};
std::array<Changes, 64> changes_by_slot;

Changes& changes_of(GLuint program) { return changes_by_slot[program % changes_by_slot.size()]; }

// The program the package made current last in a context, and when. Contexts beyond the last few are
// forgotten: one without a record is refreshed where anything changed elsewhere.
struct Binding {
  const void* context = nullptr;
  GLuint program = 0;
  Stamp at = 0;
};
std::array<Binding, 16> bindings;
std::size_t bindings_made = 0;

// While every change and binding was made in one context, no context can have missed a change.
struct ContextsSeen {
  const void* first = nullptr;
  bool any = false;
  bool several = false;

  void see(const void* context) {
    if (several || (any && context == first)) return;
    several = any;
    first = context;
    any = true;
  }
} contexts_seen;

// Notes a change of `program`'s values made in the current context.
void note_change(GLuint program) {
  const void* here = vorn::current_context_mark();
  contexts_seen.see(here);
  Changes& changes = changes_of(program);
  if (changes.context != here) {
    changes.last_elsewhere = changes.last;
    changes.context = here;
  }
  changes.last = ++changes_made;
}

// ------------------------------------------------------------------------------------ typed operations

// Writes the kept value to the program, GL being there.
template <class Kind>
void write(typename Kind::Object* self) {
  Kind::send(self->program_id, static_cast<GLint>(self->location), Kind::kept(self));
  self->written = true;
  note_write(self);
  note_change(self->program_id);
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

// The kind of each value class, by its class and its table: writes a kept value again, copies it, reads a
// program's value at a location, and writes such a value back.
struct ValueKind {
  PyTypeObject* type;
  const UniformTable* table;
  void (*write_kept)(UniformObject* self);
  void (*copy_kept)(const UniformObject* self, Values& out);
  void (*read_value)(GLuint program, GLint location, Values& out);
  void (*write_value)(GLuint program, GLint location, const Values& values);
};
template <class Kind>
void write_kept(UniformObject* self) {
  write<Kind>(static_cast<typename Kind::Object*>(self));
}
template <class Kind>
void copy_kept(const UniformObject* self, Values& out) {
  std::copy_n(Kind::kept(static_cast<const typename Kind::Object*>(self)), Kind::count, elements<Kind>(out));
}
template <class Kind>
void read_value(GLuint program, GLint location, Values& out) {
  // At most 16 elements, the largest GL type: the buffer holds whatever the location's type is.
  if constexpr (std::is_same_v<typename Kind::Element, GLint>) {
    glGetUniformiv(program, location, out.ints);
  } else {
    glGetUniformfv(program, location, out.floats);
  }
}
template <class Kind>
void write_value(GLuint program, GLint location, const Values& values) {
  Kind::send(program, location, elements<Kind>(values));
}
template <class Glue, class Kind>
constexpr ValueKind kind_of_class = {&Glue::type,       &table_of_kind<Kind>, write_kept<Kind>,
                                     copy_kept<Kind>,   read_value<Kind>,     write_value<Kind>};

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

constexpr ValueKind value_kinds[] = {
    kind_of_class<FloatUniformClass, FloatValue>,
    kind_of_class<IntUniformClass, IntValue>,
    kind_of_class<Vec2UniformClass, VectorValue<2, Vec2UniformObject>>,
    kind_of_class<Vec3UniformClass, VectorValue<3, Vec3UniformObject>>,
    kind_of_class<Vec4UniformClass, VectorValue<4, Vec4UniformObject>>,
    kind_of_class<Mat4UniformClass, Matrix4Value>,
};

// The kind of `value`, or null when it is no uniform with a value. The value classes themselves are told
// by their class; their subclasses (and uniforms of no value class) by their table.
const ValueKind* kind_of(PyObject* value) {
  for (const ValueKind& kind : value_kinds) {
    if (Py_IS_TYPE(value, kind.type)) return &kind;
  }
  if (!PyObject_TypeCheck(value, &UniformClass::type)) return nullptr;
  for (const ValueKind& kind : value_kinds) {
    if (UniformClass::cast(value)->table == kind.table) return &kind;
  }
  return nullptr;
}

// `value` as a uniform of a value kind that writes to an active location of `program`; else null.
UniformObject* uniform_of(PyObject* value, GLuint program, const ValueKind*& kind) {
  kind = kind_of(value);
  if (!kind) return nullptr;
  auto* uniform = UniformClass::cast(value);
  return uniform->program_id == program && uniform->location != inactive_location ? uniform : nullptr;
}

}  // namespace

namespace vorn::opengl::glsl {

// One shared program's values by location, and the mark their write-backs leave in the list of writers of
// its name: its values at link time, or what one of its Programs set through uniform maps it has replaced.
struct LinkedValues {
  struct Value {
    GLuint location;
    const ValueKind* kind;
    Values values;
  };
  GLuint program = 0;
  std::uintptr_t mark = 0;
  bool counted = true;             // the values at link time, counted among the programs of the name
  std::vector<Value> by_location;  // ordered by location

  // Where the value of `location` is, or would be inserted.
  std::size_t index(GLuint location) const {
    return static_cast<std::size_t>(
        std::lower_bound(by_location.begin(), by_location.end(), location,
                         [](const Value& value, GLuint wanted) { return value.location < wanted; }) -
        by_location.begin());
  }
  const Value* find(GLuint location) const {
    const std::size_t found = index(location);
    return found < by_location.size() && by_location[found].location == location ? &by_location[found] : nullptr;
  }
};

}  // namespace vorn::opengl::glsl

namespace {

std::uintptr_t marks_given = 0;

std::uintptr_t new_mark() { return (++marks_given << 1) | 1; }  // odd: never a uniform's address

LinkedValues* track_uniform_writes(GLuint program, PyObject* uniforms, int) {
  if (!uniforms || !PyDict_Check(uniforms)) return nullptr;
  try {
    auto linked = std::make_unique<LinkedValues>();
    linked->program = program;
    linked->mark = new_mark();
    Py_ssize_t position = 0;
    PyObject *key, *value;
    // Only GL calls below: the dict cannot change during the walk.
    while (PyDict_Next(uniforms, &position, &key, &value)) {
      const ValueKind* kind;
      const UniformObject* uniform = uniform_of(value, program, kind);
      if (!uniform || uniform->location >= noted_locations) continue;
      LinkedValues::Value& read = linked->by_location.emplace_back();
      read.location = uniform->location;
      read.kind = kind;
      kind->read_value(program, static_cast<GLint>(uniform->location), read.values);
    }
    auto& values = linked->by_location;
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
    values.erase(std::unique(values.begin(), values.end(),
                             [](const auto& a, const auto& b) { return a.location == b.location; }),
                 values.end());
    ++shared_writers[program].programs;
    last_lookup.valid = false;
    return linked.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void untrack_uniform_writes(LinkedValues* linked, int) {
  if (!linked) return;
  if (linked->counted) {
    last_lookup.valid = false;
    const auto found = shared_writers.find(linked->program);
    if (found != shared_writers.end() && --found->second.programs <= 0) shared_writers.erase(found);
  }
  delete linked;
}

LinkedValues* carry_uniform_values(const LinkedValues* values, PyObject* uniforms, int) {
  if (!values || !uniforms || !PyDict_Check(uniforms)) return nullptr;
  const GLuint program = values->program;
  std::unique_ptr<LinkedValues> carried;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  // No Python code runs below: the dict cannot change during the walks.
  try {
    while (PyDict_Next(uniforms, &position, &key, &value)) {
      const ValueKind* kind;
      const UniformObject* uniform = uniform_of(value, program, kind);
      if (!uniform || !uniform->written || uniform->location >= noted_locations) continue;
      if (!carried) {
        carried = std::make_unique<LinkedValues>(*values);
        carried->mark = new_mark();
        carried->counted = false;
      }
      auto slot = carried->by_location.begin() + static_cast<std::ptrdiff_t>(carried->index(uniform->location));
      if (slot == carried->by_location.end() || slot->location != uniform->location) {
        slot = carried->by_location.insert(slot, LinkedValues::Value{uniform->location, kind, {}});
      }
      slot->kind = kind;
      kind->copy_kept(uniform, slot->values);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!carried) return nullptr;
  // Where a uniform's own value stands, it stands as the carried one: nothing to write back.
  if (Writers* writers = writers_of(program)) {
    position = 0;
    while (PyDict_Next(uniforms, &position, &key, &value)) {
      const ValueKind* kind;
      const UniformObject* uniform = uniform_of(value, program, kind);
      if (uniform && uniform->written && holds_own_value(writers, uniform)) {
        note(*writers, uniform->location, carried->mark);
      }
    }
  }
  return carried.release();
}

void restore_uniform_values(const LinkedValues* linked, PyObject* uniforms, int) {
  if (!linked || !uniforms || !PyDict_Check(uniforms)) return;
  const GLuint program = linked->program;
  Writers* writers = writers_of(program);
  if (!writers) return;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  // Only GL calls below (the program has just been made current): the dict cannot change during the walk.
  while (PyDict_Next(uniforms, &position, &key, &value)) {
    const ValueKind* kind;
    UniformObject* uniform = uniform_of(value, program, kind);
    if (!uniform) continue;
    if (uniform->written) {
      if (!holds_own_value(writers, uniform)) kind->write_kept(uniform);
      continue;
    }
    // Not assigned through this uniform: the Program's value is the one it carried from an earlier map, or
    // the program's value at link time.
    const GLuint location = uniform->location;
    const std::uintptr_t last = writers->last(location);
    const bool left_alone = last == 0 && !writers->lost && location < noted_locations;
    if (left_alone || last == linked->mark) continue;
    const LinkedValues::Value* linked_value = linked->find(location);
    if (!linked_value) continue;
    linked_value->kind->write_value(program, static_cast<GLint>(location), linked_value->values);
    note(*writers, location, linked->mark);
    note_change(program);
  }
}

void refresh_uniform_values(GLuint program, PyObject* uniforms, int) {
  const void* here = vorn::current_context_mark();
  contexts_seen.see(here);
  if (!contexts_seen.several) return;
  const Stamp changed = changes_of(program).last_not_in(here);
  Binding* binding = nullptr;
  for (Binding& candidate : bindings) {
    if (candidate.context == here) {
      binding = &candidate;
      break;
    }
  }
  // Where the program was not current, making it current took in every change already.
  const bool missed = binding ? binding->program == program && changed > binding->at : changed != 0;
  if (!binding) {
    binding = &bindings[bindings_made++ % bindings.size()];
    binding->context = here;
  }
  binding->program = program;
  binding->at = changes_made;
  if (!missed) return;
  // Made current anew, and each uniform written a different value and its own again: Mesa takes in the
  // program's samplers at the first, and the values of every stage a changed uniform is used in at the
  // second. Only GL calls below: the dict cannot change during the walk.
  glUseProgram(0);
  glUseProgram(program);
  if (!uniforms || !PyDict_Check(uniforms)) return;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(uniforms, &position, &key, &value)) {
    const ValueKind* kind;
    const UniformObject* uniform = uniform_of(value, program, kind);
    if (!uniform) continue;
    const auto location = static_cast<GLint>(uniform->location);
    Values held{};
    kind->read_value(program, location, held);
    Values other = held;
    other.ints[0] ^= 1;  // another value of any kind; a sampler's unit stays below GL's (even) unit count
    kind->write_value(program, location, other);
    kind->write_value(program, location, held);
  }
}

PyMethodDef module_methods[] = {
    {"create_uniform_from_type", vorn::method(create_uniform_from_type_function), METH_VARARGS | METH_KEYWORDS,
     "create_uniform_from_type(name, GLuint location, GLenum gl_type) -> Uniform"},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------------------------------- loading

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_uniform =
    "Uniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block: set_value writes it (in force whenever the program is\n"
    "current), value tells what was set through it. The typed subclasses FloatUniform, IntUniform,\n"
    "Vec2Uniform, Vec3Uniform, Vec4Uniform and Mat4Uniform take values of their GLSL type.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";
constexpr const char* doc_float_uniform =
    "FloatUniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block that holds a float: set_value writes it, value tells what was\n"
    "set through it.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";
constexpr const char* doc_int_uniform =
    "IntUniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block that holds an int (also a sampler's texture unit): set_value\n"
    "writes it, value tells what was set through it.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";
constexpr const char* doc_vec2_uniform =
    "Vec2Uniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block that holds a vec2 (Vector2f): set_value writes it, value\n"
    "tells what was set through it.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";
constexpr const char* doc_vec3_uniform =
    "Vec3Uniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block that holds a vec3 (Vector3f): set_value writes it, value\n"
    "tells what was set through it.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";
constexpr const char* doc_vec4_uniform =
    "Vec4Uniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block that holds a vec4 (Vector4f): set_value writes it, value\n"
    "tells what was set through it.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";
constexpr const char* doc_mat4_uniform =
    "Mat4Uniform(name, location, gl_type)\n"
    "\n"
    "A uniform of a program's default block that holds a mat4 (Matrix4f): set_value writes it, value\n"
    "tells what was set through it.\n"
    "\n"
    "name: the uniform's name in the shader. location: its location in the program. gl_type: its GL type.";

template <class Glue, class Kind>
int ready_value_class(Module& m, const char* name, const char* short_name, const char* doc) {
  Glue::table = &table_of_kind<Kind>;
  return vorn::ready<Glue>(m, name, short_name, sizeof(typename Kind::Object), subclass_methods, nullptr, false,
                           &UniformClass::type, doc);
}

int init_classes(Module& m) {
  UniformClass::table = &table_of_kind<NoValue>;
  UniformClass::initialise = initialise;
  if (vorn::ready<UniformClass>(m, "vorn.opengl.glsl.uniform.Uniform", "Uniform", sizeof(UniformObject),
                                uniform_methods, uniform_properties, false, nullptr, doc_uniform) < 0 ||
      ready_value_class<FloatUniformClass, FloatValue>(m, "vorn.opengl.glsl.uniform.FloatUniform",
                                                       "FloatUniform", doc_float_uniform) < 0 ||
      ready_value_class<IntUniformClass, IntValue>(m, "vorn.opengl.glsl.uniform.IntUniform", "IntUniform",
                                                   doc_int_uniform) < 0 ||
      ready_value_class<Vec2UniformClass, VectorValue<2, Vec2UniformObject>>(m, "vorn.opengl.glsl.uniform.Vec2Uniform",
                                                                             "Vec2Uniform", doc_vec2_uniform) < 0 ||
      ready_value_class<Vec3UniformClass, VectorValue<3, Vec3UniformObject>>(m, "vorn.opengl.glsl.uniform.Vec3Uniform",
                                                                             "Vec3Uniform", doc_vec3_uniform) < 0 ||
      ready_value_class<Vec4UniformClass, VectorValue<4, Vec4UniformObject>>(m, "vorn.opengl.glsl.uniform.Vec4Uniform",
                                                                             "Vec4Uniform", doc_vec4_uniform) < 0 ||
      ready_value_class<Mat4UniformClass, Matrix4Value>(m, "vorn.opengl.glsl.uniform.Mat4Uniform",
                                                        "Mat4Uniform", doc_mat4_uniform) < 0) {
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
                       vorn::signatures::restore_uniform_values) < 0 ||
      m.export_address("carry_uniform_values", reinterpret_cast<void*>(&carry_uniform_values),
                       vorn::signatures::carry_uniform_values) < 0 ||
      m.export_address("refresh_uniform_values", reinterpret_cast<void*>(&refresh_uniform_values),
                       vorn::signatures::refresh_uniform_values) < 0) {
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
