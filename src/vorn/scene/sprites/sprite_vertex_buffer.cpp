// DynamicSpriteVertexBuffer: the sprite records a billboard pass collects between two draws. Records are
// appended during a frame, sorted by depth and uploaded in one call at draw time, and taken out of use
// afterwards; the storage and its stale records stay, so a steady run of frames allocates nothing.
#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "vorn/opengl/buffer_storage.hpp"
#include "vorn/opengl/buffers/raw_floats.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/sprites/billboard_pass_module.hpp"

namespace vorn::scene::billboard {

namespace {

using opengl::Operation;
using opengl::fail;
using opengl::traced;
using BufferClass = ExtensionClass<DynamicSpriteVertexBufferObject>;
using tensik::Vector2fObject;
using tensik::Vector4fObject;

// The header asserts 96 bytes, so each record is 24 floats. `raw` and its views count in these
// floats.
constexpr std::size_t record_size = sizeof(SpriteVertex);
constexpr Py_ssize_t floats_per_record = record_size / sizeof(float);

// Interned names for method lookup and keyword parsing, filled from `strings` in
// ready_sprite_vertex_buffer. float_four is created there separately.
PyObject *str_add, *str_add_vertex, *str_flush, *str_buffer_data, *str_get_stride_size, *str_position,
    *str_extents, *str_texture, *str_texture_extents, *str_color, *str_outline_color, *str_glow_color, *str_depth,
    *str_scale, *str_layer, *str_id, *float_four;

// Terminated by the empty record.
const ModuleStringRecord strings[] = {
    identifier(&str_add, "add"),
    identifier(&str_add_vertex, "add_vertex"),
    identifier(&str_flush, "flush"),
    identifier(&str_buffer_data, "buffer_data"),
    identifier(&str_get_stride_size, "get_stride_size"),
    identifier(&str_position, "position"),
    identifier(&str_extents, "extents"),
    identifier(&str_texture, "texture"),
    identifier(&str_texture_extents, "texture_extents"),
    identifier(&str_color, "color"),
    identifier(&str_outline_color, "outline_color"),
    identifier(&str_glow_color, "glow_color"),
    identifier(&str_depth, "depth"),
    identifier(&str_scale, "scale"),
    identifier(&str_layer, "layer"),
    identifier(&str_id, "id"),
    {},
};

#define BUFFER_PATH "vorn.scene.sprites.billboard_pass.DynamicSpriteVertexBuffer"

// Declared ahead because the Operation records below take the wrappers' addresses.
PyObject* add_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* add_vertex_wrapper(PyObject* self, PyObject* vertex);
PyObject* flush_wrapper(PyObject* self, PyObject*);
PyObject* buffer_data_wrapper(PyObject* self, PyObject*);
PyObject* get_stride_size_wrapper(PyObject* self, PyObject*);

// Each Operation ties a method name and its wrapper to a traceback path. The overridden, traced
// and fail calls below all take one.
const Operation op_add{&str_add, opengl::wrapper_address(add_wrapper), BUFFER_PATH ".add"};
const Operation op_add_vertex{&str_add_vertex, opengl::wrapper_address(add_vertex_wrapper), BUFFER_PATH ".add_vertex"};
const Operation op_flush{&str_flush, opengl::wrapper_address(flush_wrapper), BUFFER_PATH ".flush"};
const Operation op_buffer_data{&str_buffer_data, opengl::wrapper_address(buffer_data_wrapper),
                               BUFFER_PATH ".buffer_data"};
const Operation op_get_stride_size{&str_get_stride_size, opengl::wrapper_address(get_stride_size_wrapper),
                                   BUFFER_PATH ".get_stride_size"};
// These three have no name or wrapper. They only name traceback entries for the constructor and
// the two property getters.
const Operation op_init{nullptr, nullptr, BUFFER_PATH ".__cinit__"};
const Operation op_vertices{nullptr, nullptr, BUFFER_PATH ".vertices.__get__"};
const Operation op_raw{nullptr, nullptr, BUFFER_PATH ".raw.__get__"};

DynamicSpriteVertexBufferObject* cast(PyObject* self) { return BufferClass::cast(self); }
PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }

// The records in use, checked against the stored ones: native code can write `count`, and nothing may
// read or sort past the stored records.
int records_in_use(DynamicSpriteVertexBufferObject* self, std::size_t& out) {
  // For example, count 5 with 3 stored records is refused. So is a negative count. Either refusal
  // happens before anything is written.
  if (self->count < 0 || static_cast<std::size_t>(self->count) > self->_vertices.size()) {
    PyErr_Format(PyExc_ValueError, "count %d is outside the %zu stored sprite records", self->count,
                 self->_vertices.size());
    return -1;
  }
  out = static_cast<std::size_t>(self->count);
  return 0;
}

// ------------------------------------------------------------------------------------------- appending

// Puts `vertex` at position `count`, over a stale record or at the end of the storage.
int append(DynamicSpriteVertexBufferObject* self, const SpriteVertex& vertex) {
  std::size_t at;
  if (records_in_use(self, at) < 0) return -1;
  auto& records = self->_vertices;
  // Checked before the increment below, so count never passes the int32 maximum.
  if (self->count == std::numeric_limits<std::int32_t>::max()) {
    PyErr_SetString(PyExc_MemoryError, "a sprite vertex buffer holds at most 2147483647 records in use");
    return -1;
  }
  // After a flush, count is 0 while the storage still holds the old records. For example, with 100
  // stored, the next 100 appends overwrite them in place and allocate nothing.
  if (at < records.size()) {
    records[at] = vertex;
  } else {
    // Growing would move the storage under the open views.
    if (self->raw_exports > 0 && records.size() == records.capacity()) {
      PyErr_SetString(PyExc_BufferError, "cannot add a sprite record while a raw view holds the full record storage");
      return -1;
    }
    try {
      // If the allocation fails, a MemoryError is raised and count is not incremented.
      records.push_back(vertex);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return -1;
    }
  }
  ++self->count;
  return 0;
}

PyObject* add_vertex(DynamicSpriteVertexBufferObject* self, SpriteVertex vertex, int skip_override) {
  PyObject* result = nullptr;
  // If an add_vertex override is found, it receives the record in dict form. Its result is
  // returned, and nothing is appended here.
  if (record_overridden(op_add_vertex, skip_override, self, vertex, result)) return traced(op_add_vertex, result);
  if (append(self, vertex) < 0) return fail(op_add_vertex);
  Py_RETURN_NONE;
}

PyObject* add_vertex_wrapper(PyObject* self, PyObject* record) {
  SpriteVertex vertex;
  if (sprite_vertex_from_dict(record, vertex) < 0) return fail(op_add_vertex);
  // The wrapper passes 1 to skip the override lookup. Calls through the table pass 0 and do look.
  return traced(op_add_vertex, add_vertex(cast(self), vertex, 1));
}

// The components are copied from the host vector objects, which the callers have already
// type-checked.
tensik::float2 pair(const Vector2fObject* v) { return {v->x, v->y}; }
tensik::float4 quad(const Vector4fObject* v) { return {v->x, v->y, v->z, v->w}; }

PyObject* add(DynamicSpriteVertexBufferObject* self, Vector2fObject* position, Vector2fObject* extents,
              Vector2fObject* texture, Vector2fObject* texture_extents, Vector4fObject* color,
              Vector4fObject* outline_color, Vector4fObject* glow_color, float depth, float scale, float layer,
              float id, int skip_override) {
  PyObject* result = nullptr;
  // All eleven arguments are handed to an override, if one is found, in parameter order.
  if (opengl::overridden(op_add, skip_override, self, result, as_object(position), as_object(extents),
                         as_object(texture), as_object(texture_extents), as_object(color), as_object(outline_color),
                         as_object(glow_color), depth, scale, layer, id)) {
    return traced(op_add, result);
  }
  // The values are stored unchanged. Position fills _pos_min, extents fills _pos_max, texture
  // fills _tex_min and texture_extents fills _tex_max.
  const SpriteVertex vertex{pair(position), pair(extents), pair(texture), pair(texture_extents), quad(color),
                            quad(outline_color), quad(glow_color), depth, scale, layer, id};
  if (append(self, vertex) < 0) return fail(op_add);
  Py_RETURN_NONE;
}

// The four numbers are converted first, then the seven vectors are tested, all before anything is stored.
PyObject* add_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* names[] = {str_position, str_extents, str_texture, str_texture_extents, str_color, str_outline_color,
                       str_glow_color, str_depth, str_scale, str_layer, str_id};
  static constexpr const char* vector_names[] = {"position", "extents", "texture", "texture_extents",
                                                 "color", "outline_color", "glow_color"};
  PyObject* values[11];
  float numbers[4];
  if (parse_arguments("add", args, nargs, kwnames, names, 11, values) < 0) return fail(op_add);
  // values[7..10] are depth, scale, layer and id. They become numbers[0..3].
  for (int i = 0; i < 4; ++i) {
    if (to_float(values[7 + i], numbers[i]) < 0) return fail(op_add);
  }
  for (int i = 0; i < 7; ++i) {
    // Arguments 0 to 3 must be Vector2f and 4 to 6 Vector4f, matching vector_names.
    PyTypeObject* type = i < 4 ? imports::vector2f : imports::vector4f;
    if (check_argument_type(values[i], type, vector_names[i], false) < 0) return fail(op_add);
  }
  // The casts are valid only because every argument passed its type check above.
  auto v2 = [&](int i) { return reinterpret_cast<Vector2fObject*>(values[i]); };
  auto v4 = [&](int i) { return reinterpret_cast<Vector4fObject*>(values[i]); };
  return traced(op_add, add(cast(self), v2(0), v2(1), v2(2), v2(3), v4(4), v4(5), v4(6), numbers[0], numbers[1],
                            numbers[2], numbers[3], 1));
}

// ---------------------------------------------------------------------------------------- flush, upload

PyObject* flush(DynamicSpriteVertexBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_flush, skip_override, self, result)) return traced(op_flush, result);
  // Only count is reset. The stored records and the capacity stay, for append to overwrite.
  self->count = 0;
  Py_RETURN_NONE;
}

PyObject* flush_wrapper(PyObject* self, PyObject*) { return traced(op_flush, flush(cast(self), 1)); }

PyObject* get_stride_size(DynamicSpriteVertexBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_get_stride_size, skip_override, self, result)) return traced(op_get_stride_size, result);
  // Always 96, the full record size.
  return traced(op_get_stride_size, PyLong_FromSize_t(record_size));
}

PyObject* get_stride_size_wrapper(PyObject* self, PyObject*) {
  return traced(op_get_stride_size, get_stride_size(cast(self), 1));
}

// The record size the buffer reports through its table (a subclass may redefine it), as a number of
// bytes of one stored record that may be read: larger than a record, or negative, is refused.
int upload_stride(DynamicSpriteVertexBufferObject* self, Py_ssize_t& out) {
  // The stride is asked for through the table with override lookup on, so a subclass's
  // get_stride_size decides the value.
  Ref stride = Ref::steal(table_of(self)->get_stride_size(self, 0));
  if (!stride) return -1;
  // An integer too large for Py_ssize_t raises OverflowError rather than being clipped.
  const Py_ssize_t bytes = PyNumber_AsSsize_t(stride.get(), PyExc_OverflowError);
  if (bytes == -1 && PyErr_Occurred()) return -1;
  // For example, 96 and 48 pass, while 100 and -1 are refused.
  if (bytes < 0 || static_cast<std::size_t>(bytes) > record_size) {
    PyErr_Format(PyExc_ValueError,
                 "get_stride_size() gave %zd; an upload reads between 0 and %zu bytes of each sprite record", bytes,
                 record_size);
    return -1;
  }
  out = bytes;
  return 0;
}

PyObject* buffer_data(DynamicSpriteVertexBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_buffer_data, skip_override, self, result)) return traced(op_buffer_data, result);
  std::size_t in_use;
  if (records_in_use(self, in_use) < 0) return fail(op_buffer_data);
  auto& records = self->_vertices;
  // Only the in-use records are sorted, in place. Stale records past count keep their positions.
  if (sort_by_depth(records.data(), in_use) < 0) {
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
      name_refusal("DynamicSpriteVertexBuffer.buffer_data: cannot sort the %zu sprite records by depth", in_use);
    }
    return fail(op_buffer_data);
  }
  // Binds through the table. Only a null result counts as failure, and the returned object is
  // dropped.
  if (!Ref::steal(self->table->bind(self, 0))) return fail(op_buffer_data);
  Py_ssize_t stride;
  if (upload_stride(self, stride) < 0 || !require_gl()) return fail(op_buffer_data);
  // The byte count is records in use times stride, taken from the start of the storage. For
  // example, 10 records at stride 96 give 960 bytes.
  const auto bytes = static_cast<GLsizeiptr>(in_use) * stride;
  if (opengl::store_buffer(opengl::bound_buffer(GL_ARRAY_BUFFER_BINDING), bytes, records.data(), GL_DYNAMIC_DRAW,
                           "DynamicSpriteVertexBuffer", "buffer_data",
                           "the sprite records (%zu of them)", in_use) < 0) {
    KeptError kept;  // unbound all the same, the refusal kept
    Ref::steal(self->table->unbind(self, 0));
    return fail(op_buffer_data);
  }
  // An unbind failure after a successful upload still fails the call.
  if (!Ref::steal(self->table->unbind(self, 0))) return fail(op_buffer_data);
  Py_RETURN_NONE;
}

PyObject* buffer_data_wrapper(PyObject* self, PyObject*) {
  return traced(op_buffer_data, buffer_data(cast(self), 1));
}

// Filled in ready_sprite_vertex_buffer, after the base class's entries.
DynamicSpriteVertexBufferTable table;

// ----------------------------------------------------------------------------------------- properties

PyObject* get_vertices(PyObject* self, void*) {
  // Lists every stored record up to the storage size, not just the `count` in use.
  const auto& records = cast(self)->_vertices;
  return traced(op_vertices, sprite_vertices_to_list(records.data(), records.size()));
}

// The callbacks give the data pointer, the float count of all stored records (size × 24), and the
// export counter that append checks.
const opengl::RawFloatStorage raw_storage{
    [](PyObject* owner) { return reinterpret_cast<float*>(cast(owner)->_vertices.data()); },
    [](PyObject* owner) { return static_cast<Py_ssize_t>(cast(owner)->_vertices.size()) * floats_per_record; },
    [](PyObject* owner) { return &cast(owner)->raw_exports; },
};

// Floats per record: the reported record size / 4, truncated. A view never reaches past the stored records.
int raw_floats_per_record(DynamicSpriteVertexBufferObject* self, Py_ssize_t& out) {
  Ref stride = Ref::steal(table_of(self)->get_stride_size(self, 0));
  // Divides as a float by 4.0, so a stride that is not a multiple of 4 is accepted. For example,
  // 96 gives 24.0 and 50 gives 12.5, which becomes 12.
  Ref quarter = Ref::steal(stride ? PyNumber_TrueDivide(stride.get(), float_four) : nullptr);
  // A missing quotient becomes -1.0. PyErr_Occurred tells a real failure apart, and a genuine -1.0
  // falls outside the range anyway.
  const double floats = quarter ? PyFloat_AsDouble(quarter.get()) : -1.0;
  if (floats == -1.0 && PyErr_Occurred()) return -1;
  // Accepts values strictly between -1 and 25. NaN fails both comparisons and is refused, and -0.5
  // passes and truncates to 0.
  if (!(floats > -1.0 && floats < static_cast<double>(floats_per_record + 1))) {
    PyErr_Format(PyExc_ValueError,
                 "get_stride_size() gave %R; a raw view reads between 0 and %zd floats of each sprite record",
                 stride.get(), floats_per_record);
    return -1;
  }
  out = static_cast<Py_ssize_t>(floats);
  return 0;
}

PyObject* raw_view(PyObject* self) {
  DynamicSpriteVertexBufferObject* buffer = cast(self);
  const auto stored = static_cast<Py_ssize_t>(buffer->_vertices.size());
  Py_ssize_t floats;
  if (raw_floats_per_record(buffer, floats) < 0) return nullptr;
  // With capacity 0, no storage has been allocated, so there is no pointer to view.
  if (buffer->_vertices.capacity() == 0) {
    PyErr_SetString(PyExc_ValueError, "cannot create an array from a null pointer");
    return nullptr;
  }
  // The view's length is stored records times floats per record. For example, 3 stored at 24
  // floats give 72 floats, stale records included.
  return opengl::raw_floats(self, raw_storage, stored * floats);
}

PyObject* get_raw(PyObject* self, void*) { return traced(op_raw, raw_view(self)); }

// -------------------------------------------------------------------------------------------- the class

PyObject* new_buffer(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return traced(op_init, BufferClass::tp_new(subtype, args, kwargs));
}

constexpr const char* class_doc =
    "DynamicSpriteVertexBuffer()\n"
    "\n"
    "The GL vertex buffer a BillboardPass fills each frame with one record a sprite or glyph (add,\n"
    "add_vertex) and uploads at its draw. Takes no arguments.";

PyMethodDef methods[] = {
    {"add", method(add_wrapper), METH_FASTCALL | METH_KEYWORDS,
     "DynamicSpriteVertexBuffer.add(self, Vector2f position, Vector2f extents, Vector2f texture, "
     "Vector2f texture_extents, Vector4f color, Vector4f outline_color, Vector4f glow_color, float depth, "
     "float scale, float layer, float id)"},
    {"add_vertex", add_vertex_wrapper, METH_O, "DynamicSpriteVertexBuffer.add_vertex(self, SpriteVertex v)"},
    {"flush", flush_wrapper, METH_NOARGS, "DynamicSpriteVertexBuffer.flush(self)"},
    {"buffer_data", buffer_data_wrapper, METH_NOARGS, "DynamicSpriteVertexBuffer.buffer_data(self)"},
    {"get_stride_size", get_stride_size_wrapper, METH_NOARGS, "DynamicSpriteVertexBuffer.get_stride_size(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef properties[] = {
    {"vertices", get_vertices, nullptr, "every stored record in dict form, stale ones included", nullptr},
    {"raw", get_raw, nullptr, "the stored records as a writable view of 32-bit floats", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Returns false when the lookup is skipped, or when no override is found and no error occurred.
// Otherwise it returns true, with `result` holding the override's return value or null with an
// exception from the lookup, the dict conversion or the call.
bool record_overridden(const Operation& op, int skip_override, void* self, const SpriteVertex& vertex,
                       PyObject*& result) {
  if (skip_override) return false;
  Ref callable = Ref::steal(find_override(static_cast<PyObject*>(self), *op.name, op.wrapper));
  if (!callable && !PyErr_Occurred()) return false;
  Ref record = Ref::steal(callable ? sprite_vertex_to_dict(vertex) : nullptr);
  result = record ? PyObject_CallOneArg(callable.get(), record.get()) : nullptr;
  return true;
}

// Drops the first `retired` in-use records and moves the rest to the front. For example, count 10
// with 4 retired moves records 4..9 to 0..5 and sets count to 6.
void retire_records(DynamicSpriteVertexBufferObject* buffer, std::int32_t retired) {
  std::size_t in_use;
  // An invalid count clears its error and changes nothing.
  if (records_in_use(buffer, in_use) < 0) {
    PyErr_Clear();
    return;
  }
  // The value is clamped to [0, count], so a negative number retires nothing and a large one
  // retires everything.
  const auto first = static_cast<std::size_t>(std::clamp<std::int32_t>(retired, 0, buffer->count));
  auto& records = buffer->_vertices;
  std::copy(records.begin() + static_cast<std::ptrdiff_t>(first), records.begin() + static_cast<std::ptrdiff_t>(in_use),
            records.begin());
  buffer->count = static_cast<std::int32_t>(in_use - first);
}

int ready_sprite_vertex_buffer(Module& m) {
  // float_four is the divisor raw_floats_per_record uses.
  if (create_module_strings(strings) < 0 || !(float_four = PyFloat_FromDouble(4.0))) return m.fail(__LINE__);
  // The base's bind and unbind first, then this class's own slots.
  PyTypeObject* base = opengl::inherit_vertex_buffer(table);
  if (!base) return m.fail(__LINE__);
  table.buffer_data = buffer_data;
  table.add = add;
  table.add_vertex = add_vertex;
  table.flush = flush;
  table.get_stride_size = get_stride_size;
  BufferClass::table = &table;
  BufferClass::base = base;
  // The object's memory does not construct the vector member, so it is built in place here.
  // destroy_native ends its lifetime to match.
  BufferClass::construct_native = [](DynamicSpriteVertexBufferObject* self) {
    std::construct_at(&self->_vertices);
    self->count = 0;
    self->raw_exports = 0;
  };
  BufferClass::destroy_native = [](DynamicSpriteVertexBufferObject* self) { std::destroy_at(&self->_vertices); };
  const ClassSpec spec{BUFFER_PATH, "DynamicSpriteVertexBuffer", sizeof(DynamicSpriteVertexBufferObject), class_doc,
                       methods, properties, new_buffer, BufferClass::tp_dealloc, nullptr, nullptr, base, &table};
  return ready_class(m, BufferClass::type, spec) < 0 ? m.fail(__LINE__) : 0;
}

// Returns the class after ready_sprite_vertex_buffer has set it up.
PyTypeObject* sprite_vertex_buffer_type() { return &BufferClass::type; }

int ready_raw_view(Module& m) {
  // Registers the float view type that opengl::raw_floats creates.
  return opengl::ready_raw_floats("vorn.scene.sprites.billboard_pass._RawFloats") < 0 ? m.fail(__LINE__) : 0;
}

}  // namespace vorn::scene::billboard
