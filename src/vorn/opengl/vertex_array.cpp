// vorn.opengl.vertex_array: VertexAttribute (where one attribute location reads a vertex buffer),
// VertexDescription (the attributes of a vertex layout) and VertexArray (a GL vertex-array object recording a
// description and an optional index buffer).
#include "vorn/opengl/vertex_array.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/runtime/memory.hpp"

namespace {

using namespace vorn::opengl;
using vorn::Module;
using vorn::Ref;

// Interned attribute and keyword names, each filled in through its record in `strings` below; they
// serve as argument names for the constructors, as method names for override lookups and as
// attribute names fetched from buffers and stores.
PyObject* str_apply;
PyObject* str_add_attribute;
PyObject* str_bind;
PyObject* str_unbind;
PyObject* str_get_stride_size;
PyObject* str_gl_id;
PyObject* str_buffer;
PyObject* str_location;
PyObject* str_components;
PyObject* str_gl_type;
PyObject* str_normalized;
PyObject* str_offset;
PyObject* str_vertex_description;
PyObject* str_element_store;

// The imported VertexBuffer class, set up by import_classes; its `type` is what the `buffer`
// argument of VertexAttribute is checked against, both when it is constructed and again in apply.
vorn::ImportedClass<VertexBufferTable> vertex_buffer;

using VertexAttributeClass = vorn::ExtensionClass<VertexAttributeObject, &VertexAttributeObject::buffer>;
using VertexDescriptionClass = vorn::ExtensionClass<VertexDescriptionObject, &VertexDescriptionObject::attributes>;
using VertexArrayClass = vorn::ExtensionClass<VertexArrayObject, &VertexArrayObject::vertex_description,
                                              &VertexArrayObject::element_store>;

// ---------------------------------------------------------------------------------------- VertexAttribute

PyObject* apply_wrapper(PyObject* self, PyObject*);
// Carries the Python method name and the address of the native wrapper, so overridden() can tell a
// Python override of apply from the native method; the qualified name labels traceback entries.
const Operation op_apply{&str_apply, wrapper_address(apply_wrapper), "vorn.opengl.vertex_array.VertexAttribute.apply"};
// With no method name and no wrapper, this operation only labels traceback entries when __cinit__
// fails.
const Operation op_attribute_construct{nullptr, nullptr, "vorn.opengl.vertex_array.VertexAttribute.__cinit__"};

// The types check_attribute accepts for gl_type; any other GLenum is refused with ValueError
// before GL sees it.
constexpr GLenum vertex_types[] = {GL_BYTE,
                                   GL_UNSIGNED_BYTE,
                                   GL_SHORT,
                                   GL_UNSIGNED_SHORT,
                                   GL_INT,
                                   GL_UNSIGNED_INT,
                                   GL_HALF_FLOAT,
                                   GL_FLOAT,
                                   GL_DOUBLE,
                                   GL_FIXED,
                                   GL_INT_2_10_10_10_REV,
                                   GL_UNSIGNED_INT_2_10_10_10_REV,
                                   GL_UNSIGNED_INT_10F_11F_11F_REV};

// The buffer's record size from its get_stride_size(); 0 (tightly packed) when it has none.
int stride_of(PyObject* buffer, std::int32_t& stride) {
  // Only an AttributeError means "no stride" and gives 0; any other error from the lookup, the
  // call or the int32 conversion returns -1 with the exception left pending.
  Ref method = Ref::steal(PyObject_GetAttr(buffer, str_get_stride_size));
  if (!method) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    stride = 0;
    return 0;
  }
  Ref size = Ref::steal(PyObject_CallNoArgs(method.get()));
  return size ? vorn::to_int32(size.get(), stride) : -1;
}

// What GL would refuse when the attribute is recorded, refused here with ValueError instead.
int check_attribute(const VertexAttributeObject* self) {
  const char* problem = nullptr;
  // These limit queries need a current GL context, which initialise_attribute makes sure of with
  // require_gl before it calls this.
  if (self->location >= static_cast<GLuint>(vorn::gl::integer(GL_MAX_VERTEX_ATTRIBS))) {
    problem = "location is beyond the context's vertex attributes";
  } else if (self->components < 1 || self->components > 4) {
    problem = "components must be 1 to 4";
  } else if (std::find(std::begin(vertex_types), std::end(vertex_types), self->gl_type) == std::end(vertex_types)) {
    problem = "gl_type is not a GL vertex attribute type";
  } else if (self->offset < 0) {
    problem = "offset is negative";
  } else if (self->stride < 0 || self->stride > vorn::gl::integer(GL_MAX_VERTEX_ATTRIB_STRIDE)) {
    problem = "the buffer's stride is outside what GL takes";
  }
  if (!problem) return 0;
  // The message lists every field, whichever one failed, so one error shows the whole attribute;
  // gl_type prints in hex, the form GL constants are usually written in.
  PyErr_Format(PyExc_ValueError,
               "VertexAttribute: %s (location %u, components %d, gl_type 0x%04x, offset %d, stride %d)", problem,
               self->location, self->components, self->gl_type, self->offset, self->stride);
  return -1;
}

// The six arguments are converted left to right and the chain stops at the first failure, so
// fields before it may already be written. The stride is read from the buffer once, here, and is
// not read again later.
int initialise_attribute(VertexAttributeObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_buffer, str_location, str_components, str_gl_type, str_normalized, str_offset};
  PyObject* values[6];
  bool normalized = false;
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 6, values) < 0 ||
      vorn::check_argument_type(values[0], vertex_buffer.type, "buffer", false) < 0 ||
      vorn::to_uint32(values[1], "GLuint", self->location) < 0 || vorn::to_int32(values[2], self->components) < 0 ||
      vorn::to_uint32(values[3], "GLenum", self->gl_type) < 0 || vorn::to_bool(values[4], normalized) < 0 ||
      vorn::to_int32(values[5], self->offset) < 0 || stride_of(values[0], self->stride) < 0 || !vorn::require_gl()) {
    // Returning -1 with the exception pending tells the caller that construction failed; fail()
    // adds the traceback entry.
    fail(op_attribute_construct);
    return -1;
  }
  // Kept as GL_TRUE or GL_FALSE because it is handed straight to glVertexAttribPointer.
  self->normalized = normalized ? GL_TRUE : GL_FALSE;
  if (check_attribute(self) < 0) {
    fail(op_attribute_construct);
    return -1;
  }
  // The buffer slot is written only after every check has passed, so a failed construction leaves
  // it as it was.
  vorn::assign_slot(self->buffer, values[0]);
  return 0;
}

// Records this attribute in whichever vertex array is bound at the time; record_layout calls it
// while the new array is bound. A Python override, when one runs, replaces all of the native work
// below.
PyObject* apply(VertexAttributeObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_apply, skip_override, self, result)) return traced(op_apply, result);
  // The buffer is type-checked again here because its _gl_id is read through a plain cast just
  // below.
  if (vorn::check_argument_type(self->buffer, vertex_buffer.type, "buffer", false) < 0 || !vorn::require_gl()) {
    return fail(op_apply);
  }
  // glVertexAttribPointer captures whatever buffer is bound to GL_ARRAY_BUFFER, so the bind has to
  // come first. It also changes the GL_ARRAY_BUFFER binding, which initialise_array saves
  // beforehand and restores afterwards.
  glBindBuffer(GL_ARRAY_BUFFER, reinterpret_cast<VertexBufferObject*>(self->buffer)->_gl_id);
  // GL takes a buffer-relative byte offset in a pointer parameter: an offset of 12 is passed as
  // the address 12.
  glVertexAttribPointer(self->location, self->components, self->gl_type, self->normalized, self->stride,
                        reinterpret_cast<const void*>(static_cast<std::intptr_t>(self->offset)));
  glEnableVertexAttribArray(self->location);
  Py_RETURN_NONE;
}

// skip_override is 1 because a call through the Python method is already the method that was asked
// for; looking for an override again could loop.
PyObject* apply_wrapper(PyObject* self, PyObject*) { return traced(op_apply, apply(VertexAttributeClass::cast(self), 1)); }

// The native method table; record_layout calls apply through it with skip_override 0, so a Python
// subclass's apply runs instead.
const VertexAttributeTable attribute_table{apply};

template <auto Member>
PyObject* get_attribute_number(PyObject* self, void*) {
  // One getter serves every numeric field; the member pointer picks the field, and to_python
  // converts it according to that field's type.
  return vorn::to_python(VertexAttributeClass::cast(self)->*Member);
}
PyObject* get_attribute_buffer(PyObject* self, void*) { return Py_NewRef(VertexAttributeClass::cast(self)->buffer); }
PyObject* get_attribute_normalized(PyObject* self, void*) {
  // normalized is stored as a GLboolean and handed back as a Python bool.
  return PyBool_FromLong(VertexAttributeClass::cast(self)->normalized);
}

// Pickling is refused; a GL name cannot outlive its context.
PyMethodDef attribute_methods[] = {
    {"apply", apply_wrapper, METH_NOARGS, "VertexAttribute.apply(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// No entry has a setter, so an attribute's fields are fixed once it is constructed.
PyGetSetDef attribute_properties[] = {
    {"buffer", get_attribute_buffer, nullptr, nullptr, nullptr},
    {"location", get_attribute_number<&VertexAttributeObject::location>, nullptr, nullptr, nullptr},
    {"components", get_attribute_number<&VertexAttributeObject::components>, nullptr, nullptr, nullptr},
    {"gl_type", get_attribute_number<&VertexAttributeObject::gl_type>, nullptr, nullptr, nullptr},
    {"normalized", get_attribute_normalized, nullptr, nullptr, nullptr},
    {"offset", get_attribute_number<&VertexAttributeObject::offset>, nullptr, nullptr, nullptr},
    {"stride", get_attribute_number<&VertexAttributeObject::stride>, nullptr, "bytes from one record to the next",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------- VertexDescription

PyObject* add_attribute_wrapper(PyObject* self, PyObject* attribute);
// The name and wrapper address let overridden() detect a Python add_attribute override.
const Operation op_add_attribute{&str_add_attribute, wrapper_address(add_attribute_wrapper),
                                 "vorn.opengl.vertex_array.VertexDescription.add_attribute"};
const Operation op_description_construct{nullptr, nullptr, "vorn.opengl.vertex_array.VertexDescription.__cinit__"};

// Appends without checking for duplicates: the same attribute added twice is applied twice when a
// VertexArray records the description.
PyObject* add_attribute(VertexDescriptionObject* self, PyObject* attribute, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_add_attribute, skip_override, self, result, attribute)) return traced(op_add_attribute, result);
  if (vorn::check_argument_type(attribute, &VertexAttributeClass::type, "attribute", false) < 0) {
    return fail(op_add_attribute);
  }
  // The slot is expected to be the list from initialise_description; anything else fails with the
  // AttributeError that a missing `append` would raise.
  if (!PyList_Check(self->attributes)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.30s'", Py_TYPE(self->attributes)->tp_name,
                 "append");
    return fail(op_add_attribute);
  }
  if (PyList_Append(self->attributes, attribute) < 0) return fail(op_add_attribute);
  Py_RETURN_NONE;
}

PyObject* add_attribute_wrapper(PyObject* self, PyObject* attribute) {
  return traced(op_add_attribute, add_attribute(VertexDescriptionClass::cast(self), attribute, 1));
}

// Native table, so other modules can call add_attribute without a Python lookup.
const VertexDescriptionTable description_table{add_attribute};

// Takes no arguments of its own (any given are ignored).
int initialise_description(VertexDescriptionObject* self, PyObject*, PyObject*) {
  // Each initialisation starts from an empty list; Py_SETREF below releases whatever the slot held
  // before.
  PyObject* attributes = PyList_New(0);
  if (!attributes) {
    fail(op_description_construct);
    return -1;
  }
  Py_SETREF(self->attributes, attributes);
  return 0;
}

// Hands back the list itself, not a copy, so appending to it directly also changes the
// description.
PyObject* get_attributes(PyObject* self, void*) { return Py_NewRef(VertexDescriptionClass::cast(self)->attributes); }

PyMethodDef description_methods[] = {
    {"add_attribute", add_attribute_wrapper, METH_O, "VertexDescription.add_attribute(self, VertexAttribute attribute)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef description_properties[] = {
    {"attributes", get_attributes, nullptr, "list of VertexAttribute, in the order added", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------------- VertexArray

PyObject* array_bind_wrapper(PyObject* self, PyObject*);
// Declared before the operations so their wrapper addresses can be taken here.
PyObject* array_unbind_wrapper(PyObject* self, PyObject*);
const Operation op_array_bind{&str_bind, wrapper_address(array_bind_wrapper),
                              "vorn.opengl.vertex_array.VertexArray.bind"};
const Operation op_array_unbind{&str_unbind, wrapper_address(array_unbind_wrapper),
                                "vorn.opengl.vertex_array.VertexArray.unbind"};
const Operation op_array_construct{nullptr, nullptr, "vorn.opengl.vertex_array.VertexArray.__cinit__"};

// Records `layout` in the new vertex array `name` (direct state access: no binding changes).
void record_again(GLuint name, const VertexLayout& layout) {
  for (const VertexLayout::Attribute& a : layout.attributes) {
    glEnableVertexArrayAttrib(name, a.index);
    if (a.double_precision) {
      glVertexArrayAttribLFormat(name, a.index, a.size, a.type, a.relative_offset);
    } else if (a.integer) {
      glVertexArrayAttribIFormat(name, a.index, a.size, a.type, a.relative_offset);
    } else {
      glVertexArrayAttribFormat(name, a.index, a.size, a.type, a.normalized, a.relative_offset);
    }
    glVertexArrayAttribBinding(name, a.index, a.binding);
  }
  for (const VertexLayout::Binding& b : layout.bindings) {
    glVertexArrayVertexBuffer(name, b.index, b.buffer, b.offset, b.stride);
    glVertexArrayBindingDivisor(name, b.index, b.divisor);
  }
  if (layout.element_buffer != 0) glVertexArrayElementBuffer(name, layout.element_buffer);
}

// The array that `self` has in context `context`: its own where contexts cannot be told apart; 0 when it
// has none there yet.
GLuint array_of(const VertexArrayObject* self, vorn::gl::ContextTag context) {
  // Where made_elsewhere says the context needs no separate array, the object's own array is used.
  if (!self->vertex_array.made_elsewhere(context)) return self->vertex_array.get();
  for (const vorn::gl::VertexArray& array : self->other_contexts) {
    if (array.context() == context) return array.get();
  }
  return 0;
}

// Returns the array for `current`, making and recording one on first use in a new context. Returns
// 0 with an exception set when it fails.
GLuint array_name_in(VertexArrayObject* self, vorn::gl::ContextTag current) {
  if (const GLuint name = array_of(self, current)) return name;
  // The caller's tag may be out of date: look the current context up before making anything.
  const vorn::gl::ContextTag here = vorn::gl::current_context();
  // Looks again only when the live context differs from the tag, so the usual case costs one
  // lookup.
  if (const GLuint name = here != current ? array_of(self, here) : 0) return name;
  // Space is reserved before the array is created, so the push_back below cannot fail after a GL
  // name exists, and no created array goes unrecorded.
  if (vorn::reserve_one_more(self->other_contexts) < 0) return 0;
  GLuint name = 0;
  glCreateVertexArrays(1, &name);
  // GL reports a failed creation by leaving the name at 0.
  if (name == 0) {
    PyErr_SetString(PyExc_RuntimeError, "VertexArray: no vertex array could be made in the current GL context");
    return 0;
  }
  record_again(name, self->layout);
  self->other_contexts.push_back(vorn::gl::VertexArray::own(name, here));
  return name;
}

// Who hears of the bindings below (VertexArrayTable::listen_to_bindings); none until the context module
// loads.
void (*binding_listener)(GLuint name) = nullptr;

// Replaces any earlier listener; passing nullptr stops the notices.
void listen_to_bindings(void (*listener)(GLuint name)) { binding_listener = listener; }

// The listener hears every bind this file makes through here, including binds of 0.
void bind_and_tell(GLuint name) {
  glBindVertexArray(name);
  if (binding_listener != nullptr) binding_listener(name);
}

// Binds the array of the current context (or none, for unbind), unless a Python override of `op` runs
// instead.
PyObject* bind_vertex_array(const Operation& op, VertexArrayObject* self, int skip_override, bool unbind) {
  PyObject* result = nullptr;
  if (overridden(op, skip_override, self, result)) return traced(op, result);
  if (!vorn::require_gl()) return fail(op);
  // Unbinding binds 0 and never looks up or creates a per-context array.
  const GLuint name = unbind ? 0 : array_name_in(self, vorn::gl::current_context());
  // A name of 0 here means array_name_in failed and left its exception pending.
  if (!unbind && name == 0) return fail(op);
  bind_and_tell(name);
  Py_RETURN_NONE;
}

PyObject* array_bind(VertexArrayObject* self, int skip_override) {
  return bind_vertex_array(op_array_bind, self, skip_override, false);
}
PyObject* array_unbind(VertexArrayObject* self, int skip_override) {
  return bind_vertex_array(op_array_unbind, self, skip_override, true);
}

// Both wrappers pass skip_override 1, for the same reason as apply_wrapper.
PyObject* array_bind_wrapper(PyObject* self, PyObject*) {
  return traced(op_array_bind, array_bind(VertexArrayClass::cast(self), 1));
}
PyObject* array_unbind_wrapper(PyObject* self, PyObject*) {
  return traced(op_array_unbind, array_unbind(VertexArrayClass::cast(self), 1));
}

// Exposes array_name_in and listen_to_bindings natively, alongside bind and unbind.
const VertexArrayTable array_table{array_bind, array_unbind, array_name_in, listen_to_bindings};

// The element-array buffer of a store: its `gl_id`, or 0 for None.
int element_buffer_of(PyObject* store, GLuint& name) {
  // Any object with a `gl_id` attribute that converts to GLuint is accepted; None means no index
  // buffer.
  name = 0;
  if (store == Py_None) return 0;
  Ref id = Ref::steal(PyObject_GetAttr(store, str_gl_id));
  return id ? vorn::to_uint32(id.get(), "GLuint", name) : -1;
}

// What the bound vertex array records, as far as draws read it: its enabled attributes, the buffer bindings
// they read and the element buffer. -1 with MemoryError.
int read_layout(VertexLayout& layout) {
  // Reads back what the bound array holds, so that record_again can rebuild it in another context.
  // It visits every attribute index up to the context limit and keeps only the enabled ones.
  const GLint attributes = vorn::gl::integer(GL_MAX_VERTEX_ATTRIBS);
  auto attribute = [](GLuint index, GLenum name) {
    GLint value = 0;
    glGetVertexAttribiv(index, name, &value);
    return value;
  };
  for (GLint i = 0; i < attributes; ++i) {
    const auto index = static_cast<GLuint>(i);
    if (!attribute(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED)) continue;
    const VertexLayout::Attribute recorded{
        .index = index,
        .binding = static_cast<GLuint>(attribute(index, GL_VERTEX_ATTRIB_BINDING)),
        .relative_offset = static_cast<GLuint>(attribute(index, GL_VERTEX_ATTRIB_RELATIVE_OFFSET)),
        .size = attribute(index, GL_VERTEX_ATTRIB_ARRAY_SIZE),
        .type = static_cast<GLenum>(attribute(index, GL_VERTEX_ATTRIB_ARRAY_TYPE)),
        .normalized = static_cast<GLboolean>(attribute(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED) ? GL_TRUE : GL_FALSE),
        .integer = attribute(index, GL_VERTEX_ATTRIB_ARRAY_INTEGER) != 0,
        .double_precision = attribute(index, GL_VERTEX_ATTRIB_ARRAY_LONG) != 0,
    };
    // Reserving first keeps push_back from throwing; -1 here comes with the MemoryError.
    if (vorn::reserve_one_more(layout.attributes) < 0) return -1;
    layout.attributes.push_back(recorded);
    // Several attributes can share a binding. Its buffer, stride, divisor and offset are queried
    // only for the first attribute that uses it: two attributes on binding 0 give one Binding
    // entry.
    const bool known = std::any_of(layout.bindings.begin(), layout.bindings.end(),
                                   [&](const VertexLayout::Binding& b) { return b.index == recorded.binding; });
    if (known) continue;
    GLint buffer = 0, stride = 0, divisor = 0;
    // The binding offset is queried as 64-bit, matching GLintptr.
    GLint64 offset = 0;
    glGetIntegeri_v(GL_VERTEX_BINDING_BUFFER, recorded.binding, &buffer);
    glGetIntegeri_v(GL_VERTEX_BINDING_STRIDE, recorded.binding, &stride);
    glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, recorded.binding, &divisor);
    glGetInteger64i_v(GL_VERTEX_BINDING_OFFSET, recorded.binding, &offset);
    if (vorn::reserve_one_more(layout.bindings) < 0) return -1;
    layout.bindings.push_back({recorded.binding, static_cast<GLuint>(buffer), static_cast<GLintptr>(offset), stride,
                               static_cast<GLuint>(divisor)});
  }
  // The element-array binding belongs to the bound vertex array, so this reads the buffer that
  // record_layout bound into it.
  layout.element_buffer = static_cast<GLuint>(vorn::gl::integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
  return 0;
}

// Records every attribute of the description and the index buffer in the bound vertex array.
int record_layout(VertexArrayObject* self, PyObject* attributes) {
  // A description whose attributes slot is not a list fails with the TypeError that iterating it
  // would raise.
  if (!PyList_Check(attributes)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(attributes)->tp_name);
    return -1;
  }
  // The size is read again on each pass, so an override of apply that changes the list changes how
  // many items are visited.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(attributes); ++i) {
    Ref attribute = Ref::borrow(PyList_GET_ITEM(attributes, i));
    if (vorn::check_argument_type(attribute.get(), &VertexAttributeClass::type, "attribute", false) < 0) return -1;
    auto* record = VertexAttributeClass::cast(attribute.get());
    // Called with skip_override 0 so a Python override of apply is honoured; the returned result
    // is released straight away, and only its absence counts as failure.
    if (!Ref::steal(record->table->apply(record, 0))) return -1;
  }
  // Bound while the new array is bound, so the array records it as its index buffer.
  if (self->element_buffer != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, self->element_buffer);
  return read_layout(self->layout);
}

// GL work happens only after every argument is converted and a context is confirmed; the slots are
// stored before recording, so they keep their values even if recording then fails.
int initialise_array(VertexArrayObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_vertex_description, str_element_store};
  PyObject* values[2];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 2, values) < 0 ||
      vorn::check_argument_type(values[0], &VertexDescriptionClass::type, "vertex_description", false) < 0 ||
      element_buffer_of(values[1], self->element_buffer) < 0 || !vorn::require_gl()) {
    fail(op_array_construct);
    return -1;
  }
  vorn::assign_slot(self->vertex_description, values[0]);
  vorn::assign_slot(self->element_store, values[1]);
  self->vertex_array = vorn::gl::create_vertex_array();
  // apply rebinds GL_ARRAY_BUFFER for every attribute; the old binding is saved so it can be
  // restored below.
  const GLint previous_array_buffer = vorn::gl::integer(GL_ARRAY_BUFFER_BINDING);
  // Bound directly, without telling the listener; the unbind below does tell it.
  glBindVertexArray(self->vertex_array.get());
  Ref attributes = Ref::borrow(VertexDescriptionClass::cast(values[0])->attributes);
  const int recorded = record_layout(self, attributes.get());
  // Runs on both success and failure. It leaves no vertex array bound, not the one that was bound
  // before.
  bind_and_tell(0);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous_array_buffer));
  if (recorded < 0) {
    fail(op_array_construct);
    return -1;
  }
  return 0;
}

// Gives the name made at construction, not the array of some other context.
PyObject* get_array_gl_id(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(VertexArrayClass::cast(self)->vertex_array.get());
}
PyObject* get_description(PyObject* self, void*) { return Py_NewRef(VertexArrayClass::cast(self)->vertex_description); }
PyObject* get_element_store(PyObject* self, void*) { return Py_NewRef(VertexArrayClass::cast(self)->element_store); }

// Only bind and unbind are callable from Python; array_name_in is reached through the native
// table.
PyMethodDef array_methods[] = {
    {"bind", array_bind_wrapper, METH_NOARGS, "VertexArray.bind(self)"},
    {"unbind", array_unbind_wrapper, METH_NOARGS, "VertexArray.unbind(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// Read-only: the description and store are fixed after construction.
PyGetSetDef array_properties[] = {
    {"gl_id", get_array_gl_id, nullptr, "name of the GL vertex-array object", nullptr},
    {"vertex_description", get_description, nullptr, nullptr, nullptr},
    {"element_store", get_element_store, nullptr, "the index store, or None when draws count vertices", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------------- module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_vertex_description =
    "VertexDescription()\n"
    "\n"
    "The vertex attributes of a vertex array, added one at a time (add_attribute). Takes no arguments.";
constexpr const char* doc_vertex_attribute =
    "VertexAttribute(buffer, location, components, gl_type, normalized, offset)\n"
    "\n"
    "One vertex attribute: where in which vertex buffer a shader input finds its values.\n"
    "\n"
    "buffer: the VertexBuffer that holds them. location: the shader input's location. components: the\n"
    "number of components (1 to 4). gl_type: their GL type (GL_FLOAT, ...). normalized: whether integer\n"
    "values are normalized. offset: their byte offset in a vertex.";
constexpr const char* doc_vertex_array =
    "VertexArray(vertex_description, element_store)\n"
    "\n"
    "A GL vertex array: the attributes of a VertexDescription and the index buffer a draw reads, made in\n"
    "each GL context it draws in.\n"
    "\n"
    "vertex_description: the VertexDescription of its attributes. element_store: the ElementStore of its\n"
    "indices.";

// Each class gets its native table and initialiser before ready() builds its type. Any failure
// stops the rest and is reported with the line it happened on.
int init_classes(Module& m) {
  VertexDescriptionClass::table = &description_table;
  VertexDescriptionClass::initialise = initialise_description;
  if (vorn::ready<VertexDescriptionClass>(m, "vorn.opengl.vertex_array.VertexDescription", "VertexDescription",
                                          sizeof(VertexDescriptionObject), description_methods,
                                          description_properties, true, nullptr, doc_vertex_description) < 0) {
    return m.fail(__LINE__);
  }
  VertexAttributeClass::table = &attribute_table;
  VertexAttributeClass::initialise = initialise_attribute;
  if (vorn::ready<VertexAttributeClass>(m, "vorn.opengl.vertex_array.VertexAttribute", "VertexAttribute",
                                        sizeof(VertexAttributeObject), attribute_methods, attribute_properties,
                                        true, nullptr, doc_vertex_attribute) < 0) {
    return m.fail(__LINE__);
  }
  VertexArrayClass::table = &array_table;
  VertexArrayClass::initialise = initialise_array;
  // The C++ members live inside a Python-allocated object, so they are built in place when the
  // object is made.
  VertexArrayClass::construct_native = [](VertexArrayObject* self) {
    std::construct_at(&self->vertex_array);
    std::construct_at(&self->layout);
    std::construct_at(&self->other_contexts);
  };
  VertexArrayClass::destroy_native = [](VertexArrayObject* self) {
    // Torn down in the reverse order of their construction.
    std::destroy_at(&self->other_contexts);
    std::destroy_at(&self->layout);
    std::destroy_at(&self->vertex_array);
  };
  if (vorn::ready<VertexArrayClass>(m, "vorn.opengl.vertex_array.VertexArray", "VertexArray",
                                    sizeof(VertexArrayObject), array_methods, array_properties, true, nullptr,
                                    doc_vertex_array) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// The imported table also gives the size of VertexBufferObject, which apply depends on when it
// reads _gl_id through a cast.
int import_classes(Module& m) {
  return vorn::import_class_with_table(vertex_buffer, "vorn.opengl.buffers.vertex_buffer", "VertexBuffer",
                                       sizeof(VertexBufferObject)) < 0
             ? m.fail(__LINE__)
             : 0;
}

// No module-level functions; a size of -1 means the module keeps its state in globals.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "vertex_array",
                          "Vertex arrays: the vertex buffers, attributes and index buffer a draw reads.",
                          -1, nullptr};

// The empty record at the end closes the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_apply, "apply"),
    vorn::identifier(&str_add_attribute, "add_attribute"),
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_unbind, "unbind"),
    vorn::identifier(&str_get_stride_size, "get_stride_size"),
    vorn::identifier(&str_gl_id, "gl_id"),
    vorn::identifier(&str_buffer, "buffer"),
    vorn::identifier(&str_location, "location"),
    vorn::identifier(&str_components, "components"),
    vorn::identifier(&str_gl_type, "gl_type"),
    vorn::identifier(&str_normalized, "normalized"),
    vorn::identifier(&str_offset, "offset"),
    vorn::identifier(&str_vertex_description, "vertex_description"),
    vorn::identifier(&str_element_store, "element_store"),
    {},
};

// Only classes are set up and imported; this module has no body or exports.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.vertex_array",
    .source_path = "vorn\\opengl\\vertex_array.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

// Loading runs the steps named in module_definition and returns the module, or null on failure.
PyMODINIT_FUNC PyInit_vertex_array() { return module_state.load(); }
