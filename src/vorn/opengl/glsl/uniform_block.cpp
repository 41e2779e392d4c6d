// vorn.opengl.glsl.uniform_block: UniformBlock, UniformBlockMember and create_uniform_block_member.
#include "vorn/opengl/glsl/uniform_block.hpp"

#include "vorn/opengl/buffers/uniform_buffer.hpp"
#include "vorn/opengl/glsl/arguments.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::opengl::glsl;

using UniformBlockMemberClass = vorn::ExtensionClass<UniformBlockMemberObject, &UniformBlockMemberObject::name>;
using UniformBlockClass =
    vorn::ExtensionClass<UniformBlockObject, &UniformBlockObject::name, &UniformBlockObject::members>;

// Each str_* pointer is filled from the strings table when the module loads. The same object
// serves as a keyword name for parse_arguments and as the attribute name for dispatch_object and
// PyObject_GetAttr.
PyObject* str_name;
PyObject* str_gl_type;
PyObject* str_offset;
PyObject* str_size;
PyObject* str_array_stride;
PyObject* str_matrix_stride;
PyObject* str_row_major;
PyObject* str_data_size;
PyObject* str_binding_index;
PyObject* str_bind;
PyObject* str_add_member;
PyObject* str_gl_id;

// Set in import_classes. buffer_for_block compares it by exact type only, so a subclass of
// UniformBuffer takes the slower `gl_id` attribute path, and an override of `gl_id` there is
// honoured.
PyTypeObject* uniform_buffer_type;  // read directly by bind

// ---------------------------------------------------------------------------------- UniformBlockMember

const UniformBlockMemberTable member_table{};

// Keyword names and positions follow `names`: name, gl_type, offset, size, array_stride,
// matrix_stride, row_major. Each number is converted straight into its field. A conversion that
// fails part way can leave earlier fields written, but the name is only stored once every check
// has passed.
int initialise_member(UniformBlockMemberObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_gl_type, str_offset, str_size, str_array_stride, str_matrix_stride, str_row_major};
  PyObject* values[7];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 7, values) < 0 || check_name(values[0]) < 0 ||
      vorn::to_uint32(values[1], "GLenum", self->gl_type) < 0 || vorn::to_int32(values[2], self->offset) < 0 ||
      vorn::to_int32(values[3], self->size) < 0 || vorn::to_int32(values[4], self->array_stride) < 0 ||
      vorn::to_int32(values[5], self->matrix_stride) < 0 || vorn::to_int32(values[6], self->row_major) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.uniform_block.UniformBlockMember.__cinit__");
    return -1;
  }
  vorn::assign_slot(self->name, values[0]);
  return 0;
}

// One getter per GLint field, chosen by the pointer-to-member argument, so the five integer
// properties share this body.
template <GLint UniformBlockMemberObject::*Field>
PyObject* get_member_int(PyObject* self, void*) {
  return PyLong_FromLong(UniformBlockMemberClass::cast(self)->*Field);
}
PyObject* get_member_name(PyObject* self, void*) { return Py_NewRef(UniformBlockMemberClass::cast(self)->name); }
PyObject* get_member_gl_type(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(UniformBlockMemberClass::cast(self)->gl_type);
}

PyMethodDef member_methods[] = {
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef member_properties[] = {
    {"name", get_member_name, nullptr, nullptr, nullptr},
    {"gl_type", get_member_gl_type, nullptr, nullptr, nullptr},
    {"offset", get_member_int<&UniformBlockMemberObject::offset>, nullptr, nullptr, nullptr},
    {"size", get_member_int<&UniformBlockMemberObject::size>, nullptr, nullptr, nullptr},
    {"array_stride", get_member_int<&UniformBlockMemberObject::array_stride>, nullptr, nullptr, nullptr},
    {"matrix_stride", get_member_int<&UniformBlockMemberObject::matrix_stride>, nullptr, nullptr, nullptr},
    {"row_major", get_member_int<&UniformBlockMemberObject::row_major>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Builds the member by calling the class itself. Because of that, arguments from C go through the
// same __cinit__ parsing and checks as a construction from Python. In the "OIiiiii" format, the
// GLenum travels as an unsigned int and the rest as ints. The trailing int is not read.
PyObject* create_uniform_block_member(PyObject* name, GLenum gl_type, GLint offset, GLint size, GLint array_stride,
                                      GLint matrix_stride, GLint row_major, int) {
  PyObject* member = PyObject_CallFunction(reinterpret_cast<PyObject*>(&UniformBlockMemberClass::type), "OIiiiii",
                                           name, gl_type, offset, size, array_stride, matrix_stride, row_major);
  if (!member) VORN_TRACEBACK("vorn.opengl.glsl.uniform_block.create_uniform_block_member");
  return member;
}

// Python-facing form of the exported function. It forwards positional and keyword arguments
// unchanged to the class.
PyObject* create_uniform_block_member_function(PyObject*, PyObject* args, PyObject* kwargs) {
  Ref member = Ref::steal(PyObject_Call(reinterpret_cast<PyObject*>(&UniformBlockMemberClass::type), args, kwargs));
  if (!member) VORN_TRACEBACK("vorn.opengl.glsl.uniform_block.create_uniform_block_member");
  return member.release();
}

// ---------------------------------------------------------------------------------------- UniformBlock

PyObject* bind_wrapper(PyObject* self, PyObject* uniform_buffer);
// Declared ahead because bind and add_member hand these wrappers to dispatch_object before they
// are defined. The wrappers in turn reach the bodies through `table`.
PyObject* add_member_wrapper(PyObject* self, PyObject* member);

// The GL name in the buffer's `gl_id`, checked to be a buffer large enough for the block: a draw that
// reads a block from a smaller buffer is undefined.
int buffer_for_block(UniformBlockObject* self, PyObject* uniform_buffer, GLuint& id) {
  if (vorn::check_argument_type(uniform_buffer, &PyBaseObject_Type, "uniform_buffer", false) < 0) return -1;
  if (Py_IS_TYPE(uniform_buffer, uniform_buffer_type)) {
    // Exactly the package's buffer: its `gl_id` property gives the name it holds.
    id = reinterpret_cast<vorn::opengl::UniformBufferObject*>(uniform_buffer)->buffer.get();
  } else {
    Ref gl_id = Ref::steal(PyObject_GetAttr(uniform_buffer, str_gl_id));
    if (!gl_id || vorn::to_uint32(gl_id.get(), "GLuint", id) < 0) return -1;
  }
  if (!vorn::require_gl()) return -1;
  // Starts at 0 so that, if the query writes nothing, every binding_index is refused.
  GLint bindings = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &bindings);
  if (self->binding_index >= static_cast<GLuint>(bindings)) {
    PyErr_Format(PyExc_ValueError, "uniform block %R: binding point %u is beyond the %d that GL offers", self->name,
                 self->binding_index, bindings);
    return -1;
  }
  if (!glIsBuffer(id)) {
    PyErr_Format(PyExc_ValueError, "uniform block %R: %u is not a GL buffer", self->name, id);
    return -1;
  }
  GLint64 size = 0;
  glGetNamedBufferParameteri64v(id, GL_BUFFER_SIZE, &size);
  if (size < self->data_size) {
    PyErr_Format(PyExc_ValueError, "uniform block %R needs %d bytes, buffer %u holds %lld", self->name,
                 self->data_size, id, static_cast<long long>(size));
    return -1;
  }
  return 0;
}

// Unless skip_override is set, the call is first offered to dispatch_object along with
// bind_wrapper. When that reports handled, its result is returned as is. Otherwise the buffer is
// checked and bound.
PyObject* bind(UniformBlockObject* self, PyObject* uniform_buffer, int skip_override) {
  constexpr const char* name = "vorn.opengl.glsl.uniform_block.UniformBlock.bind";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(reinterpret_cast<PyObject*>(self), str_bind,
                                              reinterpret_cast<void*>(bind_wrapper), result,
                                              uniform_buffer) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  GLuint id = 0;
  if (buffer_for_block(self, uniform_buffer, id) < 0) {
    VORN_TRACEBACK(name);
    return nullptr;
  }
  // Binds the whole buffer to the indexed binding point of the current context. The program finds
  // it through its block's binding point, so later draws of that program read this buffer until
  // the point is rebound.
  glBindBufferBase(GL_UNIFORM_BUFFER, self->binding_index, id);
  Py_RETURN_NONE;
}

// Overrides are dispatched the same way as in bind. The member must pass the UniformBlockMember
// type check. Names are not compared, so adding the same or a same-named member twice leaves both
// entries in `members`.
PyObject* add_member(UniformBlockObject* self, PyObject* member, int skip_override) {
  constexpr const char* name = "vorn.opengl.glsl.uniform_block.UniformBlock.add_member";
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(reinterpret_cast<PyObject*>(self), str_add_member,
                                              reinterpret_cast<void*>(add_member_wrapper), result,
                                              member) == vorn::Dispatch::handled) {
    if (!result) VORN_TRACEBACK(name);
    return result;
  }
  if (vorn::check_argument_type(member, &UniformBlockMemberClass::type, "member", false) < 0 ||
      !PyList_Check(self->members) || PyList_Append(self->members, member) < 0) {
    // Only failing to find a list sets this message. Failures of the type check or the append keep
    // the exception they raised.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "the block's member list is gone");
    VORN_TRACEBACK(name);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Order must match the slots of UniformBlockTable: bind in slot 0, add_member in slot 1.
const UniformBlockTable block_table = {bind, add_member};

// Passes 1 for skip_override, so a call arriving through the Python method goes straight to the C
// body instead of being offered to dispatch again.
PyObject* bind_wrapper(PyObject* self, PyObject* uniform_buffer) {
  auto* block = UniformBlockClass::cast(self);
  return block->table->bind(block, uniform_buffer, 1);
}
PyObject* add_member_wrapper(PyObject* self, PyObject* member) {
  auto* block = UniformBlockClass::cast(self);
  return block->table->add_member(block, member, 1);
}

// Arguments are name, data_size and binding_index. Each construction gets a fresh empty list, so
// blocks never share a member list. The name and list are stored only after every check has
// passed.
int initialise_block(UniformBlockObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.glsl.uniform_block.UniformBlock.__cinit__";
  PyObject* names[] = {str_name, str_data_size, str_binding_index};
  PyObject* values[3];
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 3, values) < 0 || check_name(values[0]) < 0 ||
      vorn::to_int32(values[1], self->data_size) < 0 ||
      vorn::to_uint32(values[2], "GLuint", self->binding_index) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  // Zero is allowed. A negative size would make every buffer appear large enough in
  // buffer_for_block.
  if (self->data_size < 0) {
    PyErr_Format(PyExc_ValueError, "data_size must not be negative (got %d)", self->data_size);
    VORN_TRACEBACK(name);
    return -1;
  }
  Ref members = Ref::steal(PyList_New(0));
  if (!members) {
    VORN_TRACEBACK(name);
    return -1;
  }
  vorn::assign_slot(self->name, values[0]);
  vorn::assign_slot(self->members, members.get());
  return 0;
}

PyObject* get_block_name(PyObject* self, void*) { return Py_NewRef(UniformBlockClass::cast(self)->name); }
PyObject* get_data_size(PyObject* self, void*) { return PyLong_FromLong(UniformBlockClass::cast(self)->data_size); }
PyObject* get_binding_index(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(UniformBlockClass::cast(self)->binding_index);
}
// Returns the block's own list rather than a copy, so appending to or clearing it from Python
// changes the block's members directly.
PyObject* get_members(PyObject* self, void*) { return Py_NewRef(UniformBlockClass::cast(self)->members); }

PyMethodDef block_methods[] = {
    {"bind", bind_wrapper, METH_O, "UniformBlock.bind(self, uniform_buffer)"},
    {"add_member", add_member_wrapper, METH_O, "UniformBlock.add_member(self, UniformBlockMember member)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef block_properties[] = {
    {"name", get_block_name, nullptr, nullptr, nullptr},
    {"data_size", get_data_size, nullptr, nullptr, nullptr},
    {"binding_index", get_binding_index, nullptr, nullptr, nullptr},
    {"members", get_members, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------- loading

PyMethodDef module_methods[] = {
    {"create_uniform_block_member", vorn::method(create_uniform_block_member_function), METH_VARARGS | METH_KEYWORDS,
     "create_uniform_block_member(name, GLenum gl_type, GLint offset, GLint size, GLint array_stride, "
     "GLint matrix_stride, GLint row_major) -> UniformBlockMember"},
    {nullptr, nullptr, 0, nullptr},
};

// Publishes the C entry point and its signature so other extension modules can create members
// without going through Python.
int export_functions(Module& m) {
  if (m.export_address("create_uniform_block_member", reinterpret_cast<void*>(&create_uniform_block_member),
                       vorn::signatures::create_uniform_block_member) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_uniform_block_member =
    "UniformBlockMember(name, gl_type, offset, size, array_stride, matrix_stride, row_major)\n"
    "\n"
    "One member of a uniform block, where the block's data holds it.\n"
    "\n"
    "name: the member's name. gl_type: its GL type. offset: its byte offset in the block. size: its array\n"
    "size (1 for none). array_stride, matrix_stride: the bytes between array elements and between matrix\n"
    "columns (or rows). row_major: whether a matrix is stored row by row.";
constexpr const char* doc_uniform_block =
    "UniformBlock(name, data_size, binding_index)\n"
    "\n"
    "A uniform block of a linked program, with its members by name.\n"
    "\n"
    "name: the block's name in the shader. data_size: its size in bytes. binding_index: the uniform\n"
    "buffer binding point it reads.";

// The table and initialiser of each class are assigned before vorn::ready, so that instances made
// after readying already find them.
int init_classes(Module& m) {
  UniformBlockMemberClass::table = &member_table;
  UniformBlockMemberClass::initialise = initialise_member;
  if (vorn::ready<UniformBlockMemberClass>(m, "vorn.opengl.glsl.uniform_block.UniformBlockMember",
                                           "UniformBlockMember", sizeof(UniformBlockMemberObject), member_methods,
                                           member_properties, false, nullptr, doc_uniform_block_member) < 0) {
    return m.fail(__LINE__);
  }
  UniformBlockClass::table = &block_table;
  UniformBlockClass::initialise = initialise_block;
  if (vorn::ready<UniformBlockClass>(m, "vorn.opengl.glsl.uniform_block.UniformBlock", "UniformBlock",
                                     sizeof(UniformBlockObject), block_methods, block_properties, true, nullptr,
                                     doc_uniform_block) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// The empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_name, "name"),
    vorn::identifier(&str_gl_type, "gl_type"),
    vorn::identifier(&str_offset, "offset"),
    vorn::identifier(&str_size, "size"),
    vorn::identifier(&str_array_stride, "array_stride"),
    vorn::identifier(&str_matrix_stride, "matrix_stride"),
    vorn::identifier(&str_row_major, "row_major"),
    vorn::identifier(&str_data_size, "data_size"),
    vorn::identifier(&str_binding_index, "binding_index"),
    vorn::identifier(&str_bind, "bind"),
    vorn::identifier(&str_add_member, "add_member"),
    vorn::identifier(&str_gl_id, "gl_id"),
    {},
};

// An m_size of -1 declares that the module keeps its state in globals, so CPython does not support
// it in sub-interpreters.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "uniform_block", "Uniform blocks and their members.", -1,
                          module_methods};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.glsl.uniform_block",
    .source_path = "vorn\\opengl\\glsl\\uniform_block.cpp",
    .definition = &definition,
    .strings = strings,
    .export_functions = export_functions,
    .init_classes = init_classes,
    .import_classes = [](Module& m) {
      // The expected object size is passed along with the names. buffer_for_block reads `buffer`
      // through UniformBufferObject, so it relies on this layout.
      uniform_buffer_type = vorn::import_class("vorn.opengl.buffers.uniform_buffer", "UniformBuffer",
                                               sizeof(vorn::opengl::UniformBufferObject));
      return uniform_buffer_type ? 0 : m.fail(__LINE__);
    },
};
Module module_state{module_definition};

}  // namespace

// Entry point CPython calls on import. Loading, with its strings, exports, classes and imports, is
// left to module_state.
PyMODINIT_FUNC PyInit_uniform_block() { return module_state.load(); }
