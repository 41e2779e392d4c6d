// Index buffers: ElementStore owns a GL buffer name bound to GL_ELEMENT_ARRAY_BUFFER; IntElementStore
// collects 32-bit indices and uploads them in one call. Mesh builders call IntElementStore by table slot.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <cstdint>
#include <vector>

#include "vorn/runtime/gl_contexts.hpp"

namespace vorn::opengl {

struct ElementStoreObject;
struct IntElementStoreObject;

struct ElementStoreTable {
  PyObject* (*bind)(ElementStoreObject* self, int skip_override);         // slot 0
  PyObject* (*unbind)(ElementStoreObject* self, int skip_override);       // slot 1
  PyObject* (*buffer_data)(ElementStoreObject* self, int skip_override);  // slot 2
};

struct IntElementStoreTable : ElementStoreTable {
  PyObject* (*add)(IntElementStoreObject* self, std::uint32_t i, int skip_override);  // slot 3
};

struct ElementStoreObject {
  PyObject_HEAD
  const ElementStoreTable* table;
  GLuint gl_id;  // made by the constructor, deleted with the store
  vorn::gl::ContextTag gl_context;  // the context that made gl_id, where it is deleted
};

struct IntElementStoreObject : ElementStoreObject {
  std::vector<std::uint32_t> indices;
};

inline const IntElementStoreTable* table_of(IntElementStoreObject* store) {
  return static_cast<const IntElementStoreTable*>(store->table);
}

}  // namespace vorn::opengl
