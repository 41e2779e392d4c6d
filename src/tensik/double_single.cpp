// tensik.double_single: doubles carried as pairs of 32-bit floats for the GPU. DoubleSingle (a scalar),
// Vector3ds, Vector4ds and Matrix4ds (pairs of single-precision vectors and matrices), and the exported
// conversions to_double_single3 and to_matrix4ds.
#include "tensik/double_single.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

#include "tensik/instances.hpp"
#include "tensik/records.hpp"
#include "tensik/value_class.hpp"

namespace {

using namespace tensik;
using vorn::Module;
using vorn::Ref;

// Interned names made by the strings table: "value" is the DoubleSingle keyword and "to_double"
// its method name.
PyObject *str_value, *str_to_double;

// Bound by import_classes, which the loader runs after init_classes. They are read only when
// objects are checked or built, never while classes are readied.
vorn::ImportedClass<Vector3Table> vector3;
vorn::ImportedClass<Vector3fTable> vector3f;
vorn::ImportedClass<Vector4Table> vector4;
vorn::ImportedClass<Vector4fTable> vector4f;
vorn::ImportedClass<Matrix4Table> matrix4;
vorn::ImportedClass<Matrix4fTable> matrix4f;

// hi = float(x), lo = float(x - hi). x - hi is exact in double, so hi + lo keeps x to about 2^-48
// relative. Beyond the float range hi is +-inf and lo 0.
template <int N>
void split(const double* values, double* hi, double* lo) {
  // With hi and lo as defined above, 0.1 gives hi ≈ 0.10000000149 and lo ≈ -1.49e-9.
  for (int i = 0; i < N; ++i) {
    const DoubleSingleSplit s = split_double(values[i]);
    hi[i] = s.hi;
    lo[i] = s.lo;
  }
}

// ------------------------------------------------------------------------------------------ DoubleSingle

using DoubleSingleClass = TypedClass<DoubleSingleObject>;
// The native method table handed to the class, whose to_double is set by ready_double_single.
DoubleSingleTable double_single_table{};

double double_single_to_double(DoubleSingleObject* self, int skip_override) {
  return DoubleSingleClass::plain_operation<double>(0, self, skip_override, [&] {
    // The sum is taken in double, since adding the two floats in float would round it back to hi.
    return static_cast<double>(self->hi) + static_cast<double>(self->lo);
  });
}

int double_single_initialise(DoubleSingleObject* self, PyObject* args, PyObject* kwargs) {
  std::array<double, 1> value;
  if (parse_scalars(args, kwargs, std::array<PyObject*, 1>{str_value}, value) < 0) {
    DoubleSingleClass::trace(-1);
    return -1;
  }
  const DoubleSingleSplit s = split_double(value[0]);
  self->hi = s.hi;
  self->lo = s.lo;
  return 0;
}

// hi and lo are exposed read-only as Python floats, read from C float fields.
PyMemberDef double_single_members[] = {
    {"hi", T_FLOAT, offsetof(DoubleSingleObject, hi), READONLY, nullptr},
    {"lo", T_FLOAT, offsetof(DoubleSingleObject, lo), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

int ready_double_single(Module& m) {
  using C = DoubleSingleClass;
  C::begin("tensik.double_single.DoubleSingle",
           "DoubleSingle(value)\n"
           "\n"
           "A double carried as two 32-bit floats: hi, the value rounded to a float, and lo, the remainder,\n"
           "whose sum on the GPU keeps the double's precision.\n"
           "\n"
           "value: the number to split.");
  C::operation(0, str_to_double, C::call_without_argument<0, &double_single_to_double>, METH_NOARGS, "",
               " -> float");
  // Set before ready hands the table over.
  double_single_table.to_double = double_single_to_double;
  C::Glue::initialise = double_single_initialise;
  return C::ready(m, &double_single_table, double_single_members, nullptr);
}

// --------------------------------------------------------------------------- Vector3ds, Vector4ds, Matrix4ds

// Pairs: the source (a double Vector3, Vector4 or Matrix4) split into two single-precision objects.
template <class O, class S, int N>
struct PairKind {
  using Object = O;
  using Source = S;
  // How many doubles the source holds and each part receives.
  static constexpr int size = N;
};
struct Vector3dsKind : PairKind<Vector3dsObject, Vector3Object, 3> {
  static constexpr const char* name = "tensik.double_single.Vector3ds";
  static constexpr const char* doc = "Vector3ds(vector)\n"
      "\n"
      "A double-precision Vector3 split for the GPU into two single-precision parts:\n"
      "hi, the value rounded to 32-bit floats, and lo, the remainder.\n"
      "\n"
      "vector: the Vector3 to split.";
  static constexpr const char* parameter = "vector";
  static PyTypeObject* source_type() { return vector3.type; }
  static void values(const Source* s, double* out) { out[0] = s->x, out[1] = s->y, out[2] = s->z; }
  // The values given are already float-representable, being hi or lo, so building a Vector3f from
  // them loses nothing.
  static PyObject* part(const double* v) { return new_vector<Vector3fObject>(vector3f, glm::make_vec3(v)); }
};
struct Vector4dsKind : PairKind<Vector4dsObject, Vector4Object, 4> {
  static constexpr const char* name = "tensik.double_single.Vector4ds";
  static constexpr const char* doc = "Vector4ds(vector)\n"
      "\n"
      "A double-precision Vector4 split for the GPU into two single-precision parts:\n"
      "hi, the value rounded to 32-bit floats, and lo, the remainder.\n"
      "\n"
      "vector: the Vector4 to split.";
  static constexpr const char* parameter = "vector";
  static PyTypeObject* source_type() { return vector4.type; }
  static void values(const Source* s, double* out) { out[0] = s->x, out[1] = s->y, out[2] = s->z, out[3] = s->w; }
  static PyObject* part(const double* v) { return new_vector<Vector4fObject>(vector4f, glm::make_vec4(v)); }
};
struct Matrix4dsKind : PairKind<Matrix4dsObject, Matrix4Object, 16> {
  static constexpr const char* name = "tensik.double_single.Matrix4ds";
  static constexpr const char* doc = "Matrix4ds(matrix)\n"
      "\n"
      "A double-precision Matrix4 split for the GPU into two single-precision parts:\n"
      "hi, the value rounded to 32-bit floats, and lo, the remainder.\n"
      "\n"
      "matrix: the Matrix4 to split.";
  static constexpr const char* parameter = "matrix";
  static PyTypeObject* source_type() { return matrix4.type; }
  // Copies the 16 values in storage order, and make_mat4 reads them back in the same order, so the
  // layout is kept.
  static void values(const Source* s, double* out) { std::copy_n(s->m, 16, out); }
  static PyObject* part(const double* v) { return new_matrix<Matrix4fObject>(matrix4f, glm::make_mat4(v)); }
};

// Shared code for the three pair classes, one instantiation per kind, each with its own statics.
template <class K>
struct PairClass {
  using Object = typename K::Object;
  using Class = TypedClass<Object, &Object::hi, &Object::lo>;
  // Interned keyword for the constructor, made by ready.
  static inline PyObject* parameter_name = nullptr;

  // Sets hi and lo of `self` from the source, releasing what they held; -1 with an exception pending.
  static int fill(Object* self, const typename K::Source* source) {
    // Both parts are built before either field is replaced, so a failure leaves self as it was.
    double values[K::size], hi[K::size], lo[K::size];
    K::values(source, values);
    split<K::size>(values, hi, lo);
    Ref high = Ref::steal(K::part(hi));
    // low is attempted only if high was made. Otherwise it stays null and high's error is the one
    // pending.
    Ref low = Ref::steal(high ? K::part(lo) : nullptr);
    if (!low) return -1;
    Py_XSETREF(self->hi, high.release());
    Py_XSETREF(self->lo, low.release());
    return 0;
  }
  // A new pair made natively, without the constructor.
  static PyObject* make(const typename K::Source* source) {
    // Allocates without running the constructor. If fill fails, Ref drops the half-made pair.
    Ref pair = Ref::steal(reinterpret_cast<PyObject*>(Class::allocate()));
    if (!pair || fill(Class::cast(pair.get()), source) < 0) return nullptr;
    return pair.release();
  }
  static int initialise(Object* self, PyObject* args, PyObject* kwargs) {
    PyObject* source;
    // The argument must be of the kind's source type before it is cast and its fields read.
    if (vorn::parse_arguments("__cinit__", args, kwargs, &parameter_name, 1, &source) < 0 ||
        vorn::check_argument_type(source, K::source_type(), K::parameter, false) < 0 ||
        fill(self, reinterpret_cast<typename K::Source*>(source)) < 0) {
      Class::trace(-1);
      return -1;
    }
    return 0;
  }
  static int ready(Module& m) {
    // T_OBJECT_EX makes reading a field that is still null raise AttributeError instead of
    // returning None.
    static PyMemberDef members[] = {
        {"hi", T_OBJECT_EX, offsetof(Object, hi), READONLY, "the rounded single-precision value"},
        {"lo", T_OBJECT_EX, offsetof(Object, lo), READONLY, "the remainder, in single precision"},
        {nullptr, 0, 0, 0, nullptr},
    };
    parameter_name = PyUnicode_InternFromString(K::parameter);
    if (!parameter_name) return -1;
    Class::begin(K::name, K::doc);
    Class::Glue::initialise = initialise;
    return Class::ready(m, nullptr, members, nullptr, true);
  }
};

// ------------------------------------------------------------------------------------ exported functions

double_single3 to_double_single3(Vector3Object* vector, int /*skip_override: a function has no override*/) {
  // A null vector yields a value-initialised record, not an error.
  if (!vector) return {};
  return split_double3(vector->x, vector->y, vector->z);
}

PyObject* to_matrix4ds(Matrix4Object* matrix, int /*skip_override*/) {
  // A null matrix is checked as None, so the type check decides what to raise.
  PyObject* object = matrix ? reinterpret_cast<PyObject*>(matrix) : Py_None;
  PyObject* result = nullptr;
  if (vorn::check_argument_type(object, matrix4.type, "matrix", false) == 0) {
    result = PairClass<Matrix4dsKind>::make(matrix);
  }
  // One traceback entry covers a failure of either the check or make.
  if (!result) VORN_TRACEBACK("tensik.double_single.to_matrix4ds");
  return result;
}

// Host forms: the record as its dictionary, the pair as a Matrix4ds.
PyObject* to_double_single3_function(PyObject*, PyObject* vector) {
  // The record from to_double_single3 is returned to Python as a dictionary by records::to_dict.
  PyObject* result = nullptr;
  if (vorn::check_argument_type(vector, vector3.type, "vector", false) == 0) {
    result = records::to_dict(to_double_single3(reinterpret_cast<Vector3Object*>(vector), 0));
  }
  if (!result) VORN_TRACEBACK("tensik.double_single.to_double_single3");
  return result;
}
PyObject* to_matrix4ds_function(PyObject*, PyObject* matrix) {
  if (vorn::check_argument_type(matrix, matrix4.type, "matrix", false) < 0) {
    VORN_TRACEBACK("tensik.double_single.to_matrix4ds");
    return nullptr;
  }
  // The argument is checked, so the cast is to a real Matrix4.
  return to_matrix4ds(reinterpret_cast<Matrix4Object*>(matrix), 0);
}

// METH_O: each function gets its single argument directly.
PyMethodDef module_methods[] = {
    {"to_double_single3", to_double_single3_function, METH_O, "to_double_single3(Vector3 vector)"},
    {"to_matrix4ds", to_matrix4ds_function, METH_O, "to_matrix4ds(Matrix4 matrix)"},
    {nullptr, nullptr, 0, nullptr},
};

// m_size -1: the state lives in this file's globals, not per module object.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "double_single",
                          "Doubles carried as pairs of 32-bit floats (hi, lo) for the GPU.", -1, module_methods};

// The empty record ends the table, since create_module_strings stops at the first record without a
// destination.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_value, "value"),
    vorn::identifier(&str_to_double, "to_double"),
    {},
};

// Publishes raw addresses in the export table so native callers can use these functions directly.
// Each capsule is named by its signature.
int export_functions(Module& m) {
  if (m.export_address("to_double_single3", reinterpret_cast<void*>(&to_double_single3),
                       vorn::signatures::to_double_single3) < 0 ||
      m.export_address("to_matrix4ds", reinterpret_cast<void*>(&to_matrix4ds), vorn::signatures::to_matrix4ds) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// The classes are readied in order, and the first failure stops. m.fail is given this line for the
// traceback.
int init_classes(Module& m) {
  if (ready_double_single(m) < 0 || PairClass<Vector3dsKind>::ready(m) < 0 ||
      PairClass<Vector4dsKind>::ready(m) < 0 || PairClass<Matrix4dsKind>::ready(m) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Binds the six classes used above from tensik.vector and tensik.matrix. The first failure stops.
int import_classes(Module& m) {
  if (vorn::import_class_with_table(vector3, "tensik.vector", "Vector3", sizeof(Vector3Object)) < 0 ||
      vorn::import_class_with_table(vector3f, "tensik.vector", "Vector3f", sizeof(Vector3fObject)) < 0 ||
      vorn::import_class_with_table(vector4, "tensik.vector", "Vector4", sizeof(Vector4Object)) < 0 ||
      vorn::import_class_with_table(vector4f, "tensik.vector", "Vector4f", sizeof(Vector4fObject)) < 0 ||
      vorn::import_class_with_table(matrix4, "tensik.matrix", "Matrix4", sizeof(Matrix4Object)) < 0 ||
      vorn::import_class_with_table(matrix4f, "tensik.matrix", "Matrix4f", sizeof(Matrix4fObject)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Steps not named stay null and count as success. source_path is the file name that traceback
// entries show.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "tensik.double_single",
    .source_path = "tensik\\double_single.cpp",
    .definition = &definition,
    .strings = strings,
    .export_functions = export_functions,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
// One state for the process, so a repeated init returns the same module.
vorn::Module module_state{module_definition};

}  // namespace

// Named for "double_single", the module's name in its PyModuleDef.
PyMODINIT_FUNC PyInit_double_single() { return module_state.load(); }
