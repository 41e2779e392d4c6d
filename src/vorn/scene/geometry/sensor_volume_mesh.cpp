// vorn.scene.geometry.sensor_volume_mesh: the mesh of an azimuth/elevation/range sensor volume, rounded
// or flat, built once in the constructor by six face builders.
#include "vorn/scene/geometry/sensor_volume_mesh.hpp"

#include <cstddef>

#include "vorn/scene/geometry/double_single_buffer_class.hpp"
#include "vorn/scene/geometry/mesh_frame.hpp"
#include "vorn/scene/geometry/mesh_imports.hpp"
#include "vorn/scene/geometry/sensor_volume_faces.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::scene::geometry;
using Mesh = SensorVolumeMeshObject;

// These are the qualified names and docstrings that Frame uses for the constructor traceback and
// for the two primitive operations.
constexpr MeshNames names{
    "vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.__cinit__",
    "vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.add_vertices",
    "vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.add_single",
    "SensorVolumeMesh.add_vertices(self, Vector3 v0, Vector3 v1, Vector3 v2, Vector3 v3) -> void",
    "SensorVolumeMesh.add_single(self, Vector3 v0, Vector3 v1, Vector3 v2) -> void",
};
using Frame = MeshPrimitives<Mesh, names>;

// Interned at load from the strings table. str_builders[N] is the attribute checked for a Python
// override of builder N. str_parameters holds the constructor keywords in argument order.
PyObject* str_builders[6];
PyObject* str_parameters[9];

// Hands each primitive to the mesh's typed operations as Vector3 corners, so that an override of
// add_vertices or add_single sees every one; where no override can exist, the records and indices go
// straight into the buffers' storage instead.
struct TypedSink {
  // self must be declared before direct and corners, because their member initialisers read it.
  Mesh* self;
  DirectAppend direct{self};
  Corners corners{reinterpret_cast<PyObject*>(self)};
  void reserve(std::size_t quads, std::size_t triangles) { direct.reserve(quads, triangles); }
  bool quad(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
    // When the direct path takes the quad, no Vector3 objects are made.
    if (direct.quad(a, b, c, d)) return true;
    const Point3 points[] = {a, b, c, d};
    // A failed conversion returns false, so the builder stops with this error pending.
    if (!corners.set(points)) return false;
    // skip_override 0 lets a Python override see the quad. Errors raised inside add_vertices are
    // reported as unraisable, so this path still returns true.
    self->table->add_vertices(self, corners[0], corners[1], corners[2], corners[3], 0);
    return true;
  }
  bool triangle(const Point3& a, const Point3& b, const Point3& c) {
    if (direct.triangle(a, b, c)) return true;
    const Point3 points[] = {a, b, c};
    if (!corners.set(points)) return false;
    self->table->add_single(self, corners[0], corners[1], corners[2], 0);
    return true;
  }
};

SensorVolumeLimits limits_of(const Mesh* self) {
  return {self->az_min,     self->az_max,    self->el_min,       self->el_max,
          self->near_range, self->far_range, self->az_precision, self->el_precision};
}

struct FaceBuilder {
  const char* qualified;
  const char* doc;
  FaceStatus (*run)(const SensorVolumeLimits&, TypedSink&);
};

// Index N must agree with build<N>, str_builders[N], the methods list and the table slots. Entries
// 0–2 are the rounded builders and 3–5 the flat ones. The lambdas fix elevation_surfaces' flat
// flag.
const FaceBuilder builders[6] = {
    {"vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.build_x_faces",
     "SensorVolumeMesh.build_x_faces(self) -> void",
     [](const SensorVolumeLimits& l, TypedSink& sink) { return elevation_surfaces(l, false, sink); }},
    {"vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.build_y_faces",
     "SensorVolumeMesh.build_y_faces(self) -> void", rounded_walls<TypedSink>},
    {"vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.build_z_faces",
     "SensorVolumeMesh.build_z_faces(self) -> void", rounded_caps<TypedSink>},
    {"vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.build_x_flat_faces",
     "SensorVolumeMesh.build_x_flat_faces(self) -> void",
     [](const SensorVolumeLimits& l, TypedSink& sink) { return elevation_surfaces(l, true, sink); }},
    {"vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.build_y_flat_faces",
     "SensorVolumeMesh.build_y_flat_faces(self) -> void", flat_walls<TypedSink>},
    {"vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh.build_z_flat_faces",
     "SensorVolumeMesh.build_z_flat_faces(self) -> void", flat_caps<TypedSink>},
};

template <int N>
PyObject* build_wrapper(PyObject* self, PyObject*);

// Face builder N; it never raises: a zero precision or a failed corner is reported as unraisable.
template <int N>
void build(Mesh* self, int skip_override) {
  const FaceBuilder& builder = builders[N];
  vorn::Nothing nothing;
  // If the attribute is overridden in Python, dispatch calls the override and the C builder does
  // not run.
  if (!skip_override && vorn::dispatch_plain(reinterpret_cast<PyObject*>(self), str_builders[N],
                                             reinterpret_cast<void*>(build_wrapper<N>), builder.qualified,
                                             nothing) == vorn::Dispatch::handled) {
    return;
  }
  TypedSink sink{self};
  const FaceStatus status = builder.run(limits_of(self), sink);
  if (status == FaceStatus::done) return;
  // Builders set no error for a zero precision, so one is raised here. A stopped builder already
  // has its error pending.
  if (status == FaceStatus::zero_precision) PyErr_SetString(PyExc_ZeroDivisionError, "float division");
  VORN_TRACEBACK(builder.qualified);
  vorn::report_unraisable(builder.qualified);
}

template <int N>
PyObject* build_wrapper(PyObject* self, PyObject*) {
  // skip_override 1 keeps a Python override that calls the base method from being dispatched back
  // to itself.
  build<N>(Frame::cast(self), 1);
  Py_RETURN_NONE;
}

// Slot order fixes which builder each t->build_* call in initialise reaches.
const SensorVolumeMeshTable table = {{build<0>, build<1>, build<2>, build<3>, build<4>, build<5>},
                                     {Frame::add_vertices, Frame::add_single}};

// The decimal digits of a count, made without allocating: they go into an error message.
struct Decimal {
  // Forty bytes hold 39 digits plus the terminator.
  char digits[40];  // 2^128 has 39
  std::size_t first;
  const char* c_str() const { return digits + first; }
};
// Digits are written right to left, ending at the terminator. For n = 305, '5', '0' and '3' land
// at positions 38, 37 and 36, first becomes 36, and c_str gives "305". The do/while makes zero
// give "0".
Decimal decimal(FaceCount::Number n) {
  Decimal out;
  std::size_t first = sizeof out.digits - 1;
  out.digits[first] = '\0';
  do {
    out.digits[--first] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  out.first = first;
  return out;
}

int initialise(Mesh* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[9];
  double limits[6];
  std::int32_t az_precision = 0, el_precision = 0;
  bool is_rounded = false;
  // values follows str_parameters: six limits, two precisions, then is_rounded.
  bool ok = vorn::parse_arguments("__cinit__", args, kwargs, str_parameters, 9, values) == 0;
  // ok short-circuits, so the first failed conversion stops both this loop and the checks below.
  for (int i = 0; ok && i < 6; ++i) ok = vorn::to_double(values[i], limits[i]) == 0;
  ok = ok && vorn::to_int32(values[6], az_precision) == 0 && vorn::to_int32(values[7], el_precision) == 0 &&
       vorn::to_bool(values[8], is_rounded) == 0;
  if (!ok) {
    VORN_TRACEBACK(names.init);
    return -1;
  }
  const SensorVolumeLimits requested{limits[0], limits[1],    limits[2],   limits[3],
                                     limits[4], limits[5], az_precision, el_precision};
  // Counted before anything is stored or allocated, in 128 bits so that large precisions cannot
  // wrap. Take rounded, walls, an upper surface, a near cap and az = el = 100: there are 200 + 200
  // + 20000 = 20400 quads, giving 81600 vertices and 122400 indices, well under the limit.
  const FaceCount count = face_count(requested, is_rounded);
  const auto limit = static_cast<FaceCount::Number>(max_mesh_elements);
  if (count.vertices() > limit || count.indices() > limit) {
    PyErr_Format(PyExc_ValueError,
                 "SensorVolumeMesh: az_precision %d and el_precision %d would make %s vertices and %s indices; a "
                 "mesh holds at most %d of each",
                 az_precision, el_precision, decimal(count.vertices()).c_str(), decimal(count.indices()).c_str(),
                 max_mesh_elements);
    VORN_TRACEBACK(names.init);
    return -1;
  }
  // Stored before geometry runs, because each builder reads its limits back through
  // limits_of(self).
  self->az_min = limits[0];
  self->az_max = limits[1];
  self->el_min = limits[2];
  self->el_max = limits[3];
  self->near_range = limits[4];
  self->far_range = limits[5];
  self->az_precision = az_precision;
  self->el_precision = el_precision;
  self->is_rounded = is_rounded ? 1 : 0;
  // The builders report their own errors; construction goes on with what they appended.
  const auto geometry = [self] {
    const SensorVolumeMeshTable* t = self->table;
    // The wall builders are skipped for a full circle, matching face_count's count.
    const bool walls = has_walls(limits_of(self));
    if (self->is_rounded) {
      // The calls go through the table with skip_override 0, so Python overrides of the build
      // methods are honoured.
      t->build_x_faces(self, 0);
      if (walls) t->build_y_faces(self, 0);
      t->build_z_faces(self, 0);
    } else {
      t->build_x_flat_faces(self, 0);
      if (walls) t->build_y_flat_faces(self, 0);
      t->build_z_flat_faces(self, 0);
    }
    // Always 0: a builder's failure has already been reported as unraisable, and the mesh keeps
    // what was appended.
    return 0;
  };
  if (construct_mesh(self, geometry) < 0) {
    VORN_TRACEBACK(names.init);
    return -1;
  }
  return 0;
}

// Each builder is exposed to Python through its wrapper, which skips override dispatch.
PyMethodDef methods[] = {
    {"build_x_faces", build_wrapper<0>, METH_NOARGS, builders[0].doc},
    {"build_y_faces", build_wrapper<1>, METH_NOARGS, builders[1].doc},
    {"build_z_faces", build_wrapper<2>, METH_NOARGS, builders[2].doc},
    {"build_x_flat_faces", build_wrapper<3>, METH_NOARGS, builders[3].doc},
    {"build_y_flat_faces", build_wrapper<4>, METH_NOARGS, builders[4].doc},
    {"build_z_flat_faces", build_wrapper<5>, METH_NOARGS, builders[5].doc},
    Frame::add_vertices_method(),
    Frame::add_single_method(),
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* class_doc =
    " Geometry for a cone defined by azimuth, elevation, and range limits.\n"
    "        Cone can be capped or rounded.\n"
    "    ";

// Readies the buffer class ConeVertexBuffer and SensorVolumeMesh, tying the table, constructor and
// methods to the class.
int init_classes(Module& m) {
  return ready_mesh_classes(m, "vorn.scene.geometry.sensor_volume_mesh", "ConeVertexBuffer",
                            "vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh", "SensorVolumeMesh", table,
                            initialise, methods, class_doc);
}

// The empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_builders[0], "build_x_faces"),
    vorn::identifier(&str_builders[1], "build_y_faces"),
    vorn::identifier(&str_builders[2], "build_z_faces"),
    vorn::identifier(&str_builders[3], "build_x_flat_faces"),
    vorn::identifier(&str_builders[4], "build_y_flat_faces"),
    vorn::identifier(&str_builders[5], "build_z_flat_faces"),
    vorn::identifier(&str_parameters[0], "az_min"),
    vorn::identifier(&str_parameters[1], "az_max"),
    vorn::identifier(&str_parameters[2], "el_min"),
    vorn::identifier(&str_parameters[3], "el_max"),
    vorn::identifier(&str_parameters[4], "near_range"),
    vorn::identifier(&str_parameters[5], "far_range"),
    vorn::identifier(&str_parameters[6], "az_precision"),
    vorn::identifier(&str_parameters[7], "el_precision"),
    vorn::identifier(&str_parameters[8], "is_rounded"),
    {},
};

// An m_size of -1 means the module keeps no per-interpreter state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "sensor_volume_mesh", nullptr, -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.geometry.sensor_volume_mesh",
    .source_path = "vorn\\scene\\geometry\\sensor_volume_mesh.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = imports::import_classes,
    .import_functions = imports::import_functions,
    .body = define_unpickle_function,
};
Module module_state{module_definition};

}  // namespace

// Every load step runs through module_state, which is driven by module_definition.
PyMODINIT_FUNC PyInit_sensor_volume_mesh() { return module_state.load(); }
