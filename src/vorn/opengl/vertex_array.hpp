// Instances and operation tables of vorn.opengl.vertex_array: vertex attributes, the description that
// lists them, and the vertex-array object that records them with an optional index buffer.
#pragma once
#include <Python.h>
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "vorn/opengl/gl_name.hpp"

namespace vorn::opengl {

struct VertexAttributeObject;
struct VertexDescriptionObject;
struct VertexArrayObject;

// VertexAttribute(buffer, location, components, gl_type, normalized, offset): `buffer` is a VertexBuffer;
// the stride is its get_stride_size() when it has one, else 0 (tightly packed).
struct VertexAttributeTable {
  // Records the attribute in the bound vertex array (binds the buffer to GL_ARRAY_BUFFER on the way).
  PyObject* (*apply)(VertexAttributeObject* self, int skip_override);
};
struct VertexAttributeObject {
  PyObject_HEAD
  const VertexAttributeTable* table;
  PyObject* buffer;
  GLuint location;
  std::int32_t components;
  GLenum gl_type;
  GLboolean normalized;
  std::int32_t offset;
  std::int32_t stride;
};

// VertexDescription(): the attributes, in the order added.
struct VertexDescriptionTable {
  PyObject* (*add_attribute)(VertexDescriptionObject* self, PyObject* attribute, int skip_override);
};
struct VertexDescriptionObject {
  PyObject_HEAD
  const VertexDescriptionTable* table;
  PyObject* attributes;  // list of VertexAttribute
};

// What a vertex-array object records, read back from GL once its attributes are recorded, so that an array
// recording the same can be made in another context: vertex arrays are never shared between contexts.
struct VertexLayout {
  struct Attribute {
    GLuint index;
    GLuint binding;
    GLuint relative_offset;
    GLint size;
    GLenum type;
    GLboolean normalized;
    bool integer;
    bool double_precision;
  };
  struct Binding {
    GLuint index;
    GLuint buffer;
    GLintptr offset;
    GLsizei stride;
    GLuint divisor;
  };
  std::vector<Attribute> attributes;  // the enabled ones
  std::vector<Binding> bindings;      // those the enabled attributes read
  GLuint element_buffer = 0;
};

// VertexArray(vertex_description, element_store): element_store is None (draws count vertices) or any
// object with an integer `gl_id`, the GL element-array buffer. Construction leaves no vertex array bound.
// Drawn while another context of the share group is current, it draws there with a vertex array of that
// context, made the first time and deleted with the rest, each in its own context.
struct VertexArrayTable {
  // Binds the array of the current context.
  PyObject* (*bind)(VertexArrayObject* self, int skip_override);
  PyObject* (*unbind)(VertexArrayObject* self, int skip_override);  // no vertex array bound afterwards
  // The name of the array in the current context, which the caller knows as `current` (a context tag it
  // found earlier): the one made at construction where that is the context that made it, else one made
  // for the current context the first time. 0 with an exception pending when none can be made.
  GLuint (*name_in)(VertexArrayObject* self, gl::ContextTag current);
  // From now on, `listener` hears of every binding the package's vertex arrays make (bind, unbind, and
  // construction, which leaves none bound), with the name bound, 0 for none: a frame drawn in the
  // application's GL context counts them as vorn's, not the application's.
  void (*listen_to_bindings)(void (*listener)(GLuint name));
};
struct VertexArrayObject {
  PyObject_HEAD
  const VertexArrayTable* table;
  PyObject* vertex_description;
  PyObject* element_store;    // None when not indexed
  gl::VertexArray vertex_array;  // made in the context current at construction
  GLuint element_buffer;      // 0 when not indexed
  VertexLayout layout;        // what vertex_array records
  std::vector<gl::VertexArray> other_contexts;  // the arrays of other contexts it was drawn in
};

}  // namespace vorn::opengl
