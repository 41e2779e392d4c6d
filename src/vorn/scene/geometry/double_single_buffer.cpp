// The double-single vertex buffer class shared by the mesh modules: records, upload, the `vertices`
// copy, the zero-copy `raw` view and pickling.
#include "vorn/scene/geometry/double_single_buffer.hpp"

#include <memory>
#include <string>
#include <utility>

#include "vorn/opengl/buffer_storage.hpp"
#include "vorn/opengl/buffers/raw_floats.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/scene/geometry/double_single_buffer_class.hpp"
#include "vorn/scene/geometry/mesh_imports.hpp"

namespace vorn::scene::geometry {
namespace {

using opengl::Operation;
using BufferClass = ExtensionClass<DoubleSingleBufferObject>;

// The layout "(_gl_id, _vertices)" of the pickled state.
constexpr long layout_checksum = 0xd66f295;
// With 4-byte floats, each 24-byte record is 6 floats (hi x, y, z then lo x, y, z), so the raw
// view of 10 vertices is 60 floats long.
constexpr Py_ssize_t floats_per_record = sizeof(DoubleSingleVertex) / sizeof(float);
// Joined with the class name to make the module-level unpickle function's name: class "C" gives
// "_vorn_unpickle_C".
constexpr const char* unpickle_prefix = "_vorn_unpickle_";

// Interned names filled from the strings table by create_module_strings at readiness; str_unpickle
// is not in that table, because its text depends on the class name, so ready_double_single_buffer
// makes it after make_texts.
PyObject *str_add, *str_buffer_data, *str_get_stride_size, *str_dict, *str_new, *str_update, *str_position,
    *str_hi, *str_lo, *str_x, *str_y, *str_z, *str_unpickle_type, *str_unpickle_checksum, *str_unpickle_state,
    *str_unpickle;

// The empty record ends the table.
const ModuleStringRecord strings[] = {
    identifier(&str_add, "add"),
    identifier(&str_buffer_data, "buffer_data"),
    identifier(&str_get_stride_size, "get_stride_size"),
    identifier(&str_dict, "__dict__"),
    identifier(&str_new, "__new__"),
    identifier(&str_update, "update"),
    identifier(&str_position, "_position"),
    identifier(&str_hi, "hi"),
    identifier(&str_lo, "lo"),
    identifier(&str_x, "x"),
    identifier(&str_y, "y"),
    identifier(&str_z, "z"),
    identifier(&str_unpickle_type, "_vorn_unpickle_type"),
    identifier(&str_unpickle_checksum, "_vorn_unpickle_checksum"),
    identifier(&str_unpickle_state, "_vorn_unpickle_state"),
    {},
};

// Texts that name the class, made once at readiness; method docs and traceback names point into them.
struct Texts {
  // The Operation qualified names, the method docs and the unpickle function's ml_name hold
  // c_str() pointers into these strings, so they must not be reassigned once the class is ready.
  std::string dotted, init, add, buffer_data, get_stride_size, vertices_get, raw_get, reduce, setstate;
  std::string doc_class, doc_add, doc_buffer_data, doc_get_stride_size;
  std::string unpickle, unpickle_qualified, raw_view;
} texts;

// Declared ahead so the Operation records below can point at them.
PyObject* buffer_data_wrapper(PyObject* self, PyObject*);
PyObject* add_wrapper(PyObject* self, PyObject* position);
PyObject* get_stride_size_wrapper(PyObject* self, PyObject*);

// Each Operation pairs a method name with its native wrapper; the typed operations pass it to
// opengl::overridden, traced and fail, and make_texts fills in its qualified name.
Operation op_buffer_data{&str_buffer_data, reinterpret_cast<void*>(buffer_data_wrapper), nullptr};
Operation op_add{&str_add, reinterpret_cast<void*>(add_wrapper), nullptr};
Operation op_get_stride_size{&str_get_stride_size, reinterpret_cast<void*>(get_stride_size_wrapper), nullptr};
// These carry no method name or wrapper and serve only as qualified names for tracebacks of
// __cinit__, the getters and pickling.
Operation op_init{nullptr, nullptr, nullptr}, op_reduce{nullptr, nullptr, nullptr},
    op_setstate{nullptr, nullptr, nullptr}, op_vertices{nullptr, nullptr, nullptr}, op_raw{nullptr, nullptr, nullptr},
    op_unpickle{nullptr, nullptr, nullptr};

DoubleSingleBufferObject* cast(PyObject* self) { return BufferClass::cast(self); }

// ------------------------------------------------------------------------------------ typed operations

PyObject* buffer_data(DoubleSingleBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  // opengl::overridden, given skip_override, decides whether another implementation supplies the
  // result; the wrappers below always pass 1.
  if (opengl::overridden(op_buffer_data, skip_override, self, result)) return opengl::traced(op_buffer_data, result);
  // Slot 0 binds this object's buffer, so the bound_buffer(GL_ARRAY_BUFFER_BINDING) query in the
  // upload finds it.
  Ref bound = Ref::steal(self->table->bind(self, 0));
  if (!bound || !require_gl()) return opengl::fail(op_buffer_data);
  // The records are stored in the GPU layout: one upload straight from the store.
  if (opengl::store_buffer(opengl::bound_buffer(GL_ARRAY_BUFFER_BINDING),
                           static_cast<GLsizeiptr>(self->_vertices.size() * sizeof(DoubleSingleVertex)),
                           self->_vertices.data(), GL_STATIC_DRAW, _PyType_Name(Py_TYPE(self)), "buffer_data",
                           "%zu vertices", self->_vertices.size()) < 0) {
    KeptError kept;  // unbound all the same, the refusal kept
    // The unbind result is stolen into a temporary and dropped at once, so an unbind error cannot
    // replace the upload's.
    Ref::steal(self->table->unbind(self, 0));
    return opengl::fail(op_buffer_data);
  }
  // Unbinding can fail after a good upload; that is then reported as a failure of buffer_data.
  Ref unbound = Ref::steal(self->table->unbind(self, 0));
  if (!unbound) return opengl::fail(op_buffer_data);
  Py_RETURN_NONE;
}

// Only appends to the store in main memory; nothing reaches the GPU until buffer_data.
PyObject* add(DoubleSingleBufferObject* self, PyObject* position, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_add, skip_override, self, result, position)) return opengl::traced(op_add, result);
  // The typed slot checks the argument itself, since callers through the table do not pass through
  // add_wrapper.
  if (check_argument_type(position, imports::vector3, "position", false) < 0) return opengl::fail(op_add);
  auto& records = self->_vertices;
  // Refused only when the vector is full, because a push_back within capacity does not move
  // storage and an open view stays valid: with capacity 8 and 5 records, the 6th to 8th adds
  // succeed and the 9th is refused while a view exists.
  if (self->raw_exports > 0 && records.size() == records.capacity()) {
    PyErr_SetString(PyExc_BufferError, "cannot add a vertex while a raw view holds the full vertex storage");
    return opengl::fail(op_add);
  }
  // The position is split into hi and lo floats before the store is touched.
  const DoubleSingleVertex record{imports::to_double_single3(reinterpret_cast<tensik::Vector3Object*>(position), 0)};
  try {
    // push_back leaves the records unchanged if it throws, so a bad_alloc becomes a MemoryError
    // with the store intact.
    records.push_back(record);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return opengl::fail(op_add);
  }
  Py_RETURN_NONE;
}

PyObject* get_stride_size(DoubleSingleBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_get_stride_size, skip_override, self, result)) {
    return opengl::traced(op_get_stride_size, result);
  }
  // The stride is one record, 24 bytes: the distance between consecutive vertices in the uploaded
  // buffer.
  return opengl::traced(op_get_stride_size, PyLong_FromSize_t(sizeof(DoubleSingleVertex)));
}

// Filled at readiness: inherit_vertex_buffer copies in the base's bind and unbind, then slots 2 to
// 4 are set; BufferClass::table points here.
DoubleSingleBufferTable table;

// The Python-facing wrappers call the typed operation with skip_override 1 and trace the result
// again under the same operation.
PyObject* buffer_data_wrapper(PyObject* self, PyObject*) {
  return opengl::traced(op_buffer_data, buffer_data(cast(self), 1));
}
PyObject* add_wrapper(PyObject* self, PyObject* position) {
  // The Python-facing check runs with its last flag true; the typed add repeats the check with
  // false.
  if (check_argument_type(position, imports::vector3, "position", true) < 0) return opengl::fail(op_add);
  return opengl::traced(op_add, add(cast(self), position, 1));
}
PyObject* get_stride_size_wrapper(PyObject* self, PyObject*) {
  return opengl::traced(op_get_stride_size, get_stride_size(cast(self), 1));
}

// ------------------------------------------------------------------------------------------- vertices

PyObject* float3_dict(const tensik::float3& v) {
  // Builds {"x", "y", "z"} with the floats widened to Python floats; any failed allocation or
  // insertion returns null, and the Refs release what was made.
  Ref dict = Ref::steal(PyDict_New());
  Ref x = Ref::steal(PyFloat_FromDouble(v.x)), y = Ref::steal(PyFloat_FromDouble(v.y)),
      z = Ref::steal(PyFloat_FromDouble(v.z));
  if (!dict || !x || !y || !z || PyDict_SetItem(dict.get(), str_x, x.get()) < 0 ||
      PyDict_SetItem(dict.get(), str_y, y.get()) < 0 || PyDict_SetItem(dict.get(), str_z, z.get()) < 0) {
    return nullptr;
  }
  return dict.release();
}

// {"_position": {"hi": {...}, "lo": {...}}}
PyObject* record_dict(const DoubleSingleVertex& record) {
  // Nests two float3_dicts under "hi" and "lo", then wraps them under "_position", the shape
  // convert_record reads back.
  Ref position = Ref::steal(PyDict_New());
  Ref hi = Ref::steal(float3_dict(record._position.hi)), lo = Ref::steal(float3_dict(record._position.lo));
  if (!position || !hi || !lo || PyDict_SetItem(position.get(), str_hi, hi.get()) < 0 ||
      PyDict_SetItem(position.get(), str_lo, lo.get()) < 0) {
    return nullptr;
  }
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || PyDict_SetItem(dict.get(), str_position, position.get()) < 0) return nullptr;
  return dict.release();
}

// Builds a new list on each call, so changing the result never touches the store; if PyList_New
// fails, the loop never runs and release() returns null with the error set.
PyObject* vertices_list(DoubleSingleBufferObject* self) {
  const auto& records = self->_vertices;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
  for (std::size_t n = 0; list && n < records.size(); ++n) {
    PyObject* item = record_dict(records[n]);
    // Returning here drops the partly filled list, whose unfilled slots are still NULL.
    if (!item) return nullptr;
    // PyList_SET_ITEM steals the item's reference.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(n), item);
  }
  return list.release();
}

PyObject* get_vertices(PyObject* self, void*) { return opengl::traced(op_vertices, vertices_list(cast(self))); }

// ------------------------------------------------------------------------------------------ raw views

const opengl::RawFloatStorage raw_storage{
    [](PyObject* owner) { return reinterpret_cast<float*>(cast(owner)->_vertices.data()); },
    [](PyObject* owner) { return static_cast<Py_ssize_t>(cast(owner)->_vertices.size()) * floats_per_record; },
    [](PyObject* owner) { return &cast(owner)->raw_exports; },
};

// Refuses the two cases with nothing to view: storage never allocated (capacity 0) and an empty
// store that still has capacity, for example after restore assigned zero records. Otherwise the
// view spans size × 6 floats, so 4 vertices give 24; the raw_storage callbacks read the data
// pointer, length and export counter from the owner.
PyObject* raw_memoryview(PyObject* self) {
  const auto& records = cast(self)->_vertices;
  if (records.capacity() == 0) {
    PyErr_SetString(PyExc_ValueError, "cannot create an array from a null pointer");
    return nullptr;
  }
  if (records.empty()) {
    PyErr_Format(PyExc_ValueError, "Invalid shape in axis %d: %d.", 0, 0);
    return nullptr;
  }
  return opengl::raw_floats(self, raw_storage, static_cast<Py_ssize_t>(records.size()) * floats_per_record);
}

PyObject* get_raw(PyObject* self, void*) { return opengl::traced(op_raw, raw_memoryview(self)); }

// ------------------------------------------------------------------------------------------- pickling

int check_mapping(PyObject* item) {
  // Any object PyMapping_Check accepts passes, not only dicts.
  if (PyMapping_Check(item)) return 0;
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "a mapping", Py_TYPE(item)->tp_name);
  return -1;
}

// item[key] of a mapping; a missing key names the record field.
PyObject* field(PyObject* item, PyObject* key) {
  // A KeyError becomes a ValueError naming the missing key; other lookup errors pass through
  // unchanged.
  PyObject* value = PyObject_GetItem(item, key);
  if (!value && PyErr_ExceptionMatches(PyExc_KeyError)) {
    PyErr_Format(PyExc_ValueError, "No value specified for struct attribute '%U'", key);
  }
  return value;
}

// Fields are converted in x, y, z order and stop at the first failure, leaving earlier components
// written: {"x": 1, "y": 2} sets x and y, then fails on 'z'.
int convert_float3(PyObject* item, tensik::float3& out) {
  if (check_mapping(item) < 0) return -1;
  const std::pair<PyObject*, float*> fields[] = {{str_x, &out.x}, {str_y, &out.y}, {str_z, &out.z}};
  for (auto [key, destination] : fields) {
    Ref value = Ref::steal(field(item, key));
    if (!value || to_float(value.get(), *destination) < 0) return -1;
  }
  return 0;
}

// hi is converted before lo, and both must be mappings.
int convert_double_single3(PyObject* item, tensik::double_single3& out) {
  if (check_mapping(item) < 0) return -1;
  Ref hi = Ref::steal(field(item, str_hi));
  if (!hi || convert_float3(hi.get(), out.hi) < 0) return -1;
  Ref lo = Ref::steal(field(item, str_lo));
  return lo && convert_float3(lo.get(), out.lo) == 0 ? 0 : -1;
}

// Only "_position" is read; other keys of the record are ignored.
int convert_record(PyObject* item, DoubleSingleVertex& out) {
  if (check_mapping(item) < 0) return -1;
  Ref position = Ref::steal(field(item, str_position));
  return position && convert_double_single3(position.get(), out._position) == 0 ? 0 : -1;
}

// PyIter_Next returns null both at exhaustion and on error, so PyErr_Occurred tells them apart; on
// failure out keeps what was appended, and restore discards it.
int convert_records(PyObject* iterable, std::vector<DoubleSingleVertex>& out) {
  Ref iterator = Ref::steal(PyObject_GetIter(iterable));
  if (!iterator) return -1;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    DoubleSingleVertex record;
    if (convert_record(item.get(), record) < 0) return -1;
    try {
      out.push_back(record);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return -1;
    }
  }
  return PyErr_Occurred() ? -1 : 0;
}

// Only the upper bound is checked, because callers pass 0 to 2 and have already made sure state is
// an exact tuple; the item is a borrowed reference.
int tuple_item(PyObject* state, Py_ssize_t index, PyObject*& out) {
  if (index >= PyTuple_GET_SIZE(state)) {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    return -1;
  }
  out = PyTuple_GET_ITEM(state, index);
  return 0;
}

// Restores a buffer from (gl name, records[, attribute dictionary]). The name is stored at once; the
// records replace the old ones only when all of them converted.
int restore(DoubleSingleBufferObject* self, PyObject* state) {
  // None passes check_state, but restore refuses it with the TypeError that subscripting None
  // raises; unpickle skips restore for None itself.
  if (state == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return -1;
  }
  PyObject* item = nullptr;
  GLuint name = 0;
  if (tuple_item(state, 0, item) < 0 || to_uint32(item, "GLuint", name) < 0) return -1;
  // The name this object created stays its own and is deleted with it; the restored one is not owned.
  self->_gl_id = name;
  // The records are converted into a local vector first, so a bad record leaves _vertices
  // untouched.
  std::vector<DoubleSingleVertex> records;
  if (tuple_item(state, 1, item) < 0 || convert_records(item, records) < 0) return -1;
  auto& store = self->_vertices;
  // A count that fits the capacity is copied in place, so a raw view's pointer stays valid: with
  // capacity 16, 10 restored records reuse the storage. A larger count needs new storage, which is
  // refused while views exist; otherwise swap hands the new buffer to the store and frees the old
  // one with the local vector.
  if (records.size() <= store.capacity()) {
    store.assign(records.begin(), records.end());  // keeps the storage
  } else if (self->raw_exports > 0) {
    PyErr_SetString(PyExc_BufferError, "cannot replace the vertices while a raw view holds their storage");
    return -1;
  } else {
    store.swap(records);
  }
  // A two-item state has no attribute dictionary. A third item is merged into the instance
  // __dict__ through its update method, and is ignored silently when the object has no __dict__.
  if (PyTuple_GET_SIZE(state) <= 2) return 0;
  Ref dict = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(self), str_dict));
  if (!dict) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  Ref updated = Ref::steal(PyObject_CallMethodOneArg(dict.get(), str_update, PyTuple_GET_ITEM(state, 2)));
  return updated ? 0 : -1;
}

int check_state(PyObject* state) {
  // Only an exact tuple or None is accepted; tuple subclasses are refused.
  if (state == Py_None || PyTuple_CheckExact(state)) return 0;
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "tuple", Py_TYPE(state)->tp_name);
  return -1;
}

// Without a __dict__ this returns (unpickle, (type, checksum, state)), so unpickle restores the
// object itself. With one it returns (unpickle, (type, checksum, None), (gl_id, vertices, dict)),
// so unpickle only creates the object and __setstate__ restores everything, dictionary included.
PyObject* reduce_buffer(PyObject* self) {
  Ref gl_id = Ref::steal(PyLong_FromUnsignedLong(cast(self)->_gl_id));
  Ref vertices = Ref::steal(vertices_list(cast(self)));
  if (!gl_id || !vertices) return nullptr;
  Ref state = Ref::steal(PyTuple_Pack(2, gl_id.get(), vertices.get()));
  if (!state) return nullptr;
  Ref dict = Ref::steal(PyObject_GetAttr(self, str_dict));
  if (!dict) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
  }
  // Looked up among the module's globals at every call.
  PyObject* unpickle = PyDict_GetItemWithError(this_module().dict(), str_unpickle);
  // A deleted global raises the NameError a Python name lookup would; the function is borrowed
  // here, and PyTuple_Pack takes its own reference.
  if (!unpickle) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", str_unpickle);
    return nullptr;
  }
  // The checksum is stored in every pickle, and unpickle compares it with its own before building
  // anything.
  Ref checksum = Ref::steal(PyLong_FromLong(layout_checksum));
  if (!checksum) return nullptr;
  // The object's own type is pickled, so a subclass comes back as that subclass.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
  if (!dict) {
    Ref arguments = Ref::steal(PyTuple_Pack(3, type, checksum.get(), state.get()));
    return arguments ? PyTuple_Pack(2, unpickle, arguments.get()) : nullptr;
  }
  // With an attribute dictionary the unpickler calls __setstate__ with the full state afterwards.
  Ref full_state = Ref::steal(PyTuple_Pack(3, gl_id.get(), vertices.get(), dict.get()));
  Ref arguments = Ref::steal(PyTuple_Pack(3, type, checksum.get(), Py_None));
  if (!full_state || !arguments) return nullptr;
  return PyTuple_Pack(3, unpickle, arguments.get(), full_state.get());
}

PyObject* reduce_wrapper(PyObject* self, PyObject*) { return opengl::traced(op_reduce, reduce_buffer(self)); }

PyObject* setstate_wrapper(PyObject* self, PyObject* state) {
  if (check_state(state) < 0 || restore(cast(self), state) < 0) return opengl::fail(op_setstate);
  Py_RETURN_NONE;
}

// The three arguments may be given by position or by keyword under the _vorn_unpickle_* names.
PyObject* unpickle(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_unpickle_type, str_unpickle_checksum, str_unpickle_state};
  PyObject* values[3];
  std::int32_t checksum = 0;
  if (parse_arguments(texts.unpickle.c_str(), args, kwargs, names, 3, values) < 0 ||
      to_int32(values[1], checksum) < 0) {
    return opengl::fail(op_unpickle);
  }
  if (checksum != layout_checksum) {
    Ref pickle = Ref::steal(PyImport_ImportModule("pickle"));
    // If importing pickle or fetching PickleError fails, that error is the one reported.
    Ref error = Ref::steal(pickle ? PyObject_GetAttrString(pickle.get(), "PickleError") : nullptr);
    if (error) {
      PyErr_Format(error.get(), "Incompatible checksums (%d vs 0xd66f295 = (_gl_id, _vertices))", checksum);
    }
    return opengl::fail(op_unpickle);
  }
  // Calls the class's __new__ with the pickled type; CPython's __new__ wrapper requires that type
  // to be a subtype of this class.
  Ref object = Ref::steal(
      PyObject_CallMethodOneArg(reinterpret_cast<PyObject*>(&BufferClass::type), str_new, values[0]));
  PyObject* state = values[2];
  // A None state, the form used with an attribute dictionary, skips restore; pickle then calls
  // __setstate__ with the full state.
  if (!object || (state != Py_None && (check_state(state) < 0 || restore(cast(object.get()), state) < 0))) {
    return opengl::fail(op_unpickle);
  }
  return object.release();
}

// --------------------------------------------------------------------------------------------- class

PyObject* new_buffer(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  // Without loaded GL entry points the base could not create its buffer.
  if (!require_gl()) return opengl::fail(op_init);
  // The object is created only after the GL check passes, and the result is traced under
  // __cinit__.
  return opengl::traced(op_init, BufferClass::tp_new(subtype, args, kwargs));
}

// make_texts sets ml_doc for entries 0 to 2 by position, so reordering these entries means
// changing make_texts to match.
PyMethodDef methods[] = {
    {"buffer_data", buffer_data_wrapper, METH_NOARGS, nullptr},
    {"add", add_wrapper, METH_O, nullptr},
    {"get_stride_size", get_stride_size_wrapper, METH_NOARGS, nullptr},
    {"__reduce__", reduce_wrapper, METH_NOARGS, nullptr},
    {"__setstate__", setstate_wrapper, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// Both properties have no setter and are read-only.
PyGetSetDef properties[] = {
    {"vertices", get_vertices, nullptr, nullptr, nullptr},
    {"raw", get_raw, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The name is set by make_texts, and method() adapts the keyword-taking signature.
PyMethodDef unpickle_definition = {nullptr, method(unpickle), METH_VARARGS | METH_KEYWORDS, nullptr};

// For module "m" and class "C": dotted "m.C", qualified names such as "m.C.add" and
// "m.C.vertices.__get__", unpickle name "_vorn_unpickle_C" (qualified "m._vorn_unpickle_C"), and
// raw view class "m._RawFloats".
void make_texts(const char* module_name, const char* class_name) {
  const std::string dotted = std::string(module_name) + "." + class_name;
  texts.dotted = dotted;
  texts.init = dotted + ".__cinit__";
  texts.add = dotted + ".add";
  texts.buffer_data = dotted + ".buffer_data";
  texts.get_stride_size = dotted + ".get_stride_size";
  texts.vertices_get = dotted + ".vertices.__get__";
  texts.raw_get = dotted + ".raw.__get__";
  texts.reduce = dotted + ".__reduce__";
  texts.setstate = dotted + ".__setstate__";
  texts.doc_class = std::string(class_name) +
                   "()\n"
                   "\n"
                   "A GL vertex buffer of a mesh's positions in double-single form: each Vector3 added (add) is kept\n"
                   "as two Vector3f, its value rounded to floats and the remainder, which the shaders add back\n"
                   "relative to the eye. Takes no arguments.";
  texts.doc_add = std::string(class_name) + ".add(self, Vector3 position)";
  texts.doc_buffer_data = std::string(class_name) + ".buffer_data(self)";
  texts.doc_get_stride_size = std::string(class_name) + ".get_stride_size(self)";
  texts.unpickle = std::string(unpickle_prefix) + class_name;
  texts.unpickle_qualified = std::string(module_name) + "." + texts.unpickle;
  texts.raw_view = std::string(module_name) + "._RawFloats";
  // These pointers are taken only after every string above is assigned.
  op_init.qualified = texts.init.c_str();
  op_add.qualified = texts.add.c_str();
  op_buffer_data.qualified = texts.buffer_data.c_str();
  op_get_stride_size.qualified = texts.get_stride_size.c_str();
  op_vertices.qualified = texts.vertices_get.c_str();
  op_raw.qualified = texts.raw_get.c_str();
  op_reduce.qualified = texts.reduce.c_str();
  op_setstate.qualified = texts.setstate.c_str();
  op_unpickle.qualified = texts.unpickle_qualified.c_str();
  methods[0].ml_doc = texts.doc_buffer_data.c_str();
  methods[1].ml_doc = texts.doc_add.c_str();
  methods[2].ml_doc = texts.doc_get_stride_size.c_str();
  unpickle_definition.ml_name = texts.unpickle.c_str();
}

}  // namespace

// The order matters: strings first, then texts, then str_unpickle (which needs texts), then the
// base table, then the class; each failure goes through m.fail with its line.
int ready_double_single_buffer(Module& m, const char* module_name, const char* class_name) {
  if (create_module_strings(strings) < 0) return m.fail(__LINE__);
  make_texts(module_name, class_name);
  // reduce_buffer looks this name up among the module globals, so define_unpickle_function must
  // set the attribute under the same text.
  str_unpickle = PyUnicode_InternFromString(texts.unpickle.c_str());
  if (!str_unpickle) return m.fail(__LINE__);
  // The base's bind and unbind first, then this class's own slots.
  PyTypeObject* base = opengl::inherit_vertex_buffer(table);
  if (!base) return m.fail(__LINE__);
  // Slots 2 to 4 follow the base's bind and unbind.
  table.buffer_data = buffer_data;
  table.add = add;
  table.get_stride_size = get_stride_size;
  BufferClass::table = &table;
  BufferClass::base = base;
  // Object memory comes without a constructed vector, so it is placement-constructed here with no
  // exports; destroy_native is the matching destructor call.
  BufferClass::construct_native = [](DoubleSingleBufferObject* self) {
    std::construct_at(&self->_vertices);
    self->raw_exports = 0;
  };
  BufferClass::destroy_native = [](DoubleSingleBufferObject* self) { std::destroy_at(&self->_vertices); };
  const ClassSpec spec{texts.dotted.c_str(), class_name, sizeof(DoubleSingleBufferObject), texts.doc_class.c_str(),
                       methods,
                       properties, new_buffer, BufferClass::tp_dealloc, nullptr, nullptr, base, &table};
  return ready_class(m, BufferClass::type, spec) < 0 ? m.fail(__LINE__) : 0;
}

PyTypeObject* double_single_buffer_type() { return &BufferClass::type; }

// Uses the raw-view name that make_texts fills, so this must run after ready_double_single_buffer.
int ready_raw_view(Module& m) { return opengl::ready_raw_floats(texts.raw_view.c_str()) < 0 ? m.fail(__LINE__) : 0; }

int define_unpickle_function(Module& m) {
  Ref module_name = Ref::steal(PyUnicode_FromString(m.dotted_name()));
  // The function's module is the module's dotted name, so pickle can find it by module and
  // attribute name.
  Ref function = Ref::steal(module_name ? PyCFunction_NewEx(&unpickle_definition, nullptr, module_name.get())
                                        : nullptr);
  return function && m.set_attribute(texts.unpickle.c_str(), function.get()) == 0 ? 0 : m.fail(__LINE__);
}

}  // namespace vorn::scene::geometry
