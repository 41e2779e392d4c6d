// The frame shared by the mesh builders: appending quads and triangles, the construction steps around
// the geometry, and the typed operations add_vertices and add_single of each mesh class.
#pragma once
#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tensik/vector.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/geometry/double_single_buffer.hpp"
#include "vorn/scene/geometry/double_single_buffer_class.hpp"
#include "vorn/scene/geometry/mesh_object.hpp"
#include "vorn/scene/geometry/point3.hpp"

namespace vorn::scene::geometry {

// Interned names the frame uses; made by ready_mesh_frame.
struct FrameStrings {
  PyObject* add_vertices;
  PyObject* add_single;
  PyObject* corners[4];  // "v0" to "v3"
};
extern FrameStrings frame_strings;
int ready_mesh_frame(Module& m);

// Appends the corners to the vertex buffer and their indices (b, b+1, b+2, b+1, b+3, b+2 for four,
// b, b+1, b+2 for three) to the element store, then advances the counters. Never raises: a failure is
// reported as unraisable under `qualified_name`, and what the primitive had appended is removed again so
// that the buffers stay in step with the counters.
void append_primitive(PyObject* vertex_buffer, PyObject* elementstore, std::int32_t& vertex_count,
                      std::int32_t& index_count, std::span<PyObject* const> corners, const char* qualified_name);

// Parses `values.size()` Vector3 corners named v0, v1, ... (None refused).
int parse_corners(const char* function, PyObject* args, PyObject* kwargs, std::span<PyObject*> values);

// Parses the required float parameters `names` (by position or keyword) into `out`, each through the
// host's float conversion; nothing is written to the object before all of them converted.
int parse_doubles(const char* function, PyObject* args, PyObject* kwargs, std::span<PyObject* const> names,
                  std::span<double> out);

// Construction steps before the geometry: a new IntElementStore, then an empty vertex buffer.
int create_buffers(PyObject*& elementstore, PyObject*& vertex_buffer);
// Construction steps after the geometry: both uploads, the vertex description with the hi and lo
// attributes, and the vertex array.
int upload_and_describe(PyObject* vertex_buffer, PyObject* elementstore, PyObject*& vertex_description,
                        PyObject*& vertex_array);

// The corners a geometry step hands to add_vertices and add_single. When no Python override can
// receive them (the mesh's class gives its instances no attribute dictionary), they are Vector3 objects
// on the stack that the vertex buffer reads and nobody keeps; otherwise new Vector3 objects made by
// calling the class.
class Corners {
 public:
  static constexpr std::size_t capacity = 8;
  explicit Corners(PyObject* mesh);
  Corners(const Corners&) = delete;
  Corners& operator=(const Corners&) = delete;
  // Sets the first points.size() corners; false with an exception pending.
  bool set(std::span<const Point3> points);
  PyObject* operator[](std::size_t i) const { return objects_[i]; }

 private:
  bool on_stack_;
  tensik::Vector3Object local_[capacity];
  Ref made_[capacity];
  PyObject* objects_[capacity] = {};
};

// Appends primitives straight into the storage of a mesh's vertex buffer and element store: the same
// records, indices and counters that add_vertices and add_single would give through the buffers' slots.
// Usable only where nothing could see the difference: the mesh's class cannot override add_vertices or
// add_single (no instance dictionaries), both buffers are exactly the classes the mesh made (their `add`
// cannot be overridden either) and no raw view pins the vertex storage. Otherwise, or when the storage
// has no room left, callers take the typed path, which reports any failure where it happens.
class DirectAppend {
 public:
  template <class Mesh>
  explicit DirectAppend(Mesh* mesh)
      : DirectAppend(reinterpret_cast<PyObject*>(mesh), mesh->vertex_buffer, mesh->elementstore, mesh->vertex_count,
                     mesh->index_count) {}
  DirectAppend(PyObject* mesh, PyObject* vertex_buffer, PyObject* elementstore, std::int32_t& vertex_count,
               std::int32_t& index_count);
  // Makes room for this many more primitives at once; without room each primitive goes the typed way.
  void reserve(std::size_t quads, std::size_t triangles);
  // False when the primitive must go through the typed path instead (nothing appended then).
  bool quad(const Point3& v0, const Point3& v1, const Point3& v2, const Point3& v3);
  bool triangle(const Point3& v0, const Point3& v1, const Point3& v2);

 private:
  template <std::size_t N>
  bool append(const Point3 (&points)[N]);

  std::vector<DoubleSingleVertex>* records_ = nullptr;  // null: the typed path only
  std::vector<std::uint32_t>* indices_ = nullptr;
  std::int32_t& vertex_count_;
  std::int32_t& index_count_;
};

// Texts of one mesh class.
struct MeshNames {
  const char* init;          // qualified name of the initialiser
  const char* add_vertices;  // qualified names of the two operations
  const char* add_single;
  const char* doc_add_vertices;
  const char* doc_add_single;
};

// add_vertices and add_single of mesh class `Mesh`, with the override check of typed operations.
template <class Mesh, const MeshNames& names>
struct MeshPrimitives {
  static Mesh* cast(PyObject* self) { return reinterpret_cast<Mesh*>(self); }

  static void add_vertices(Mesh* self, PyObject* v0, PyObject* v1, PyObject* v2, PyObject* v3, int skip_override) {
    Nothing nothing;
    if (!skip_override &&
        dispatch_plain(reinterpret_cast<PyObject*>(self), frame_strings.add_vertices,
                       reinterpret_cast<void*>(add_vertices_wrapper), names.add_vertices, nothing, v0, v1, v2,
                       v3) == Dispatch::handled) {
      return;
    }
    PyObject* const corners[] = {v0, v1, v2, v3};
    append_primitive(self->vertex_buffer, self->elementstore, self->vertex_count, self->index_count, corners,
                     names.add_vertices);
  }

  static void add_single(Mesh* self, PyObject* v0, PyObject* v1, PyObject* v2, int skip_override) {
    Nothing nothing;
    if (!skip_override &&
        dispatch_plain(reinterpret_cast<PyObject*>(self), frame_strings.add_single,
                       reinterpret_cast<void*>(add_single_wrapper), names.add_single, nothing, v0, v1,
                       v2) == Dispatch::handled) {
      return;
    }
    PyObject* const corners[] = {v0, v1, v2};
    append_primitive(self->vertex_buffer, self->elementstore, self->vertex_count, self->index_count, corners,
                     names.add_single);
  }

  static PyObject* add_vertices_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* v[4];
    if (parse_corners("add_vertices", args, kwargs, v) < 0) {
      VORN_TRACEBACK(names.add_vertices);
      return nullptr;
    }
    add_vertices(cast(self), v[0], v[1], v[2], v[3], 1);
    Py_RETURN_NONE;
  }

  static PyObject* add_single_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* v[3];
    if (parse_corners("add_single", args, kwargs, v) < 0) {
      VORN_TRACEBACK(names.add_single);
      return nullptr;
    }
    add_single(cast(self), v[0], v[1], v[2], 1);
    Py_RETURN_NONE;
  }

  static PyMethodDef add_vertices_method() {
    return {"add_vertices", method(add_vertices_wrapper), METH_VARARGS | METH_KEYWORDS, names.doc_add_vertices};
  }
  static PyMethodDef add_single_method() {
    return {"add_single", method(add_single_wrapper), METH_VARARGS | METH_KEYWORDS, names.doc_add_single};
  }

};

// The runtime glue of a mesh class: its four object members, in the order they are released.
template <class Mesh>
using MeshClass = ExtensionClass<Mesh, &Mesh::vertex_array, &Mesh::vertex_description, &Mesh::vertex_buffer,
                                 &Mesh::elementstore>;

// The construction frame around a mesh's geometry step: counters at 0, the element store, the vertex
// buffer, `geometry()`, the uploads, the vertex description and the vertex array. -1 with an exception
// pending on failure.
template <class Mesh, class Geometry>
int construct_mesh(Mesh* self, Geometry&& geometry) {
  self->vertex_count = 0;
  self->index_count = 0;
  if (create_buffers(self->elementstore, self->vertex_buffer) < 0 || geometry() < 0) return -1;
  return upload_and_describe(self->vertex_buffer, self->elementstore, self->vertex_description,
                             self->vertex_array);
}

// The read-only properties of every mesh: the vertex buffer and the element store themselves.
template <class Mesh>
struct MeshProperties {
  static PyObject* vertex_buffer(PyObject* self, void*) { return Py_NewRef(reinterpret_cast<Mesh*>(self)->vertex_buffer); }
  static PyObject* elementstore(PyObject* self, void*) { return Py_NewRef(reinterpret_cast<Mesh*>(self)->elementstore); }
  static inline PyGetSetDef table[] = {
      {"vertex_buffer", vertex_buffer, nullptr, nullptr, nullptr},
      {"elementstore", elementstore, nullptr, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
};

// The classes of a mesh module, in load order: its vertex buffer `buffer_class`, the mesh class
// (`mesh_dotted`, module attribute `mesh_short`), then the class behind raw views.
template <class Mesh, class Table>
int ready_mesh_classes(Module& m, const char* module_name, const char* buffer_class, const char* mesh_dotted,
                       const char* mesh_short, const Table& table, int (*initialise)(Mesh*, PyObject*, PyObject*),
                       PyMethodDef* methods, const char* doc = nullptr) {
  using Glue = MeshClass<Mesh>;
  if (ready_mesh_frame(m) < 0 || ready_double_single_buffer(m, module_name, buffer_class) < 0) return -1;
  Glue::table = &table;
  Glue::initialise = initialise;
  if (ready<Glue>(m, mesh_dotted, mesh_short, sizeof(Mesh), methods, MeshProperties<Mesh>::table, true, nullptr,
                  doc) < 0) {
    return m.fail(__LINE__);
  }
  return ready_raw_view(m);
}

}  // namespace vorn::scene::geometry
