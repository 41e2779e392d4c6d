// vorn.opengl.buffers.element_store: the element-array (index) buffers every mesh draws through.
#include "vorn/opengl/buffers/element_store.hpp"

#include <memory>
#include <utility>

#include "vorn/opengl/buffer_storage.hpp"
#include "vorn/opengl/gl_name.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::ElementStoreObject;
using vorn::opengl::ElementStoreTable;
using vorn::opengl::IntElementStoreObject;
using vorn::opengl::IntElementStoreTable;
using vorn::opengl::fail;
using vorn::opengl::Operation;
using vorn::opengl::overridden;
using vorn::opengl::traced;
using vorn::opengl::wrapper_address;

using ElementStoreClass = vorn::ExtensionClass<ElementStoreObject>;
using IntElementStoreClass = vorn::ExtensionClass<IntElementStoreObject>;

// Interned method names, set through the strings records below.
PyObject* str_bind;
PyObject* str_unbind;
PyObject* str_buffer_data;
PyObject* str_add;

// ---------------------------------------------------------------------------------------- ElementStore

PyObject* bind_wrapper(PyObject* self, PyObject*);
// Declared ahead because the Operation records below take their addresses before the wrappers are
// defined.
PyObject* unbind_wrapper(PyObject* self, PyObject*);
PyObject* base_buffer_data_wrapper(PyObject* self, PyObject*);
PyObject* buffer_data_wrapper(PyObject* self, PyObject*);
PyObject* add_wrapper(PyObject* self, PyObject* i);

// Each Operation holds the method's name, its wrapper's address and the dotted name used in
// traces.
const Operation op_bind{&str_bind, wrapper_address(bind_wrapper),
                        "vorn.opengl.buffers.element_store.ElementStore.bind"};
const Operation op_unbind{&str_unbind, wrapper_address(unbind_wrapper),
                          "vorn.opengl.buffers.element_store.ElementStore.unbind"};
const Operation op_base_buffer_data{&str_buffer_data, wrapper_address(base_buffer_data_wrapper),
                                    "vorn.opengl.buffers.element_store.ElementStore.buffer_data"};
// Shares str_buffer_data with op_base_buffer_data; the wrapper and dotted name distinguish the
// subclass method.
const Operation op_buffer_data{&str_buffer_data, wrapper_address(buffer_data_wrapper),
                               "vorn.opengl.buffers.element_store.IntElementStore.buffer_data"};
const Operation op_add{&str_add, wrapper_address(add_wrapper),
                       "vorn.opengl.buffers.element_store.IntElementStore.add"};

// Binds `target` to the element-array binding point; GL calls need loaded entry points.
PyObject* bind_element_array(GLuint target, const Operation& op) {
  // Fails before any GL call when require_gl does not succeed.
  if (!vorn::require_gl()) return fail(op);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, target);
  Py_RETURN_NONE;
}

PyObject* bind(ElementStoreObject* self, int skip_override) {
  PyObject* result = nullptr;
  // When overridden reports true, result holds the override's return value, which traced passes
  // on.
  if (overridden(op_bind, skip_override, self, result)) return traced(op_bind, result);
  return bind_element_array(self->gl_id, op_bind);
}

PyObject* unbind(ElementStoreObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_unbind, skip_override, self, result)) return traced(op_unbind, result);
  // Binding 0 leaves no buffer on the element-array binding point.
  return bind_element_array(0, op_unbind);
}

PyObject* base_buffer_data(ElementStoreObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_base_buffer_data, skip_override, self, result)) return traced(op_base_buffer_data, result);
  // The base class has nothing to upload.
  PyErr_SetNone(PyExc_NotImplementedError);
  // Without an override the base class always raises NotImplementedError.
  return fail(op_base_buffer_data);
}

// Slot order bind, unbind, buffer_data; the subclass table copies these first.
const ElementStoreTable element_store_table = {bind, unbind, base_buffer_data};

// ------------------------------------------------------------------------------------- IntElementStore

PyObject* buffer_data(ElementStoreObject* base, int skip_override) {
  // Takes ElementStoreObject* to fit the base slot's type; only the IntElementStore table holds
  // this function, so the cast matches the object.
  auto* self = static_cast<IntElementStoreObject*>(base);
  PyObject* result = nullptr;
  if (overridden(op_buffer_data, skip_override, self, result)) return traced(op_buffer_data, result);
  // Goes through the table with skip_override 0 as a native caller, so an override of bind is
  // used; binding also makes a name from glGenBuffers a buffer object, which glNamedBufferData
  // requires.
  Ref bound = Ref::steal(self->table->bind(self, 0));
  if (!bound) return fail(op_buffer_data);
  // Four bytes per index, e.g. 6 indices give 24 bytes.
  const auto bytes = static_cast<GLsizeiptr>(self->indices.size() * sizeof(std::uint32_t));
  // Stores into whatever is actually bound rather than gl_id, so an overridden bind decides the
  // buffer; an empty list passes null with 0 bytes.
  if (vorn::opengl::store_buffer(vorn::opengl::bound_buffer(GL_ELEMENT_ARRAY_BUFFER_BINDING), bytes,
                                 self->indices.empty() ? nullptr : self->indices.data(), GL_STATIC_DRAW,
                                 "IntElementStore", "buffer_data", "%zu indices",
                                 self->indices.size()) < 0) {
    // Unbound all the same, the refusal kept.
    vorn::KeptError kept;
    // The unbind result is discarded; only the refusal is reported.
    Ref::steal(self->table->unbind(self, 0));
    return fail(op_buffer_data);
  }
  Ref unbound = Ref::steal(self->table->unbind(self, 0));
  // A failing unbind still fails the operation even after the upload succeeded.
  if (!unbound) return fail(op_buffer_data);
  Py_RETURN_NONE;
}

// Appends without range checks or deduplication; indices reach GL only at the next buffer_data.
PyObject* add(IntElementStoreObject* self, std::uint32_t i, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_add, skip_override, self, result, i)) return traced(op_add, result);
  try {
    // push_back can throw std::bad_alloc, which is turned into MemoryError rather than escaping
    // into Python.
    self->indices.push_back(i);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return fail(op_add);
  }
  Py_RETURN_NONE;
}

// Filled in init_classes from the base table before the subclass is readied.
IntElementStoreTable int_element_store_table;

// ------------------------------------------------------------------------------------------- wrappers

// A failing body gets the method's own entry after its own (the host call shows both).
PyObject* bind_wrapper(PyObject* self, PyObject*) {
  // Wrappers pass skip_override 1, as the call already came through the host method.
  auto* store = ElementStoreClass::cast(self);
  return traced(op_bind, store->table->bind(store, 1));
}
PyObject* unbind_wrapper(PyObject* self, PyObject*) {
  auto* store = ElementStoreClass::cast(self);
  return traced(op_unbind, store->table->unbind(store, 1));
}
PyObject* base_buffer_data_wrapper(PyObject* self, PyObject*) {
  return traced(op_base_buffer_data, base_buffer_data(ElementStoreClass::cast(self), 1));
}
PyObject* buffer_data_wrapper(PyObject* self, PyObject*) {
  return traced(op_buffer_data, buffer_data(ElementStoreClass::cast(self), 1));
}
PyObject* add_wrapper(PyObject* self, PyObject* argument) {
  std::uint32_t i;
  // A value that to_uint32 refuses fails here, before add runs.
  if (vorn::to_uint32(argument, "unsigned int", i) < 0) return fail(op_add);
  return traced(op_add, add(IntElementStoreClass::cast(self), i, 1));
}

// Needs loaded GL entry points; the name from glGenBuffers has no storage until buffer_data.
int initialise(ElementStoreObject* self, PyObject*, PyObject*) {
  if (!vorn::require_gl()) {
    VORN_TRACEBACK("vorn.opengl.buffers.element_store.ElementStore.__cinit__");
    return -1;
  }
  GLuint name = 0;
  glGenBuffers(1, &name);
  // Ownership of the new name passes to the object's gl_id and gl_context fields.
  vorn::gl::Buffer::own(name).release_to(self->gl_id, self->gl_context);
  return 0;
}

PyObject* get_gl_id(PyObject* self, void*) { return PyLong_FromUnsignedLong(ElementStoreClass::cast(self)->gl_id); }

PyObject* get_indices(PyObject* self, void*) {
  const auto& indices = IntElementStoreClass::cast(self)->indices;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(indices.size())));
  // Stops when list is reset; the items already set go with the list.
  for (std::size_t n = 0; list && n < indices.size(); ++n) {
    PyObject* item = PyLong_FromUnsignedLong(indices[n]);
    // PyList_SET_ITEM steals item, so no further reference is dropped here.
    if (!item) list.reset();
    else PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(n), item);
  }
  if (!list) VORN_TRACEBACK("vorn.opengl.buffers.element_store.IntElementStore.indices.__get__");
  return list.release();
}

// Backs len(), counting indices added so far, not what was last uploaded.
Py_ssize_t length(PyObject* self) {
  return static_cast<Py_ssize_t>(IntElementStoreClass::cast(self)->indices.size());
}

// Both tables end with a null sentinel, as Python requires.
PyMethodDef element_store_methods[] = {
    {"bind", bind_wrapper, METH_NOARGS, "ElementStore.bind(self)"},
    {"unbind", unbind_wrapper, METH_NOARGS, "ElementStore.unbind(self)"},
    {"buffer_data", base_buffer_data_wrapper, METH_NOARGS, "ElementStore.buffer_data(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef element_store_properties[] = {
    {"gl_id", get_gl_id, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyMethodDef int_element_store_methods[] = {
    {"buffer_data", buffer_data_wrapper, METH_NOARGS, "IntElementStore.buffer_data(self)"},
    {"add", add_wrapper, METH_O, "IntElementStore.add(self, unsigned int i)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef int_element_store_properties[] = {
    {"indices", get_indices, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Only sq_length is set, so len() works but indexing does not.
PySequenceMethods int_element_store_sequence = {.sq_length = length};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_element_store =
    "ElementStore()\n"
    "\n"
    "A GL index buffer: the element indices a mesh's triangles or lines are drawn through, filled from\n"
    "the host (buffer_data uploads them). Takes no arguments.";
constexpr const char* doc_int_element_store =
    "IntElementStore()\n"
    "\n"
    "An ElementStore of 32-bit unsigned indices, added one at a time (add) before buffer_data uploads\n"
    "them. Takes no arguments.";

int init_classes(Module& m) {
  ElementStoreClass::table = &element_store_table;
  ElementStoreClass::initialise = initialise;
  // IntElementStore's destruction chains here as well.
  ElementStoreClass::destroy_native = [](ElementStoreObject* self) {
    vorn::gl::Buffer::own(std::exchange(self->gl_id, 0), self->gl_context);
  };
  // The base is readied first because the subclass below names its type as base.
  if (vorn::ready<ElementStoreClass>(m, "vorn.opengl.buffers.element_store.ElementStore", "ElementStore",
                                     sizeof(ElementStoreObject), element_store_methods, element_store_properties,
                                     false, nullptr, doc_element_store) < 0) {
    return m.fail(__LINE__);
  }
  // The subclass table starts with the base's slots; buffer_data is its own, add is new.
  static_cast<ElementStoreTable&>(int_element_store_table) = element_store_table;
  int_element_store_table.buffer_data = buffer_data;
  int_element_store_table.add = add;
  IntElementStoreClass::table = &int_element_store_table;
  // indices is constructed in place in the object's memory; destroy_native below destroys it to
  // match.
  IntElementStoreClass::construct_native = [](IntElementStoreObject* self) {
    std::construct_at(&self->indices);
  };
  IntElementStoreClass::destroy_native = [](IntElementStoreObject* self) { std::destroy_at(&self->indices); };
  IntElementStoreClass::type.tp_as_sequence = &int_element_store_sequence;
  if (vorn::ready<IntElementStoreClass>(m, "vorn.opengl.buffers.element_store.IntElementStore", "IntElementStore",
                                        sizeof(IntElementStoreObject), int_element_store_methods,
                                        int_element_store_properties, false, &ElementStoreClass::type,
                                        doc_int_element_store) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Pairs each string pointer with its text, ending with an empty record.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_buffer_data, "buffer_data"),
    vorn::identifier(&str_add, "add"),
    {},
};

// An m_size of -1 gives the module no per-module state; no docstring.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "element_store", nullptr, -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.buffers.element_store",
    .source_path = "vorn\\opengl\\buffers\\element_store.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// Python's entry point for element_store; module_state.load builds the module.
PyMODINIT_FUNC PyInit_element_store() { return module_state.load(); }
