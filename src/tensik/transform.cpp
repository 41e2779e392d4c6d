// tensik.transform: Transform, where an object stands in the world: its world matrix (a double Matrix4)
// and, kept in step with it, its world position (the matrix's translation, a Vector3).
#include "tensik/transform.hpp"

#include "tensik/instances.hpp"
#include "tensik/matrix.hpp"
#include "tensik/typed_class.hpp"
#include "tensik/vector.hpp"

namespace {

using namespace tensik;
using vorn::Module;
using vorn::Ref;

// Filled by import_classes; place and set_world_matrix rely on these types and tables to make and
// check matrices and vectors.
vorn::ImportedClass<Matrix4Table> matrix4;
vorn::ImportedClass<Vector3Table> vector3;

using TransformClass = TypedClass<TransformObject, &TransformObject::world_matrix, &TransformObject::world_position>;
TransformTable transform_table{};

// Takes `matrix` (a Matrix4) as the world matrix and its translation as the world position.
int place(TransformObject* self, PyObject* matrix) {
  // Elements 12, 13 and 14 are read as the translation, so a matrix translating by (1, 2, 3) gives
  // position (1, 2, 3). The new Vector3 is made before either member is touched, so a failed
  // allocation leaves the transform unchanged.
  const double* m = reinterpret_cast<Matrix4Object*>(matrix)->m;
  PyObject* position = new_vector<Vector3Object>(vector3, glm::dvec3(m[12], m[13], m[14]));
  if (!position) return -1;
  vorn::assign_slot(self->world_matrix, matrix);
  // A fresh Vector3 is made each time, so a position read before the matrix changed keeps its old
  // value.
  Py_SETREF(self->world_position, position);
  return 0;
}

// Transform(): the identity, at the origin.
int initialise(TransformObject* self, PyObject* args, PyObject* kwargs) {
  Ref identity;
  // Any argument is rejected. On failure identity stays empty, and the single error path below
  // reports it.
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) == 0) {
    identity = Ref::steal(new_matrix<Matrix4Object>(matrix4, glm::dmat4(1.0)));
  }
  if (!identity || place(self, identity.get()) < 0) {
    // Slot -1 gives the constructor's traceback entry, at the class's line base + 99.
    TransformClass::trace(-1);
    return -1;
  }
  return 0;
}

// Both getters return the stored objects themselves, not copies.
PyObject* get_world_matrix(PyObject* self, void*) { return Py_NewRef(TransformClass::cast(self)->world_matrix); }
PyObject* get_world_position(PyObject* self, void*) {
  return Py_NewRef(TransformClass::cast(self)->world_position);
}
// Only a Matrix4 (or a subclass instance) is taken, so native readers can rely on the member's class.
int set_world_matrix(PyObject* self, PyObject* value, void*) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute 'world_matrix'");
  } else if (!PyObject_TypeCheck(value, matrix4.type)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(value)->tp_name, matrix4.type->tp_name);
  } else if (place(TransformClass::cast(self), value) == 0) {
    return 0;
  }
  // Reached on every failure: deletion, a wrong type, or place failing.
  VORN_TRACEBACK("tensik.transform.Transform.world_matrix.__set__");
  return -1;
}

// world_position has no setter; it changes only when world_matrix is set.
PyGetSetDef transform_getset[] = {
    {"world_matrix", get_world_matrix, set_world_matrix, "The object-to-world matrix (Matrix4).", nullptr},
    {"world_position", get_world_position, nullptr, "The world matrix's translation (Vector3).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "transform", "Where an object stands in the world.", -1, nullptr};

const vorn::ModuleStringRecord strings[] = {{}};

int init_classes(Module& m) {
  TransformClass::begin("tensik.transform.Transform",
                        "Transform()\n"
                        "\n"
                        "Where an object stands in the world: its object-to-world matrix (world_matrix, a Matrix4),\n"
                        "the identity until set, and that matrix's translation (world_position). Takes no arguments.");
  TransformClass::Glue::initialise = initialise;
  // The final true readies the class as collectable, since its instances hold references to two
  // other objects.
  return TransformClass::ready(m, &transform_table, nullptr, transform_getset, true) < 0 ? m.fail(__LINE__) : 0;
}

int import_classes(Module& m) {
  // Both classes must import for the module to load; if either fails, the module fails at this
  // line.
  if (vorn::import_class_with_table(matrix4, "tensik.matrix", "Matrix4", sizeof(Matrix4Object)) < 0 ||
      vorn::import_class_with_table(vector3, "tensik.vector", "Vector3", sizeof(Vector3Object)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

const vorn::ModuleDefinition module_definition{
    .dotted_name = "tensik.transform",
    .source_path = "tensik\\transform.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
vorn::Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_transform() { return module_state.load(); }
