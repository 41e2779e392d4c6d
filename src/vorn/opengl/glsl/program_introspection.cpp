// What a linked program tells about itself, read from GL: program parameters and the info log, Program's
// attribute, uniform and uniform-block maps, and its printed lists of uniforms and attributes.
#include <array>
#include <new>
#include <vector>

#include "vorn/opengl/glsl/program_module.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl::glsl::program_module {

namespace {

using vorn::Ref;

// Byte buffer that GL writes a name or a log into. It is one byte longer than GL is told, and zeroed, so
// it always holds a terminated string.
class TextBuffer {
 public:
  // -1 with MemoryError when the buffer cannot be had.
  int allocate(GLint capacity) {
    capacity_ = capacity > 0 ? capacity : 0;
    try {
      bytes_.assign(static_cast<std::size_t>(capacity_) + 1, '\0');
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return -1;
    }
    return 0;
  }
  GLsizei capacity() const { return capacity_; }
  char* data() { return bytes_.data(); }
  // GL stores the written length here; preset to 0.
  GLsizei length = 0;
  // The written bytes as strict UTF-8. New reference.
  PyObject* decode() const {
    const GLsizei size = length < 0 ? 0 : (length > capacity_ ? capacity_ : length);
    return PyUnicode_DecodeUTF8(bytes_.data(), size, "strict");
  }

 private:
  std::vector<char> bytes_;
  GLsizei capacity_ = 0;
};

GLint program_value(GLuint program, GLenum parameter) {
  // Room for the largest answer (GL_COMPUTE_WORK_GROUP_SIZE stores three values).
  GLint value[4] = {};
  glGetProgramiv(program, parameter, value);
  return value[0];
}

GLint uniform_value(GLuint program, GLuint index, GLenum parameter) {
  GLint value = 0;
  glGetActiveUniformsiv(program, 1, &index, parameter, &value);
  return value;
}

// Reads the name of active uniform `index` into `buffer` and decodes it. New reference.
PyObject* uniform_name(GLuint program, GLuint index, GLint max_length, TextBuffer& buffer) {
  if (buffer.allocate(max_length) < 0) return nullptr;
  glGetActiveUniformName(program, index, buffer.capacity(), &buffer.length, buffer.data());
  return buffer.decode();
}

// One active attribute or uniform as GL lists it: its index, its decoded name and the terminated bytes GL
// wrote (what the location queries take), and its GL type.
struct ActiveEntry {
  GLuint index;
  PyObject* name;
  const char* raw_name;
  GLenum type;
};

// Calls `visit(entry)` for each active attribute, in GL's index order; stops at the first -1.
template <class Visit>
int for_each_attribute(GLuint program, Visit visit) {
  const GLuint count = program_value(program, GL_ACTIVE_ATTRIBUTES);
  const GLint max_length = program_value(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH);
  for (GLuint i = 0; i < count; ++i) {
    TextBuffer buffer;
    if (buffer.allocate(max_length) < 0) return -1;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(program, i, buffer.capacity(), &buffer.length, &size, &type, buffer.data());
    Ref name = Ref::steal(buffer.decode());
    if (!name || visit(ActiveEntry{i, name.get(), buffer.data(), type}) < 0) return -1;
  }
  return 0;
}

// Calls `visit(entry)` for each active uniform, block members included, in GL's index order; stops at
// the first -1.
template <class Visit>
int for_each_uniform(GLuint program, Visit visit) {
  const GLuint count = program_value(program, GL_ACTIVE_UNIFORMS);
  const GLint max_length = program_value(program, GL_ACTIVE_UNIFORM_MAX_LENGTH);
  for (GLuint i = 0; i < count; ++i) {
    TextBuffer buffer;
    PyObject* made = uniform_name(program, i, max_length, buffer);
    if (!made) return -1;
    // Interned like the names drawing code looks up, which then match by identity.
    PyUnicode_InternInPlace(&made);
    Ref name = Ref::steal(made);
    const auto type = static_cast<GLenum>(uniform_value(program, i, GL_UNIFORM_TYPE));
    if (visit(ActiveEntry{i, name.get(), buffer.data(), type}) < 0) return -1;
  }
  return 0;
}

// Calls `callable` with the given objects, each a new reference that may be null after a failed
// conversion. New reference.
template <std::size_t N>
PyObject* call(PyObject* callable, std::array<Ref, N> arguments) {
  PyObject* raw[N];
  for (std::size_t n = 0; n < N; ++n) {
    if (!arguments[n]) return nullptr;
    raw[n] = arguments[n].get();
  }
  return PyObject_Vectorcall(callable, raw, N, nullptr);
}

// print(name, gl_type, value_labels(gl_type)): one line of a printed list.
int print_line(PyObject* name, GLenum type) {
  Ref label = Ref::steal(value_labels(type, 0));
  if (!label) return -1;
  Ref printed = Ref::steal(
      call<3>(builtin_print, {Ref::borrow(name), Ref::steal(PyLong_FromUnsignedLong(type)), std::move(label)}));
  return printed ? 0 : -1;
}

}  // namespace

// --------------------------------------------------------------------------------------------- queries

GLint program_parameter(GLuint program, GLenum parameter) {
  // Without GL, or for a name that is no program, nothing can be queried: the query counts as rejected.
  // Asking GL anyway would leave an error flag behind for some later, valid call to trip over.
  if (!vorn::gl_available() || !glIsProgram(program)) return 0;
  // A parameter GL does not know is rejected as well; its error is not left behind either.
  vorn::GlErrorCheck check;
  const GLint value = program_value(program, parameter);
  return check.error() == GL_NO_ERROR ? value : 0;
}

PyObject* read_info_log(GLuint program) {
  // A name that is no program has no log; GL would answer with an error flag.
  if (!glIsProgram(program)) return PyUnicode_FromStringAndSize(nullptr, 0);
  TextBuffer log;
  if (log.allocate(program_value(program, GL_INFO_LOG_LENGTH)) < 0) return nullptr;
  glGetProgramInfoLog(program, log.capacity(), &log.length, log.data());
  return log.decode();
}

// ------------------------------------------------------------------------------------------- the maps

int fill_attribute_map(ProgramObject* self) {
  return for_each_attribute(self->gl_id, [self](const ActiveEntry& entry) {
    const GLint location = glGetAttribLocation(self->gl_id, entry.raw_name);
    Ref attribute = Ref::steal(call<3>(reinterpret_cast<PyObject*>(shader_attribute_class),
                                       {Ref::borrow(entry.name), Ref::steal(PyLong_FromLong(location)),
                                        Ref::steal(PyLong_FromUnsignedLong(entry.type))}));
    return attribute ? PyObject_SetItem(self->attributes, entry.name, attribute.get()) : -1;
  });
}

int fill_uniform_map(ProgramObject* self) {
  return for_each_uniform(self->gl_id, [self](const ActiveEntry& entry) {
    // Members of named blocks are mapped with their block.
    if (uniform_value(self->gl_id, entry.index, GL_UNIFORM_BLOCK_INDEX) != -1) return 0;
    const GLint location = glGetUniformLocation(self->gl_id, entry.raw_name);
    Ref uniform = Ref::steal(create_uniform_from_type(entry.name, static_cast<GLuint>(location), entry.type, 0));
    if (!uniform) return -1;
    // The uniform writes its values to this program.
    if (PyObject_TypeCheck(uniform.get(), uniform_class.type)) {
      reinterpret_cast<UniformObject*>(uniform.get())->program_id = self->gl_id;
    }
    return PyObject_SetItem(self->uniforms, entry.name, uniform.get());
  });
}

namespace {

// The layout GL reports for the active uniforms of one block, position by position.
struct BlockLayout {
  static constexpr GLenum parameters[] = {GL_UNIFORM_TYPE,         GL_UNIFORM_OFFSET,
                                          GL_UNIFORM_SIZE,         GL_UNIFORM_ARRAY_STRIDE,
                                          GL_UNIFORM_MATRIX_STRIDE, GL_UNIFORM_IS_ROW_MAJOR};
  std::vector<GLint> indices;
  std::vector<GLint> values[6];  // in the order of `parameters`

  int allocate(GLint count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    try {
      indices.assign(n, 0);
      for (auto& array : values) array.assign(n, 0);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return -1;
    }
    return 0;
  }

  void read(GLuint program, GLuint block) {
    const auto n = static_cast<GLsizei>(indices.size());
    if (n == 0) return;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices.data());
    for (int k = 0; k < 6; ++k) {
      glGetActiveUniformsiv(program, n, reinterpret_cast<const GLuint*>(indices.data()), parameters[k],
                            values[k].data());
    }
  }
};

// Builds the block's members and adds them through the block's table.
int add_members(ProgramObject* self, UniformBlockObject* block, const BlockLayout& layout, GLint uniform_name_max) {
  for (std::size_t j = 0; j < layout.indices.size(); ++j) {
    TextBuffer buffer;
    Ref member_name = Ref::steal(
        uniform_name(self->gl_id, static_cast<GLuint>(layout.indices[j]), uniform_name_max, buffer));
    if (!member_name) return -1;
    const auto& v = layout.values;
    Ref member = Ref::steal(create_uniform_block_member(member_name.get(), static_cast<GLenum>(v[0][j]), v[1][j],
                                                        v[2][j], v[3][j], v[4][j], v[5][j], 0));
    Ref added = Ref::steal(member ? block->table->add_member(block, member.get(), 0) : nullptr);
    if (!added) return -1;
  }
  return 0;
}

}  // namespace

int fill_uniform_block_map(ProgramObject* self) {
  const GLuint block_count = program_value(self->gl_id, GL_ACTIVE_UNIFORM_BLOCKS);
  const GLint block_name_max = program_value(self->gl_id, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH);
  const GLint uniform_name_max = program_value(self->gl_id, GL_ACTIVE_UNIFORM_MAX_LENGTH);
  for (GLuint i = 0; i < block_count; ++i) {
    Ref block_name;
    {
      TextBuffer buffer;
      if (buffer.allocate(block_name_max) < 0) return -1;
      glGetActiveUniformBlockName(self->gl_id, i, buffer.capacity(), &buffer.length, buffer.data());
      PyObject* made = buffer.decode();
      if (!made) return -1;
      PyUnicode_InternInPlace(&made);
      block_name = Ref::steal(made);
    }
    GLint member_count = 0, data_size = 0;
    glGetActiveUniformBlockiv(self->gl_id, i, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &member_count);
    glGetActiveUniformBlockiv(self->gl_id, i, GL_UNIFORM_BLOCK_DATA_SIZE, &data_size);
    BlockLayout layout;
    if (layout.allocate(member_count) < 0) return -1;
    Ref block = Ref::steal(call<3>(reinterpret_cast<PyObject*>(uniform_block_class.type),
                                   {Ref::borrow(block_name.get()), Ref::steal(PyLong_FromLong(data_size)),
                                    Ref::steal(PyLong_FromUnsignedLong(i))}));
    if (!block) return -1;
    if (!PyObject_TypeCheck(block.get(), uniform_block_class.type)) {
      PyErr_Format(PyExc_TypeError, "UniformBlock() gave %.200s", Py_TYPE(block.get())->tp_name);
      return -1;
    }
    auto* uniform_block = reinterpret_cast<UniformBlockObject*>(block.get());
    layout.read(self->gl_id, i);
    if (add_members(self, uniform_block, layout, uniform_name_max) < 0) return -1;
    // Entered under the block's own name, once complete; block i reads binding point i.
    if (PyObject_SetItem(self->uniform_blocks, uniform_block->name, block.get()) < 0) return -1;
    glUniformBlockBinding(self->gl_id, i, i);
  }
  return 0;
}

// ------------------------------------------------------------------------------------- printed lists

int print_uniforms(ProgramObject* self) {
  return for_each_uniform(self->gl_id, [](const ActiveEntry& entry) { return print_line(entry.name, entry.type); });
}

int print_attributes(ProgramObject* self) {
  return for_each_attribute(self->gl_id, [](const ActiveEntry& entry) { return print_line(entry.name, entry.type); });
}

}  // namespace vorn::opengl::glsl::program_module
