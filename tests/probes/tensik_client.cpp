// vorn_probes.tensik_client: binds the math package as the system's modules do (classes by exact size and
// table, functions by signature) and calls it natively: table slots by position, members read directly.
#include <cstdint>

#include "tensik/double_single.hpp"
#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/records.hpp"
#include "tensik/rectangle.hpp"
#include "tensik/transform.hpp"
#include "tensik/vector.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using namespace tensik;
using vorn::ImportedClass;
using vorn::Module;

// Each is bound by import_classes by exact object size, and each carries its table.
ImportedClass<Vector2Table> vector2;
ImportedClass<Vector2fTable> vector2f;
ImportedClass<Vector3Table> vector3;
ImportedClass<Vector3fTable> vector3f;
ImportedClass<Vector4Table> vector4;
ImportedClass<Vector4fTable> vector4f;
ImportedClass<QuaternionTable> quaternion;
ImportedClass<QuaternionfTable> quaternionf;
ImportedClass<Matrix4Table> matrix4;
ImportedClass<Matrix4fTable> matrix4f;
ImportedClass<DoubleSingleTable> double_single;
ImportedClass<RectanglefTable> rectanglef;
ImportedClass<RectangleiTable> rectanglei;
ImportedClass<TransformTable> transform;
// These three are imported as types only, with no table.
PyTypeObject* vector3ds = nullptr;
PyTypeObject* vector4ds = nullptr;
PyTypeObject* matrix4ds = nullptr;
// These pointers stay null until import_functions fills them after checking their signatures.
ToDoubleSingle3 to_double_single3 = nullptr;
ToMatrix4ds to_matrix4ds = nullptr;

// A plain cast with no check; callers run typed() first on the object whose table they use.
template <class T>
T* as(PyObject* object) {
  return reinterpret_cast<T*>(object);
}
// True only when check_argument_type returns 0; on false, a Python error is already set.
bool typed(PyObject* object, PyTypeObject* type) {
  return vorn::check_argument_type(object, type, "object", false) == 0;
}

// If PyTuple_New fails, the loop does not run and nullptr is returned; PyTuple_SET_ITEM steals
// each new float.
PyObject* tuple_of(const float* values, Py_ssize_t count) {
  PyObject* tuple = PyTuple_New(count);
  for (Py_ssize_t i = 0; tuple && i < count; ++i) PyTuple_SET_ITEM(tuple, i, PyFloat_FromDouble(values[i]));
  return tuple;
}

// Vector3f slots 2, 6 and 8; Vector3 slots 3 and 9; Vector4 slot 8; Rectanglef slot 0; Matrix4 slot 0.
PyObject* vector3f_dot(PyObject*, PyObject* args) {
  PyObject *a, *b;
  // Only `a` is checked; the `||` means typed() runs only after parsing succeeds. `b` is cast and
  // passed to `a`'s slot as it stands.
  if (!PyArg_ParseTuple(args, "OO", &a, &b) || !typed(a, vector3f.type)) return nullptr;
  return PyFloat_FromDouble(as<Vector3fObject>(a)->table->dot(as<Vector3fObject>(a), as<Vector3fObject>(b), 0));
}
PyObject* vector3f_multiply_scalar(PyObject*, PyObject* args) {
  PyObject* v;
  float s;
  if (!PyArg_ParseTuple(args, "Of", &v, &s) || !typed(v, vector3f.type)) return nullptr;
  return as<Vector3fObject>(v)->table->multiply_scalar(as<Vector3fObject>(v), s, 0);
}
PyObject* vector3f_normalize(PyObject*, PyObject* v) {
  if (!typed(v, vector3f.type)) return nullptr;
  return as<Vector3fObject>(v)->table->normalize(as<Vector3fObject>(v), 0);
}
PyObject* vector3_magnitude(PyObject*, PyObject* v) {
  if (!typed(v, vector3.type)) return nullptr;
  return PyFloat_FromDouble(as<Vector3Object>(v)->table->magnitude(as<Vector3Object>(v), 0));
}
PyObject* vector3_to_float(PyObject*, PyObject* v) {
  if (!typed(v, vector3.type)) return nullptr;
  return as<Vector3Object>(v)->table->to_float(as<Vector3Object>(v), 0);
}
PyObject* vector4_multiply_matrix(PyObject*, PyObject* args) {
  PyObject *v, *m;
  if (!PyArg_ParseTuple(args, "OO", &v, &m) || !typed(v, vector4.type)) return nullptr;
  return as<Vector4Object>(v)->table->multiply_matrix(as<Vector4Object>(v), as<Matrix4Object>(m), 0);
}
PyObject* rectanglef_contains_point(PyObject*, PyObject* args) {
  PyObject* r;
  float x, y;
  if (!PyArg_ParseTuple(args, "Off", &r, &x, &y) || !typed(r, rectanglef.type)) return nullptr;
  // Any nonzero result from the slot becomes True.
  return PyBool_FromLong(as<RectanglefObject>(r)->table->contains_point(as<RectanglefObject>(r), x, y, 0));
}
PyObject* matrix4_multiply(PyObject*, PyObject* args) {
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "OO", &a, &b) || !typed(a, matrix4.type)) return nullptr;
  return as<Matrix4Object>(a)->table->multiply(as<Matrix4Object>(a), as<Matrix4Object>(b), 0);
}

// Members read directly.
PyObject* vector3f_members(PyObject*, PyObject* v) {
  if (!typed(v, vector3f.type)) return nullptr;
  // Reads three floats starting at `x`, which relies on the coordinates lying next to each other
  // in the object.
  return tuple_of(&as<Vector3fObject>(v)->x, 3);
}
PyObject* rectanglef_members(PyObject*, PyObject* r) {
  if (!typed(r, rectanglef.type)) return nullptr;
  const auto* rect = as<RectanglefObject>(r);
  // The tuple order is min_x, min_y, max_x, max_y.
  const float values[] = {rect->min_x, rect->min_y, rect->max_x, rect->max_y};
  return tuple_of(values, 4);
}
PyObject* world_position(PyObject*, PyObject* t) {
  if (!typed(t, transform.type)) return nullptr;
  // Returns a new reference to the member, which the transform keeps holding.
  return Py_NewRef(as<TransformObject>(t)->world_position);
}

// The exported functions, called as the mesh builders and renderables call them.
PyObject* split(PyObject*, PyObject* v) {
  if (!typed(v, vector3.type)) return nullptr;
  // The function returns the record by value; its `hi` and `lo` parts are each read as three
  // floats from `x` onward.
  const double_single3 record = to_double_single3(as<Vector3Object>(v), 0);
  // `N` hands the two new tuples to the result without adding references.
  return Py_BuildValue("(NN)", tuple_of(&record.hi.x, 3), tuple_of(&record.lo.x, 3));
}
PyObject* world_pair(PyObject*, PyObject* t) {
  if (!typed(t, transform.type)) return nullptr;
  // Ref::steal takes over the returned new reference, so it is released when `pair` goes out of
  // scope.
  vorn::Ref pair = vorn::Ref::steal(to_matrix4ds(as<Matrix4Object>(as<TransformObject>(t)->world_matrix), 0));
  if (!pair) return nullptr;
  const auto* ds = as<Matrix4dsObject>(pair.get());
  // `N` consumes the two 16-float tuples read from the hi and lo matrices, while `O` adds a
  // reference to the pair, so the result keeps it alive after `pair` releases its own.
  return Py_BuildValue("(NNO)", tuple_of(as<Matrix4fObject>(ds->hi)->m, 16),
                       tuple_of(as<Matrix4fObject>(ds->lo)->m, 16), pair.get());
}
// Passes a null matrix to show how the exported function responds to that input.
PyObject* matrix4ds_of_none(PyObject*, PyObject*) { return to_matrix4ds(nullptr, 0); }

// A double_single3 restored from its dictionary form and shown again.
PyObject* record_round_trip(PyObject*, PyObject* item) {
  // The record starts zeroed before from_mapping fills it, and to_dict then shows it again.
  double_single3 record{};
  if (records::from_mapping(item, record) < 0) return nullptr;
  return records::to_dict(record);
}
PyObject* float4_round_trip(PyObject*, PyObject* item) {
  float4 record{};
  if (records::from_mapping(item, record) < 0) return nullptr;
  return records::to_dict(record);
}

PyMethodDef methods[] = {
    {"vector3f_dot", vector3f_dot, METH_VARARGS, nullptr},
    {"vector3f_multiply_scalar", vector3f_multiply_scalar, METH_VARARGS, nullptr},
    {"vector3f_normalize", vector3f_normalize, METH_O, nullptr},
    {"vector3_magnitude", vector3_magnitude, METH_O, nullptr},
    {"vector3_to_float", vector3_to_float, METH_O, nullptr},
    {"vector4_multiply_matrix", vector4_multiply_matrix, METH_VARARGS, nullptr},
    {"rectanglef_contains_point", rectanglef_contains_point, METH_VARARGS, nullptr},
    {"matrix4_multiply", matrix4_multiply, METH_VARARGS, nullptr},
    {"vector3f_members", vector3f_members, METH_O, nullptr},
    {"rectanglef_members", rectanglef_members, METH_O, nullptr},
    {"world_position", world_position, METH_O, nullptr},
    {"split", split, METH_O, nullptr},
    {"world_pair", world_pair, METH_O, nullptr},
    {"matrix4ds_of_none", matrix4ds_of_none, METH_NOARGS, nullptr},
    {"record_round_trip", record_round_trip, METH_O, nullptr},
    {"float4_round_trip", float4_round_trip, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "tensik_client", nullptr, -1, methods};

// Turns the import status into a bool so import_classes can chain every binding with `&&`.
template <class Table>
bool bind(ImportedClass<Table>& out, const char* module, const char* name, Py_ssize_t size) {
  return vorn::import_class_with_table(out, module, name, size) == 0;
}

int import_classes(Module& m) {
  // `&&` stops at the first failure, leaving the classes after it unbound; the three type pointers
  // are assigned inside the expression, and a null ends the chain the same way.
  bool ok = bind(vector2, "tensik.vector", "Vector2", sizeof(Vector2Object)) &&
            bind(vector2f, "tensik.vector", "Vector2f", sizeof(Vector2fObject)) &&
            bind(vector3, "tensik.vector", "Vector3", sizeof(Vector3Object)) &&
            bind(vector3f, "tensik.vector", "Vector3f", sizeof(Vector3fObject)) &&
            bind(vector4, "tensik.vector", "Vector4", sizeof(Vector4Object)) &&
            bind(vector4f, "tensik.vector", "Vector4f", sizeof(Vector4fObject)) &&
            bind(quaternion, "tensik.quaternion", "Quaternion", sizeof(QuaternionObject)) &&
            bind(quaternionf, "tensik.quaternion", "Quaternionf", sizeof(QuaternionfObject)) &&
            bind(matrix4, "tensik.matrix", "Matrix4", sizeof(Matrix4Object)) &&
            bind(matrix4f, "tensik.matrix", "Matrix4f", sizeof(Matrix4fObject)) &&
            bind(double_single, "tensik.double_single", "DoubleSingle", sizeof(DoubleSingleObject)) &&
            bind(rectanglef, "tensik.rectangle", "Rectanglef", sizeof(RectanglefObject)) &&
            bind(rectanglei, "tensik.rectangle", "Rectanglei", sizeof(RectangleiObject)) &&
            bind(transform, "tensik.transform", "Transform", sizeof(TransformObject)) &&
            (vector3ds = vorn::import_class("tensik.double_single", "Vector3ds", sizeof(Vector3dsObject))) &&
            (vector4ds = vorn::import_class("tensik.double_single", "Vector4ds", sizeof(Vector4dsObject))) &&
            (matrix4ds = vorn::import_class("tensik.double_single", "Matrix4ds", sizeof(Matrix4dsObject)));
  return ok ? 0 : m.fail(__LINE__);
}

int import_functions(Module& m) {
  // Each pointer is passed as void** so one call can fill any function type, and the import is
  // checked against its entry in vorn::signatures.
  if (vorn::import_function("tensik.double_single", "to_double_single3", reinterpret_cast<void**>(&to_double_single3),
                            vorn::signatures::to_double_single3) < 0 ||
      vorn::import_function("tensik.double_single", "to_matrix4ds", reinterpret_cast<void**>(&to_matrix4ds),
                            vorn::signatures::to_matrix4ds) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Classes and functions are imported by separate hooks, each reporting a failure through m.fail.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.tensik_client",
    .source_path = "vorn_probes\\tensik_client.cpp",
    .definition = &definition,
    .import_classes = import_classes,
    .import_functions = import_functions,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_tensik_client() { return module_state.load(); }
