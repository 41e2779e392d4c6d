/*
 * Gives the sphere geometries one GL vertex buffer class of double-single positions, and the
 * routine that fills it and uploads it with its index store, vertex description and vertex array.
 * import_sphere_geometry_classes has to run first. ready_sphere_vertex_buffer copies the imported
 * VertexBuffer table into buffer_table, and build_sphere_geometry instantiates and calls the
 * imported GL classes. buffer_data and get_stride_size first ask opengl::overridden whether
 * something else supplies the result; the Python wrappers pass skip_override 1 and
 * build_sphere_geometry passes 0. build_sphere_geometry splits each placed position into float hi
 * and lo parts, copies three indices per triangle, uploads both and describes two float3
 * attributes over the buffer.
 */
#include "vorn/scene/geometry/sphere_geometry.hpp"

#include <memory>
#include <new>
#include <string>

#include "vorn/opengl/buffer_storage.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"

namespace vorn::scene::geometry {

namespace {

using opengl::Operation;
using BufferClass = ExtensionClass<SphereVertexBufferObject>;

// Handles to the GL layer's classes, set by import_sphere_geometry_classes; build_sphere_geometry
// instantiates these types and calls through their tables, so it needs the import to have
// succeeded.
ImportedClass<opengl::VertexBufferTable> vertex_buffer_base;
ImportedClass<opengl::IntElementStoreTable> int_element_store;
ImportedClass<opengl::VertexDescriptionTable> vertex_description;
PyTypeObject* vertex_attribute;
PyTypeObject* vertex_array;

// Interned method names and the operations' qualified names; the operations' qualified pointers
// point into these global strings' character data, so the strings must not be reassigned once
// ready_sphere_vertex_buffer has run.
PyObject* str_buffer_data;
PyObject* str_get_stride_size;
std::string buffer_data_name;
std::string stride_name;
std::string construct_name;

PyObject* buffer_data_wrapper(PyObject* self, PyObject*);
PyObject* get_stride_size_wrapper(PyObject* self, PyObject*);
// Each operation pairs its interned name with its wrapper's address; ready_sphere_vertex_buffer
// fills in the qualified name.
Operation op_buffer_data{&str_buffer_data, opengl::wrapper_address(buffer_data_wrapper), nullptr};
Operation op_get_stride_size{&str_get_stride_size, opengl::wrapper_address(get_stride_size_wrapper), nullptr};

// Uploads the whole vertex vector as GL_STATIC_DRAW data, 24 bytes per vertex, so 642 vertices
// give 15408 bytes; an empty vector passes a null pointer with a size of 0.
PyObject* buffer_data(SphereVertexBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_buffer_data, skip_override, self, result)) return opengl::traced(op_buffer_data, result);
  if (!require_gl()) return opengl::fail(op_buffer_data);
  const auto bytes = static_cast<GLsizeiptr>(self->vertices.size() * sizeof(tensik::double_single3));
  if (opengl::store_buffer(self->_gl_id, bytes, self->vertices.empty() ? nullptr : self->vertices.data(),
                           GL_STATIC_DRAW, _PyType_Name(Py_TYPE(self)), "buffer_data",
                           "%zu vertices", self->vertices.size()) < 0) {
    return opengl::fail(op_buffer_data);
  }
  Py_RETURN_NONE;
}

// The stride is sizeof(tensik::double_single3), 24 bytes, which spans both attributes at offsets 0
// and 12.
PyObject* get_stride_size(SphereVertexBufferObject* self, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_get_stride_size, skip_override, self, result)) {
    return opengl::traced(op_get_stride_size, result);
  }
  return PyLong_FromSize_t(sizeof(tensik::double_single3));
}

// Zeroed until ready_sphere_vertex_buffer copies the base slots in and sets slots 2 and 3.
SphereVertexBufferTable buffer_table;

PyObject* buffer_data_wrapper(PyObject* self, PyObject*) {
  return opengl::traced(op_buffer_data, buffer_data(BufferClass::cast(self), 1));
}
PyObject* get_stride_size_wrapper(PyObject* self, PyObject*) {
  return opengl::traced(op_get_stride_size, get_stride_size(BufferClass::cast(self), 1));
}

// len() counts vertices, not bytes.
Py_ssize_t length(PyObject* self) { return static_cast<Py_ssize_t>(BufferClass::cast(self)->vertices.size()); }

PySequenceMethods buffer_sequence = {.sq_length = length};

PyMethodDef buffer_methods[] = {
    {"buffer_data", buffer_data_wrapper, METH_NOARGS, nullptr},
    {"get_stride_size", get_stride_size_wrapper, METH_NOARGS, nullptr},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// Calls a class with positional arguments only.
PyObject* call(PyTypeObject* type, PyObject* args) {
  return PyObject_Call(reinterpret_cast<PyObject*>(type), args, nullptr);
}

// Result check of a typed operation whose result is dropped.
bool done(PyObject* result) {
  // Drops the returned reference; a null result means the operation failed with its exception
  // pending, and the caller passes that on by returning -1.
  Py_XDECREF(result);
  return result != nullptr;
}

}  // namespace

// Each import runs only if every one before it succeeded, because || stops at the first failure;
// the failing line number goes to m.fail.
int import_sphere_geometry_classes(Module& m) {
  if (import_class_with_table(vertex_buffer_base, "vorn.opengl.buffers.vertex_buffer", "VertexBuffer",
                              sizeof(opengl::VertexBufferObject)) < 0 ||
      import_class_with_table(int_element_store, "vorn.opengl.buffers.element_store", "IntElementStore",
                              sizeof(opengl::IntElementStoreObject)) < 0 ||
      import_class_with_table(vertex_description, "vorn.opengl.vertex_array", "VertexDescription",
                              sizeof(opengl::VertexDescriptionObject)) < 0 ||
      !(vertex_attribute = import_class("vorn.opengl.vertex_array", "VertexAttribute",
                                        sizeof(opengl::VertexAttributeObject))) ||
      !(vertex_array = import_class("vorn.opengl.vertex_array", "VertexArray", sizeof(opengl::VertexArrayObject)))) {
    return m.fail(__LINE__);
  }
  return 0;
}

int ready_sphere_vertex_buffer(Module& m, const char* qualified_name, const char* short_name) {
  str_buffer_data = PyUnicode_InternFromString("buffer_data");
  str_get_stride_size = PyUnicode_InternFromString("get_stride_size");
  if (!str_buffer_data || !str_get_stride_size) return m.fail(__LINE__);
  buffer_data_name = std::string(qualified_name) + ".buffer_data";
  stride_name = std::string(qualified_name) + ".get_stride_size";
  construct_name = std::string(qualified_name) + ".__cinit__";
  // The c_str() pointers are taken only after the strings above hold their final values.
  op_buffer_data.qualified = buffer_data_name.c_str();
  op_get_stride_size.qualified = stride_name.c_str();
  // Static locals are built on the first call only, so a second call with another short_name keeps
  // the first call's docstrings.
  static const std::string buffer_data_doc = std::string(short_name) + ".buffer_data(self)";
  static const std::string stride_doc = std::string(short_name) + ".get_stride_size(self)";
  static const std::string class_doc = std::string(short_name) +
                                       "()\n"
                                       "\n"
                                       "A GL vertex buffer of a sphere mesh's vertices, filled when its geometry is\n"
                                       "built. Takes no arguments.";
  buffer_methods[0].ml_doc = buffer_data_doc.c_str();
  buffer_methods[1].ml_doc = stride_doc.c_str();
  // The base part of the table is VertexBuffer's own.
  static_cast<opengl::VertexBufferTable&>(buffer_table) = *vertex_buffer_base.table;
  // The copy above needs vertex_buffer_base.table to be imported already; these two slots then add
  // the sphere buffer's own operations.
  buffer_table.buffer_data = buffer_data;
  buffer_table.get_stride_size = get_stride_size;
  BufferClass::table = &buffer_table;
  // The vector inside the Python object's memory is constructed in place for each instance and
  // destroyed explicitly when the instance is freed.
  BufferClass::construct_native = [](SphereVertexBufferObject* self) { std::construct_at(&self->vertices); };
  BufferClass::destroy_native = [](SphereVertexBufferObject* self) { std::destroy_at(&self->vertices); };
  // Gives instances len() through the sequence slot.
  BufferClass::type.tp_as_sequence = &buffer_sequence;
  // Readies the class as a subclass of the imported VertexBuffer type.
  if (ready<BufferClass>(m, qualified_name, short_name, sizeof(SphereVertexBufferObject), buffer_methods, nullptr,
                         false, vertex_buffer_base.type, class_doc.c_str()) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

int build_sphere_geometry(const SphereMesh& mesh, const std::function<glm::dvec3(const glm::dvec3&)>& place,
                          SphereGeometryMembers members) {
  Ref buffer = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&BufferClass::type)));
  if (!buffer) return -1;
  assign_slot(members.vertex_buffer, buffer.get());
  auto* vertices = BufferClass::cast(buffer.get());
  Ref store = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(int_element_store.type)));
  if (!store) return -1;
  assign_slot(members.elementstore, store.get());
  auto* indices = reinterpret_cast<opengl::IntElementStoreObject*>(store.get());
  try {
    vertices->vertices.reserve(mesh.vertices.size());
    for (const glm::dvec3& direction : mesh.vertices) {
      const glm::dvec3 p = place(direction);
      tensik::double_single3 record;
      float* hi = &record.hi.x;
      float* lo = &record.lo.x;
      // Splits each coordinate into a float hi and the float of what hi misses: 6378.137 gives hi
      // 6378.13720703125 and lo about -0.000207, and hi + lo comes far closer to the double than
      // hi alone.
      for (int i = 0; i < 3; ++i) {
        hi[i] = static_cast<float>(p[i]);
        lo[i] = static_cast<float>(p[i] - static_cast<double>(hi[i]));
      }
      vertices->vertices.push_back(record);
    }
    // The store is our own new IntElementStore: its index list is filled in one go, then uploaded.
    indices->indices.reserve(mesh.triangles.size() * 3);
    // Three indices per triangle, in the triangle's own order, so its winding survives: 20
    // triangles give 60 indices.
    for (const Triangle& t : mesh.triangles) indices->indices.insert(indices->indices.end(), {t.a, t.b, t.c});
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  // skip_override 0 lets an overriding buffer_data run; the index upload runs only if the vertex
  // upload succeeded.
  if (!done(buffer_table.buffer_data(vertices, 0)) || !done(int_element_store.table->buffer_data(indices, 0))) {
    return -1;
  }
  Ref description = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(vertex_description.type)));
  if (!description) return -1;
  assign_slot(members.vertex_description, description.get());
  // Two attributes over the same buffer, each three GL_FLOATs and not normalised: location 0 reads
  // hi at byte 0, and location 1 reads lo at byte 12 (location * 12).
  for (long location = 0; location < 2; ++location) {
    Ref args = Ref::steal(Py_BuildValue("(OlliOl)", buffer.get(), location, 3L, static_cast<int>(GL_FLOAT),
                                        Py_False, location * 12));
    // If Py_BuildValue failed, args is null; the empty Ref then reaches the failure check below.
    Ref attribute = args ? Ref::steal(call(vertex_attribute, args.get())) : Ref();
    auto* d = reinterpret_cast<opengl::VertexDescriptionObject*>(description.get());
    if (!attribute || !done(d->table->add_attribute(d, attribute.get(), 0))) return -1;
  }
  // The vertex array takes the description and the element store; if the tuple is null, array
  // stays empty and the function returns -1.
  Ref args = Ref::steal(PyTuple_Pack(2, description.get(), store.get()));
  Ref array = args ? Ref::steal(call(vertex_array, args.get())) : Ref();
  if (!array) return -1;
  assign_slot(members.vertex_array, array.get());
  return 0;
}

}  // namespace vorn::scene::geometry
