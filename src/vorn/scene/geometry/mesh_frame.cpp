/*
 * Shared frame for building meshes: module strings for the add_vertices and add_single operations,
 * the typed append path, corner and float argument parsing, and the buffer steps around a mesh's
 * geometry. A mesh's construction runs create_buffers, then its geometry, then
 * upload_and_describe. The geometry appends each primitive either straight into storage through
 * DirectAppend, when the mesh and buffers allow it, or through the typed operations that end in
 * append_primitive. Both paths write the same records and index pattern, and both advance the
 * mesh's vertex_count and index_count, which must stay in step with the buffers. Corners supplies
 * the Vector3 arguments the typed path needs.
 */
#include "vorn/scene/geometry/mesh_frame.hpp"

#include <GL/glew.h>

#include "vorn/scene/geometry/double_single_buffer.hpp"
#include "vorn/scene/geometry/double_single_buffer_class.hpp"
#include "vorn/scene/geometry/mesh_imports.hpp"

namespace vorn::scene::geometry {

// Filled by ready_mesh_frame through create_module_strings from the records below.
FrameStrings frame_strings;

namespace {

// The empty record at the end terminates the list.
const ModuleStringRecord strings[] = {
    identifier(&frame_strings.add_vertices, "add_vertices"),
    identifier(&frame_strings.add_single, "add_single"),
    identifier(&frame_strings.corners[0], "v0"),
    identifier(&frame_strings.corners[1], "v1"),
    identifier(&frame_strings.corners[2], "v2"),
    identifier(&frame_strings.corners[3], "v3"),
    {},
};

// A quad becomes two triangles, (0, 1, 2) and (1, 3, 2), sharing the 1–2 diagonal. With base 10,
// the indices are 10, 11, 12, 11, 13, 12.
constexpr std::uint32_t quad_offsets[] = {0, 1, 2, 1, 3, 2};
constexpr std::uint32_t triangle_offsets[] = {0, 1, 2};

// Stores a new reference in a member that holds None or an object.
int store(PyObject*& member, PyObject* made) {
  // A null result means the call that produced it failed; the member is left unchanged and that
  // exception stays pending. Ref owns the new reference, and assign_slot receives it borrowed.
  if (!made) return -1;
  Ref owned = Ref::steal(made);
  assign_slot(member, owned.get());
  return 0;
}

int append(PyObject* vertex_buffer, PyObject* elementstore, std::uint32_t first,
           std::span<PyObject* const> corners) {
  // A missing buffer raises the same AttributeError text Python gives for an attribute lookup on
  // None.
  if (vertex_buffer == Py_None || elementstore == Py_None) {
    PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "add");
    return -1;
  }
  auto* buffer = reinterpret_cast<DoubleSingleBufferObject*>(vertex_buffer);
  auto* store = reinterpret_cast<opengl::IntElementStoreObject*>(elementstore);
  for (PyObject* corner : corners) {
    // Passes 0, so the buffer's own override check for add runs. A failure here can leave earlier
    // corners appended, and append_primitive trims them.
    Ref added = Ref::steal(table_of(buffer)->add(buffer, corner, 0));
    if (!added) return -1;
  }
  // Any corner count other than four takes the triangle pattern.
  const std::span<const std::uint32_t> offsets =
      corners.size() == 4 ? std::span<const std::uint32_t>(quad_offsets) : std::span<const std::uint32_t>(triangle_offsets);
  for (std::uint32_t offset : offsets) {
    Ref added = Ref::steal(opengl::table_of(store)->add(store, first + offset, 0));
    if (!added) return -1;
  }
  return 0;
}

}  // namespace

int ready_mesh_frame(Module& m) { return create_module_strings(strings) < 0 ? m.fail(__LINE__) : 0; }

void append_primitive(PyObject* vertex_buffer, PyObject* elementstore, std::int32_t& vertex_count,
                      std::int32_t& index_count, std::span<PyObject* const> corners, const char* qualified_name) {
  const auto first = static_cast<std::uint32_t>(vertex_count);
  const auto new_vertices = static_cast<std::int32_t>(corners.size());
  const std::int32_t new_indices = new_vertices == 4 ? 6 : 3;
  // Written as a subtraction so the test cannot overflow. Example: with vertex_count at
  // max_mesh_elements − 3, a quad (4) is refused but a triangle (3) fits.
  if (vertex_count > max_mesh_elements - new_vertices || index_count > max_mesh_elements - new_indices) {
    PyErr_Format(PyExc_ValueError, "the mesh is full: it holds at most %d vertices and %d indices",
                 max_mesh_elements, max_mesh_elements);
    VORN_TRACEBACK(qualified_name);
    report_unraisable(qualified_name);
    return;
  }
  // Sizes taken before appending are what a partial append is cut back to.
  std::size_t records_before = 0, indices_before = 0;
  if (vertex_buffer != Py_None) records_before = reinterpret_cast<DoubleSingleBufferObject*>(vertex_buffer)->_vertices.size();
  if (elementstore != Py_None) {
    indices_before = reinterpret_cast<opengl::IntElementStoreObject*>(elementstore)->indices.size();
  }
  if (append(vertex_buffer, elementstore, first, corners) < 0) {
    // Shrinking keeps the storage in place, so raw views stay valid.
    if (vertex_buffer != Py_None) {
      auto& records = reinterpret_cast<DoubleSingleBufferObject*>(vertex_buffer)->_vertices;
      if (records.size() > records_before) records.resize(records_before);
    }
    if (elementstore != Py_None) {
      auto& indices = reinterpret_cast<opengl::IntElementStoreObject*>(elementstore)->indices;
      if (indices.size() > indices_before) indices.resize(indices_before);
    }
    VORN_TRACEBACK(qualified_name);
    report_unraisable(qualified_name);
    return;
  }
  // Counters move only after every record and index went in, so they match the trimmed buffers on
  // failure.
  vertex_count += new_vertices;
  index_count += new_indices;
}

// values.size() must not exceed the four corner names. Each corner must be a Vector3.
int parse_corners(const char* function, PyObject* args, PyObject* kwargs, std::span<PyObject*> values) {
  const auto count = static_cast<Py_ssize_t>(values.size());
  if (parse_arguments(function, args, kwargs, frame_strings.corners, count, values.data()) < 0) return -1;
  static const char* const names[] = {"v0", "v1", "v2", "v3"};
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (check_argument_type(values[i], imports::vector3, names[i], false) < 0) return -1;
  }
  return 0;
}

// names may hold at most nine entries, the size of values, and out must be at least as long as
// names. out[i] is written as each value converts.
int parse_doubles(const char* function, PyObject* args, PyObject* kwargs, std::span<PyObject* const> names,
                  std::span<double> out) {
  PyObject* values[9];
  const auto count = static_cast<Py_ssize_t>(names.size());
  if (parse_arguments(function, args, kwargs, names.data(), count, values) < 0) return -1;
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (to_double(values[i], out[i]) < 0) return -1;
  }
  return 0;
}

// The element store is made first; if it fails, vertex_buffer is not touched.
int create_buffers(PyObject*& elementstore, PyObject*& vertex_buffer) {
  if (store(elementstore, PyObject_CallNoArgs(reinterpret_cast<PyObject*>(imports::int_element_store.type))) < 0) {
    return -1;
  }
  return store(vertex_buffer, PyObject_CallNoArgs(reinterpret_cast<PyObject*>(double_single_buffer_type())));
}

// Order matters: both buffers upload before the description and the vertex array are built. The
// array is made from the description and the element store.
int upload_and_describe(PyObject* vertex_buffer, PyObject* elementstore, PyObject*& vertex_description,
                        PyObject*& vertex_array) {
  auto* buffer = reinterpret_cast<DoubleSingleBufferObject*>(vertex_buffer);
  auto* indices = reinterpret_cast<opengl::IntElementStoreObject*>(elementstore);
  Ref uploaded = Ref::steal(table_of(buffer)->buffer_data(buffer, 0));
  if (!uploaded) return -1;
  uploaded = Ref::steal(opengl::table_of(indices)->buffer_data(indices, 0));
  if (!uploaded) return -1;
  if (store(vertex_description, PyObject_CallNoArgs(reinterpret_cast<PyObject*>(imports::vertex_description.type))) <
      0) {
    return -1;
  }
  // hi: three floats at byte 0; lo: three floats at byte 12 of the 24-byte record.
  constexpr long attributes[2][2] = {{0, 0}, {1, 12}};
  // Each attribute takes the vertex buffer, its location, three GL_FLOAT components, False, and
  // its byte offset.
  for (const auto& [location, offset] : attributes) {
    Ref attribute = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(imports::vertex_attribute), "OlllOl",
                                                     vertex_buffer, location, 3L, static_cast<long>(GL_FLOAT), Py_False,
                                                     offset));
    if (!attribute) return -1;
    auto* description = reinterpret_cast<opengl::VertexDescriptionObject*>(vertex_description);
    Ref added = Ref::steal(imports::vertex_description.table->add_attribute(description, attribute.get(), 0));
    if (!added) return -1;
  }
  return store(vertex_array, PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(imports::vertex_array),
                                                          vertex_description, elementstore, nullptr));
}

// Leaves records_ null, meaning typed path only, in three cases. The first is when the mesh type
// has instance dictionaries, plain or managed. The second is when either buffer is not exactly its
// expected type; subclasses fail Py_IS_TYPE. The third is when a raw view holds the vertex
// storage.
DirectAppend::DirectAppend(PyObject* mesh, PyObject* vertex_buffer, PyObject* elementstore,
                           std::int32_t& vertex_count, std::int32_t& index_count)
    : vertex_count_(vertex_count), index_count_(index_count) {
  PyTypeObject* type = Py_TYPE(mesh);
  if (type->tp_dictoffset != 0 || PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) ||
      !Py_IS_TYPE(vertex_buffer, double_single_buffer_type()) ||
      !Py_IS_TYPE(elementstore, imports::int_element_store.type)) {
    return;
  }
  auto* buffer = reinterpret_cast<DoubleSingleBufferObject*>(vertex_buffer);
  // A live raw export pins the storage, and appending could reallocate it underneath the view.
  if (buffer->raw_exports > 0) return;
  records_ = &buffer->_vertices;
  indices_ = &reinterpret_cast<opengl::IntElementStoreObject*>(elementstore)->indices;
}

void DirectAppend::reserve(std::size_t quads, std::size_t triangles) {
  // Counts beyond what a vector can hold would wrap below; the typed path then meets the failure.
  if (!records_ || quads > records_->max_size() / 8 || triangles > records_->max_size() / 8) return;
  try {
    // Example: 10 quads and 2 triangles reserve 46 more records and 66 more indices.
    records_->reserve(records_->size() + 4 * quads + 3 * triangles);
    indices_->reserve(indices_->size() + 6 * quads + 3 * triangles);
  } catch (const std::exception&) {
    // What fits still goes straight in; the typed path reports the failure at the primitive it hits.
  }
}

template <std::size_t N>
bool DirectAppend::append(const Point3 (&points)[N]) {
  const std::span<const std::uint32_t> offsets =
      N == 4 ? std::span<const std::uint32_t>(quad_offsets) : std::span<const std::uint32_t>(triangle_offsets);
  // Appends only into capacity already reserved, so push_back never reallocates and a primitive is
  // either fully written or not at all.
  if (!records_ || records_->capacity() - records_->size() < N ||
      indices_->capacity() - indices_->size() < offsets.size()) {
    return false;
  }
  // The record of each corner is what the buffer's `add` stores: to_double_single3's split of it.
  for (const Point3& p : points) records_->push_back(DoubleSingleVertex{tensik::split_double3(p.x, p.y, p.z)});
  const auto first = static_cast<std::uint32_t>(vertex_count_);
  for (std::uint32_t offset : offsets) indices_->push_back(first + offset);
  // Like append_primitive, the counters advance by N vertices and by 6 or 3 indices.
  vertex_count_ = static_cast<std::int32_t>(first + N);
  index_count_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(index_count_) + offsets.size());
  return true;
}

bool DirectAppend::quad(const Point3& v0, const Point3& v1, const Point3& v2, const Point3& v3) {
  const Point3 points[] = {v0, v1, v2, v3};
  return append(points);
}

bool DirectAppend::triangle(const Point3& v0, const Point3& v1, const Point3& v2) {
  const Point3 points[] = {v0, v1, v2};
  return append(points);
}

// local_{} zero-fills the stack objects before set gives them headers.
Corners::Corners(PyObject* mesh) : local_{} {
  // As the override check of typed operations: only classes with instance dictionaries can override.
  PyTypeObject* type = Py_TYPE(mesh);
  on_stack_ = type->tp_dictoffset == 0 && !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT);
}

// points.size() must not exceed capacity. Objects made earlier in a failing call stay in made_ and
// are released with the holder.
bool Corners::set(std::span<const Point3> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point3& p = points[i];
    if (on_stack_) {
      tensik::Vector3Object& v = local_[i];
      // A live object for as long as this holder exists: one reference, never released.
      Py_SET_REFCNT(reinterpret_cast<PyObject*>(&v), 1);
      Py_SET_TYPE(reinterpret_cast<PyObject*>(&v), imports::vector3);
      v.table = imports::vector3_table;
      v.x = p.x;
      v.y = p.y;
      v.z = p.z;
      objects_[i] = reinterpret_cast<PyObject*>(&v);
    } else {
      // made_ keeps the new reference until the holder is destroyed; objects_ only borrows it.
      made_[i] = Ref::steal(imports::new_vector3(p.x, p.y, p.z));
      if (!made_[i]) return false;
      objects_[i] = made_[i].get();
    }
  }
  return true;
}

}  // namespace vorn::scene::geometry
