// vorn.opengl.buffers.vertex_buffer: GL array buffers. `VertexBuffer` creates and owns the GL buffer; the
// record buffers keep their vertices in main memory and upload them whole with buffer_data.
#include "vorn/opengl/buffers/vertex_buffer.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "vorn/opengl/buffer_storage.hpp"
#include "vorn/opengl/operation.hpp"

namespace {

using namespace vorn::opengl;
using vorn::Module;
using vorn::Ref;

// Builds the vertex_buffer module: VertexBuffer, which creates a GL buffer and binds it to
// GL_ARRAY_BUFFER, and three record-buffer subclasses of it generated from one template. Each
// RecordKind lists, for one vertex record type, the add arguments with their float counts and byte
// offsets, plus the class's names and docs. RecordBuffer uses that list to parse add, read x, y, z
// and w attributes from each vector and copy them into a record appended to a host-side vector.
// buffer_data later uploads the whole vector through the buffer's own bind and unbind table
// entries. Each native operation first lets a Python override run; wrappers call them with
// skip_override 1.
PyObject* str_bind;
PyObject* str_unbind;
PyObject* str_buffer_data;
PyObject* str_add;
PyObject* str_get_stride_size;
PyObject* str_position;
PyObject* str_color;
PyObject* str_normal;
PyObject* str_texture;
// Indexed by component number, so the strings table must fill them in the order x, y, z, w that
// read_vector expects.
PyObject* str_components[4];  // x, y, z, w

// ------------------------------------------------------------------------------------------- VertexBuffer

using VertexBufferClass = vorn::ExtensionClass<VertexBufferObject>;

PyObject* bind_wrapper(PyObject* self, PyObject*);
PyObject* unbind_wrapper(PyObject* self, PyObject*);
const Operation op_bind{&str_bind, wrapper_address(bind_wrapper),
                        "vorn.opengl.buffers.vertex_buffer.VertexBuffer.bind"};
const Operation op_unbind{&str_unbind, wrapper_address(unbind_wrapper),
                          "vorn.opengl.buffers.vertex_buffer.VertexBuffer.unbind"};
const Operation op_construct{nullptr, nullptr, "vorn.opengl.buffers.vertex_buffer.VertexBuffer.__cinit__"};

// Makes `name` current on GL_ARRAY_BUFFER, unless a Python override of `op` runs instead.
PyObject* set_array_buffer(const Operation& op, VertexBufferObject* self, int skip_override, GLuint name) {
  PyObject* result = nullptr;
  // A Python override of bind or unbind returns its own result through traced, and no GL binding
  // is made here.
  if (overridden(op, skip_override, self, result)) return traced(op, result);
  if (!vorn::require_gl()) return fail(op);
  glBindBuffer(GL_ARRAY_BUFFER, name);
  Py_RETURN_NONE;
}

PyObject* bind(VertexBufferObject* self, int skip_override) {
  // Binds the name held in _gl_id, the same value the gl_id property reports, rather than reading
  // created.
  return set_array_buffer(op_bind, self, skip_override, self->_gl_id);
}
PyObject* unbind(VertexBufferObject* self, int skip_override) {
  return set_array_buffer(op_unbind, self, skip_override, 0);
}

// This table is also the first member of each record buffer's table, so bind and unbind are
// reached the same way from every subclass.
const VertexBufferTable vertex_buffer_table{bind, unbind};

PyObject* bind_wrapper(PyObject* self, PyObject*) { return traced(op_bind, bind(VertexBufferClass::cast(self), 1)); }
PyObject* unbind_wrapper(PyObject* self, PyObject*) {
  return traced(op_unbind, unbind(VertexBufferClass::cast(self), 1));
}

// Arguments are the subclass's; they are not read here.
int initialise_vertex_buffer(VertexBufferObject* self, PyObject*, PyObject*) {
  // The GL check comes before the buffer is created, so a missing context fails construction with
  // no buffer made.
  if (!vorn::require_gl()) {
    fail(op_construct);
    return -1;
  }
  // created owns the new GL buffer, and its name is copied into _gl_id, which bind and gl_id read.
  self->created = vorn::gl::create_buffer();
  self->_gl_id = self->created.get();
  return 0;
}

PyObject* get_gl_id(PyObject* self, void*) { return PyLong_FromUnsignedLong(VertexBufferClass::cast(self)->_gl_id); }

PyMethodDef vertex_buffer_methods[] = {
    {"bind", bind_wrapper, METH_NOARGS, "VertexBuffer.bind(self)"},
    {"unbind", unbind_wrapper, METH_NOARGS, "VertexBuffer.unbind(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef vertex_buffer_properties[] = {
    {"gl_id", get_gl_id, nullptr, "name of the GL buffer in use", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --------------------------------------------------------------------------------------- record buffers

// Reads `count` components (x, y, z, w) of a vector argument by attribute, as 32-bit floats.
int read_vector(PyObject* vector, const char* argument, float* out, int count) {
  // None is refused explicitly, with the argument's name in the TypeError.
  if (vector == Py_None) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' must not be None", argument);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    // Components are read as attributes named x, y, z, w in that order, up to count; a
    // two-component texture reads only x and y. Any missing attribute or value that does not
    // convert as a float stops the read with the error pending.
    Ref component = Ref::steal(PyObject_GetAttr(vector, str_components[i]));
    if (!component || vorn::to_float(component.get(), out[i]) < 0) return -1;
  }
  return 0;
}

// One field of a record: the `add` argument it comes from, its float count and its byte offset.
struct Field {
  // Points at the str_ variable rather than holding its value, because those names are only set
  // when the module loads, after these constant tables exist.
  PyObject* const* argument;
  const char* argument_text;
  int components;
  std::size_t offset;
};

template <class Record>
struct RecordKind;

template <>
struct RecordKind<PosVertex> {
  using Table = PosVertexBufferTable;
  // The float count caps how many components are read, and the offset is where they are copied
  // inside the record.
  static constexpr Field fields[] = {{&str_position, "position", 3, offsetof(PosVertex, position)}};
  static constexpr const char* name = "PosVertexBuffer";
  static constexpr const char* qualified = "vorn.opengl.buffers.vertex_buffer.PosVertexBuffer";
  static constexpr const char* doc =
      "PosVertexBuffer()\n"
      "\n"
      "A GL vertex buffer of position-only vertices, added one at a time (add(position)) before buffer_data\n"
      "uploads them. Takes no arguments.";
  static constexpr const char* add_name = "vorn.opengl.buffers.vertex_buffer.PosVertexBuffer.add";
  static constexpr const char* add_doc = "PosVertexBuffer.add(self, Vector3f position)";
  static constexpr const char* buffer_data_name = "vorn.opengl.buffers.vertex_buffer.PosVertexBuffer.buffer_data";
  static constexpr const char* buffer_data_doc = "PosVertexBuffer.buffer_data(self)";
  static constexpr const char* stride_name = "vorn.opengl.buffers.vertex_buffer.PosVertexBuffer.get_stride_size";
  static constexpr const char* stride_doc = "PosVertexBuffer.get_stride_size(self)";
};

template <>
struct RecordKind<PosColVertex> {
  using Table = PosColVertexBufferTable;
  // Two fields, so this class's add takes position and color by position or keyword.
  static constexpr Field fields[] = {{&str_position, "position", 3, offsetof(PosColVertex, position)},
                                     {&str_color, "color", 4, offsetof(PosColVertex, color)}};
  static constexpr const char* name = "PosColVertexBuffer";
  static constexpr const char* qualified = "vorn.opengl.buffers.vertex_buffer.PosColVertexBuffer";
  static constexpr const char* doc =
      "PosColVertexBuffer()\n"
      "\n"
      "A GL vertex buffer of position and colour vertices, added one at a time (add(position, color))\n"
      "before buffer_data uploads them. Takes no arguments.";
  static constexpr const char* add_name = "vorn.opengl.buffers.vertex_buffer.PosColVertexBuffer.add";
  static constexpr const char* add_doc = "PosColVertexBuffer.add(self, Vector3f position, Vector4f color)";
  static constexpr const char* buffer_data_name =
      "vorn.opengl.buffers.vertex_buffer.PosColVertexBuffer.buffer_data";
  static constexpr const char* buffer_data_doc = "PosColVertexBuffer.buffer_data(self)";
  static constexpr const char* stride_name = "vorn.opengl.buffers.vertex_buffer.PosColVertexBuffer.get_stride_size";
  static constexpr const char* stride_doc = "PosColVertexBuffer.get_stride_size(self)";
};

template <>
struct RecordKind<PosNorTexVertex> {
  using Table = PosNorTexVertexBufferTable;
  // Three fields, each copied at its own offset within the record: 3 floats of position, 3 of
  // normal, 2 of texture.
  static constexpr Field fields[] = {{&str_position, "position", 3, offsetof(PosNorTexVertex, position)},
                                     {&str_normal, "normal", 3, offsetof(PosNorTexVertex, normal)},
                                     {&str_texture, "texture", 2, offsetof(PosNorTexVertex, texture)}};
  static constexpr const char* name = "PosNorTexVertexBuffer";
  static constexpr const char* qualified = "vorn.opengl.buffers.vertex_buffer.PosNorTexVertexBuffer";
  static constexpr const char* doc =
      "PosNorTexVertexBuffer()\n"
      "\n"
      "A GL vertex buffer of position, normal and texture-coordinate vertices, added one at a time\n"
      "(add(position, normal, texture)) before buffer_data uploads them. Takes no arguments.";
  static constexpr const char* add_name = "vorn.opengl.buffers.vertex_buffer.PosNorTexVertexBuffer.add";
  static constexpr const char* add_doc =
      "PosNorTexVertexBuffer.add(self, Vector3f position, Vector3f normal, Vector2f texture)";
  static constexpr const char* buffer_data_name =
      "vorn.opengl.buffers.vertex_buffer.PosNorTexVertexBuffer.buffer_data";
  static constexpr const char* buffer_data_doc = "PosNorTexVertexBuffer.buffer_data(self)";
  static constexpr const char* stride_name =
      "vorn.opengl.buffers.vertex_buffer.PosNorTexVertexBuffer.get_stride_size";
  static constexpr const char* stride_doc = "PosNorTexVertexBuffer.get_stride_size(self)";
};

template <class Record>
struct RecordBuffer {
  using Kind = RecordKind<Record>;
  using Object = RecordVertexBufferObject<Record>;
  using Class = vorn::ExtensionClass<Object>;
  // The number of fields decides which add overload is enabled and whether add is a one-argument
  // method or takes arguments and keywords.
  static constexpr std::size_t count = std::size(Kind::fields);

  static PyObject* add_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* names[count];
    PyObject* values[count];
    // The argument names are read through their pointers at call time, in field order, so
    // values[i] lines up with Kind::fields[i].
    for (std::size_t i = 0; i < count; ++i) names[i] = *Kind::fields[i].argument;
    if (vorn::parse_arguments("add", args, kwargs, names, count, values) < 0) return fail(op_add);
    return traced(op_add, append(Class::cast(self), values));
  }
  // Used when the record has one field: the single argument is the position vector, passed on
  // unparsed.
  static PyObject* add_one_wrapper(PyObject* self, PyObject* vector) {
    PyObject* values[] = {vector};
    return traced(op_add, append(Class::cast(self), values));
  }
  static PyObject* buffer_data_wrapper(PyObject* self, PyObject*) {
    return traced(op_buffer_data, buffer_data(Class::cast(self), 1));
  }
  static PyObject* stride_wrapper(PyObject* self, PyObject*) {
    return traced(op_stride, get_stride_size(Class::cast(self), 1));
  }

  // The wrapper address matches the add method actually installed, add_one_wrapper for one field
  // and add_wrapper otherwise.
  static inline const Operation op_add{&str_add, count == 1 ? wrapper_address(add_one_wrapper) : wrapper_address(add_wrapper), Kind::add_name};
  static inline const Operation op_buffer_data{&str_buffer_data, wrapper_address(buffer_data_wrapper),
                                               Kind::buffer_data_name};
  static inline const Operation op_stride{&str_get_stride_size, wrapper_address(stride_wrapper), Kind::stride_name};

  // Appends one record built from the vector arguments, one per field.
  static PyObject* append(Object* self, PyObject* const* vectors) {
    // Value-initialised, so any bytes not covered by a field stay zero before the components are
    // copied in.
    Record record{};
    for (std::size_t i = 0; i < count; ++i) {
      const Field& field = Kind::fields[i];
      float values[4];
      // A failing vector leaves the vertex list unchanged, because the record is only appended
      // once every field has been read.
      if (read_vector(vectors[i], field.argument_text, values, field.components) < 0) return fail(op_add);
      // Copies exactly components floats; for a colour, 4 floats fill 16 bytes starting at the
      // colour's offset.
      std::memcpy(reinterpret_cast<char*>(&record) + field.offset, values, field.components * sizeof(float));
    }
    try {
      // push_back may throw when memory runs out; the exception is turned into a Python
      // MemoryError rather than crossing into Python.
      self->vertices.push_back(record);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return fail(op_add);
    }
    Py_RETURN_NONE;
  }

  static PyObject* add(Object* self, PyObject* position, int skip_override)
    requires(count == 1)
  {
    PyObject* result = nullptr;
    // The override receives the original vector objects before any components are read.
    if (overridden(op_add, skip_override, self, result, position)) return traced(op_add, result);
    PyObject* vectors[] = {position};
    return append(self, vectors);
  }
  static PyObject* add(Object* self, PyObject* position, PyObject* second, int skip_override)
    requires(count == 2)
  {
    PyObject* result = nullptr;
    if (overridden(op_add, skip_override, self, result, position, second)) return traced(op_add, result);
    PyObject* vectors[] = {position, second};
    return append(self, vectors);
  }
  static PyObject* add(Object* self, PyObject* position, PyObject* second, PyObject* third, int skip_override)
    requires(count == 3)
  {
    PyObject* result = nullptr;
    if (overridden(op_add, skip_override, self, result, position, second, third)) return traced(op_add, result);
    PyObject* vectors[] = {position, second, third};
    return append(self, vectors);
  }

  // Uploads every record (GL_STATIC_DRAW) between the buffer's own bind and unbind.
  static PyObject* buffer_data(Object* self, int skip_override) {
    PyObject* result = nullptr;
    if (overridden(op_buffer_data, skip_override, self, result)) return traced(op_buffer_data, result);
    if (!vorn::require_gl()) return fail(op_buffer_data);
    // Binding goes through the table with skip_override 0, so a Python override of bind on the
    // subclass runs here too.
    if (!Ref::steal(self->table->bind(self, 0))) return fail(op_buffer_data);
    // The byte count is the record count times the record size: 10 PosColVertex records upload 10
    // * sizeof(PosColVertex) bytes.
    const auto bytes = static_cast<GLsizeiptr>(self->vertices.size() * sizeof(Record));
    // An empty list passes no pointer, so zero bytes of storage are set with no data.
    const void* data = self->vertices.empty() ? nullptr : self->vertices.data();
    // The upload targets whatever name GL_ARRAY_BUFFER holds after the bind above, so it follows
    // an overridden bind as well.
    if (store_buffer(bound_buffer(GL_ARRAY_BUFFER_BINDING), bytes, data, GL_STATIC_DRAW, Kind::name, "buffer_data",
                     "%zu vertices", self->vertices.size()) < 0) {
      // KeptError holds on to the pending storage error while unbind runs, so that error is still
      // the one reported.
      vorn::KeptError kept;  // unbound all the same, the refusal kept
      Ref::steal(self->table->unbind(self, 0));
      return fail(op_buffer_data);
    }
    // An unbind failure after a successful upload still makes buffer_data fail.
    if (!Ref::steal(self->table->unbind(self, 0))) return fail(op_buffer_data);
    Py_RETURN_NONE;
  }

  static PyObject* get_stride_size(Object* self, int skip_override) {
    PyObject* result = nullptr;
    if (overridden(op_stride, skip_override, self, result)) return traced(op_stride, result);
    // The stride is the whole record's size in bytes, padding included, since it comes from
    // sizeof.
    return PyLong_FromSize_t(sizeof(Record));
  }

  // Table members in order: the VertexBuffer table of bind and unbind, then buffer_data, the one
  // add overload enabled for this count, and get_stride_size.
  static inline const typename Kind::Table table{{bind, unbind}, buffer_data, add, get_stride_size};

  // Only one add entry is built, chosen by field count, so each class has exactly one add method.
  static inline PyMethodDef methods[] = {
      count == 1 ? PyMethodDef{"add", add_one_wrapper, METH_O, Kind::add_doc}
                 : PyMethodDef{"add", vorn::method(add_wrapper), METH_VARARGS | METH_KEYWORDS, Kind::add_doc},
      {"buffer_data", buffer_data_wrapper, METH_NOARGS, Kind::buffer_data_doc},
      {"get_stride_size", stride_wrapper, METH_NOARGS, Kind::stride_doc},
      VORN_PICKLE_REFUSAL,
      {nullptr, nullptr, 0, nullptr},
  };

  static int ready(Module& m) {
    Class::table = &table;
    // The vertex list lives in Python-allocated memory, so its constructor and destructor run in
    // place through these hooks.
    Class::construct_native = [](Object* self) { std::construct_at(&self->vertices); };
    Class::destroy_native = [](Object* self) { std::destroy_at(&self->vertices); };
    // VertexBuffer is given as the base type, so record buffers inherit its bind, unbind and
    // gl_id; these classes have no properties of their own.
    return vorn::ready<Class>(m, Kind::qualified, Kind::name, sizeof(Object), methods, nullptr, false,
                              &VertexBufferClass::type, Kind::doc);
  }
};

// ---------------------------------------------------------------------------------------------- module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_vertex_buffer =
    "VertexBuffer()\n"
    "\n"
    "A GL vertex buffer, the base of the vertex buffers that hold a mesh's vertices. Takes no arguments.";

int init_classes(Module& m) {
  // VertexBuffer must be ready before the record buffers, since each of them names it as its base
  // type.
  VertexBufferClass::table = &vertex_buffer_table;
  VertexBufferClass::initialise = initialise_vertex_buffer;
  VertexBufferClass::construct_native = [](VertexBufferObject* self) { std::construct_at(&self->created); };
  VertexBufferClass::destroy_native = [](VertexBufferObject* self) { std::destroy_at(&self->created); };
  if (vorn::ready<VertexBufferClass>(m, "vorn.opengl.buffers.vertex_buffer.VertexBuffer", "VertexBuffer",
                                     sizeof(VertexBufferObject), vertex_buffer_methods, vertex_buffer_properties,
                                     false, nullptr, doc_vertex_buffer) < 0) {
    return m.fail(__LINE__);
  }
  // Each record class is readied in turn, and the first failure stops the rest, reported with its
  // own source line.
  if (RecordBuffer<PosVertex>::ready(m) < 0) return m.fail(__LINE__);
  if (RecordBuffer<PosColVertex>::ready(m) < 0) return m.fail(__LINE__);
  if (RecordBuffer<PosNorTexVertex>::ready(m) < 0) return m.fail(__LINE__);
  return 0;
}

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "vertex_buffer",
                          "GL vertex buffers of positions, colours, normals and texture coordinates.",
                          -1, nullptr};

// Each record fills one str_ pointer from its text, including the four component names in x, y, z,
// w order; the empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_buffer_data, "buffer_data"),
    vorn::identifier(&str_add, "add"),
    vorn::identifier(&str_get_stride_size, "get_stride_size"),
    vorn::identifier(&str_position, "position"),
    vorn::identifier(&str_color, "color"),
    vorn::identifier(&str_normal, "normal"),
    vorn::identifier(&str_texture, "texture"),
    vorn::identifier(&str_components[0], "x"),
    vorn::identifier(&str_components[1], "y"),
    vorn::identifier(&str_components[2], "z"),
    vorn::identifier(&str_components[3], "w"),
    {},
};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.buffers.vertex_buffer",
    .source_path = "vorn\\opengl\\buffers\\vertex_buffer.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// The module's entry point; the strings and init_classes above are run through module_state.load.
PyMODINIT_FUNC PyInit_vertex_buffer() { return module_state.load(); }
