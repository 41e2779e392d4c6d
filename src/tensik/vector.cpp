// tensik.vector: vectors of two, three and four doubles (Vector2, Vector3, Vector4) and of 32-bit floats
// (Vector2f, Vector3f, Vector4f). Instances never change; every operation gives a new vector.
#include "tensik/vector.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

#include "tensik/lengths.hpp"
#include "tensik/matrix.hpp"
#include "tensik/value_class.hpp"

namespace {

using namespace tensik;
using vorn::Module;

// Interned names set through the strings records below, each record pairing one of these pointers
// with its text; the x to w names become the component members in ready, the rest name host
// methods.
PyObject *str_x, *str_y, *str_z, *str_w;
PyObject *str_add, *str_subtract, *str_dot, *str_magnitude, *str_magnitude_squared, *str_negate,
    *str_multiply_scalar, *str_divide_scalar, *str_normalize, *str_to_float, *str_to_double, *str_cross,
    *str_multiply_matrix;

// Filled by import_classes; matrix_type reads these types, so multiply_matrix on Vector4 and
// Vector4f can accept a matrix only once that import has succeeded.
vorn::ImportedClass<Matrix4Table> matrix4;
vorn::ImportedClass<Matrix4fTable> matrix4f;

// Compile-time description of one vector class; VectorClass reads its object, table, precision,
// size and counterpart. Matrix stays void except in the four-component kinds, which also supply
// matrix_type.
template <class O, class T, class R, int N, class C>
struct Kind {
  using Object = O;
  using Table = T;
  using Real = R;
  using Counterpart = C;  // the same vector in the other precision
  using Matrix = void;    // what multiply_matrix takes (four components only)
  static constexpr int size = N;
};

// Declared ahead because each kind names its counterpart, which may be defined after it.
struct Vector2Kind;
struct Vector2fKind;
struct Vector3Kind;
struct Vector3fKind;
struct Vector4Kind;
struct Vector4fKind;

// Pairs with Vector2fKind as Counterpart, so convert on a Vector2 makes a Vector2f and the
// reverse.
struct Vector2Kind : Kind<Vector2Object, Vector2Table, double, 2, Vector2fKind> {
  static constexpr const char* name = "tensik.vector.Vector2";
  static constexpr const char* doc = "Vector2(x, y)\n"
      "\n"
      "A vector of 2 doubles: a position, a direction, a size or a colour. Its\n"
      "operations make new vectors; the operators + - * / and unary - work as add,\n"
      "subtract, multiply_scalar and divide_scalar.\n"
      "\n"
      "x, y: the components (numbers).";
  // Member pointers in component order; load and make walk them, so x, y, z, w map to glm indices
  // 0 to 3.
  static constexpr std::array<double Vector2Object::*, 2> members{&Vector2Object::x, &Vector2Object::y};
};
struct Vector2fKind : Kind<Vector2fObject, Vector2fTable, float, 2, Vector2Kind> {
  static constexpr const char* name = "tensik.vector.Vector2f";
  static constexpr const char* doc = "Vector2f(x, y)\n"
      "\n"
      "A vector of 2 32-bit floats: a position, a direction, a size or a colour. Its\n"
      "operations make new vectors; the operators + - * / and unary - work as add,\n"
      "subtract, multiply_scalar and divide_scalar.\n"
      "\n"
      "x, y: the components (numbers).";
  static constexpr std::array<float Vector2fObject::*, 2> members{&Vector2fObject::x, &Vector2fObject::y};
};
struct Vector3Kind : Kind<Vector3Object, Vector3Table, double, 3, Vector3fKind> {
  static constexpr const char* name = "tensik.vector.Vector3";
  static constexpr const char* doc = "Vector3(x, y, z)\n"
      "\n"
      "A vector of 3 doubles: a position, a direction, a size or a colour. Its\n"
      "operations make new vectors; the operators + - * / and unary - work as add,\n"
      "subtract, multiply_scalar and divide_scalar.\n"
      "\n"
      "x, y, z: the components (numbers).";
  static constexpr std::array<double Vector3Object::*, 3> members{&Vector3Object::x, &Vector3Object::y,
                                                                  &Vector3Object::z};
};
struct Vector3fKind : Kind<Vector3fObject, Vector3fTable, float, 3, Vector3Kind> {
  static constexpr const char* name = "tensik.vector.Vector3f";
  static constexpr const char* doc = "Vector3f(x, y, z)\n"
      "\n"
      "A vector of 3 32-bit floats: a position, a direction, a size or a colour. Its\n"
      "operations make new vectors; the operators + - * / and unary - work as add,\n"
      "subtract, multiply_scalar and divide_scalar.\n"
      "\n"
      "x, y, z: the components (numbers).";
  static constexpr std::array<float Vector3fObject::*, 3> members{&Vector3fObject::x, &Vector3fObject::y,
                                                                  &Vector3fObject::z};
};
struct Vector4Kind : Kind<Vector4Object, Vector4Table, double, 4, Vector4fKind> {
  static constexpr const char* name = "tensik.vector.Vector4";
  static constexpr const char* doc = "Vector4(x, y, z, w)\n"
      "\n"
      "A vector of 4 doubles: a position, a direction, a size or a colour. Its\n"
      "operations make new vectors; the operators + - * / and unary - work as add,\n"
      "subtract, multiply_scalar and divide_scalar.\n"
      "\n"
      "x, y, z, w: the components (numbers).";
  // Four members here, so load and make fill a glm vec4 that multiply_matrix can multiply by a 4x4
  // matrix.
  static constexpr std::array<double Vector4Object::*, 4> members{&Vector4Object::x, &Vector4Object::y,
                                                                  &Vector4Object::z, &Vector4Object::w};
  using Matrix = Matrix4Object;
  static PyTypeObject* matrix_type() { return matrix4.type; }
};
struct Vector4fKind : Kind<Vector4fObject, Vector4fTable, float, 4, Vector4Kind> {
  static constexpr const char* name = "tensik.vector.Vector4f";
  static constexpr const char* doc = "Vector4f(x, y, z, w)\n"
      "\n"
      "A vector of 4 32-bit floats: a position, a direction, a size or a colour. Its\n"
      "operations make new vectors; the operators + - * / and unary - work as add,\n"
      "subtract, multiply_scalar and divide_scalar.\n"
      "\n"
      "x, y, z, w: the components (numbers).";
  static constexpr std::array<float Vector4fObject::*, 4> members{&Vector4fObject::x, &Vector4fObject::y,
                                                                  &Vector4fObject::z, &Vector4fObject::w};
  using Matrix = Matrix4fObject;
  static PyTypeObject* matrix_type() { return matrix4f.type; }
};

// One instantiation per kind gives each of the six classes its own table, number methods and host
// operations.
template <class K>
struct VectorClass : ValueOperations<VectorClass<K>, TypedClass<typename K::Object>> {
  using Object = typename K::Object;
  using Real = typename K::Real;
  // Component count; the glm vector types below and the N == 3 and N == 4 branches all depend on
  // it.
  static constexpr int N = K::size;
  using Vec = glm::vec<N, Real>;
  using Wide = glm::vec<N, double>;
  using Class = TypedClass<Object>;
  using Ops = ValueOperations<VectorClass<K>, Class>;

  // Slot numbers; the four-component classes put multiply_matrix where the others have normalize.
  enum Slot : int {
    // Slots 0 to 7 match VectorSlots, the same in every class.
    add_slot, subtract_slot, dot_slot, magnitude_slot, magnitude_squared_slot, negate_slot,
    multiply_scalar_slot, divide_scalar_slot,
    // Fixed numbers above 7: 8 and 10 move with N, so normalize_slot picks between them.
    multiply_matrix_slot = 8, convert_slot = 9, cross_slot = 10,
    // For N == 2 or 3 normalize takes 8; for N == 4 it takes 10, leaving 8 to multiply_matrix, as
    // the Vector4 tables order their fields.
    normalize_slot = N == 4 ? 10 : 8,
  };

  // One table per class; ready fills it, and Class::ready receives its address.
  static inline typename K::Table table{};
  static inline PyNumberMethods number{};

  static PyTypeObject* type() { return Class::type(); }

  // Copies the components out in member order, e.g. a Vector3 (1, 2, 3) gives glm vec3(1, 2, 3).
  static Vec load(const Object* self) {
    Vec v;
    for (int i = 0; i < N; ++i) v[i] = self->*K::members[i];
    return v;
  }
  // Null when allocation fails, with nothing written; otherwise each component is set from v
  // before the object is returned.
  static PyObject* make(const Vec& v) {
    Object* self = Class::allocate();
    if (!self) return nullptr;
    for (int i = 0; i < N; ++i) self->*K::members[i] = v[i];
    return Class::as_object(self);
  }
  // From double components, each rounded to this class's precision.
  static PyObject* make_wide(const Wide& w) {
    Vec v;
    // Rounds each double to Real; for Vector2f the unit (0.6, 0.8) becomes the nearest floats.
    for (int i = 0; i < N; ++i) v[i] = narrow<Real>(w[i]);
    return make(v);
  }

  // Widens the components to double, applies f and narrows the result once, so float classes do
  // their arithmetic in double.
  template <int slot, class F>
  static Real measure(Object* self, int skip_override, F f) {
    // Runs through plain_operation, so the result is a plain Real rather than an object.
    return Class::template plain_operation<Real>(slot, self, skip_override,
                                                 [&] { return narrow<Real>(f(Wide(load(self)))); });
  }

  static PyObject* add(Object* self, Object* other, int skip_override) {
    return Ops::template combine<add_slot>(self, other, skip_override,
                                           [](const Vec& a, const Vec& b) { return a + b; });
  }
  static PyObject* subtract(Object* self, Object* other, int skip_override) {
    return Ops::template combine<subtract_slot>(self, other, skip_override,
                                                [](const Vec& a, const Vec& b) { return a - b; });
  }
  // Calls glm::cross, which takes three-component vectors; only N == 3 registers it and stores it
  // in the table.
  static PyObject* cross(Object* self, Object* other, int skip_override) {
    return Ops::template combine<cross_slot>(self, other, skip_override,
                                             [](const Vec& a, const Vec& b) { return glm::cross(a, b); });
  }
  // Sums in double, then rounded once to this class's precision.
  static Real dot(Object* self, Object* other, int skip_override) {
    return Class::template plain_operation<Real>(
        dot_slot, self, skip_override,
        [&]() -> Real {
          // other is checked against this class's type before load reads it; on rejection the
          // error is reported and 0 is the result.
          if (!Class::accepts(dot_slot, other, type())) {
            Class::report(dot_slot);
            return Real{};
          }
          // Both operands are widened before glm::dot, e.g. (1, 2, 3) . (4, 5, 6) = 4 + 10 + 18 =
          // 32, then narrowed.
          return narrow<Real>(glm::dot(Wide(load(self)), Wide(load(other))));
        },
        Class::argument(other));
  }
  static Real magnitude(Object* self, int skip_override) {
    return measure<magnitude_slot>(self, skip_override, [](const Wide& v) { return length_of(v); });
  }
  static Real magnitude_squared(Object* self, int skip_override) {
    // Sums the squared components in double, e.g. (3, 4, 0) gives 9 + 16 + 0 = 25.
    return measure<magnitude_squared_slot>(self, skip_override, [](const Wide& v) { return glm::dot(v, v); });
  }
  static PyObject* negate(Object* self, int skip_override) {
    return Ops::template change<negate_slot>(self, skip_override, [](const Vec& v) { return make(-v); });
  }
  // Multiplies in Real, so a float class's product stays a float; scalar is also passed on to
  // object_operation.
  static PyObject* multiply_scalar(Object* self, Real scalar, int skip_override) {
    return Class::object_operation(
        multiply_scalar_slot, self, skip_override, [&] { return make(load(self) * scalar); }, scalar);
  }
  static PyObject* divide_scalar(Object* self, Real scalar, int skip_override) {
    return Class::object_operation(
        divide_scalar_slot, self, skip_override,
        [&]() -> PyObject* {
          // A negative zero scalar compares equal to 0 and is refused too; a NaN scalar passes and
          // is divided by.
          if (scalar == 0) {
            PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
            return nullptr;
          }
          return make(load(self) / scalar);
        },
        scalar);
  }
  static PyObject* normalize(Object* self, int skip_override) {
    return Ops::template change<normalize_slot>(self, skip_override, [](const Vec& v) -> PyObject* {
      Wide unit;
      // unit_of works in double and reports failure for a zero-length or non-finite input; the
      // receiver is left unchanged either way.
      if (!unit_of(Wide(v), unit)) {
        PyErr_SetString(PyExc_ZeroDivisionError, "cannot normalize a zero-length or non-finite vector");
        return nullptr;
      }
      return make_wide(unit);
    });
  }
  static PyObject* convert(Object* self, int skip_override) {
    return Ops::template change<convert_slot>(self, skip_override, [](const Vec& v) {
      // Widens to double first, then make_wide narrows to the counterpart's precision: Vector3f to
      // Vector3 is exact, Vector3 to Vector3f rounds each component.
      return VectorClass<typename K::Counterpart>::make_wide(Wide(v));
    });
  }
  // For N below 4 the Matrix type is void; this method is then never instantiated, since only the
  // N == 4 branches name it.
  static PyObject* multiply_matrix(Object* self, typename K::Matrix* matrix, int skip_override) {
    return Class::object_operation(
        multiply_matrix_slot, self, skip_override,
        [&]() -> PyObject* {
          // Checked before matrix->m is read.
          if (!Class::accepts(multiply_matrix_slot, matrix, K::matrix_type())) return nullptr;
          // glm::make_mat4 builds the matrix from m; with glm's column-major layout the product
          // treats the vector as a column.
          return make(glm::make_mat4(matrix->m) * load(self));
        },
        Class::argument(matrix));
  }

  // Operators go through the table, so a Python override of the operation is honoured.
  static PyObject* number_add(PyObject* a, PyObject* b) {
    // Both operands must pass is_instance for this class; otherwise NotImplemented lets Python try
    // the other operand's method.
    if (!Class::is_instance(a) || !Class::is_instance(b)) Py_RETURN_NOTIMPLEMENTED;
    return Class::cast(a)->table->add(Class::cast(a), Class::cast(b), 0);
  }
  static PyObject* number_subtract(PyObject* a, PyObject* b) {
    if (!Class::is_instance(a) || !Class::is_instance(b)) Py_RETURN_NOTIMPLEMENTED;
    return Class::cast(a)->table->subtract(Class::cast(a), Class::cast(b), 0);
  }
  static PyObject* number_multiply(PyObject* a, PyObject* b) {
    // Accepts the vector on either side, so 2 * v and v * 2 both reach multiply_scalar; for 2 * v,
    // vector is b and factor is a.
    PyObject* vector = Class::is_instance(a) ? a : b;
    PyObject* factor = vector == a ? b : a;
    // A non-number factor, including a second vector, gives NotImplemented rather than an error.
    if (!Class::is_instance(vector) || !PyNumber_Check(factor)) Py_RETURN_NOTIMPLEMENTED;
    Real scalar;
    // A failed conversion returns null with the error set by to_scalar.
    if (to_scalar(factor, scalar) < 0) return nullptr;
    return Class::cast(vector)->table->multiply_scalar(Class::cast(vector), scalar, 0);
  }
  static PyObject* number_divide(PyObject* a, PyObject* b) {
    // Only vector / number is handled; number / vector has a non-instance as a, so it gives
    // NotImplemented.
    if (!Class::is_instance(a) || !PyNumber_Check(b)) Py_RETURN_NOTIMPLEMENTED;
    Real scalar;
    if (to_scalar(b, scalar) < 0) return nullptr;
    return Class::cast(a)->table->divide_scalar(Class::cast(a), scalar, 0);
  }
  // Installed as nb_negative, so unary minus goes through the object's table like the binary
  // operators.
  static PyObject* number_negative(PyObject* a) { return Class::cast(a)->table->negate(Class::cast(a), 0); }

  // Host methods in slot order.
  static void register_operations() {
    // Signature fragments shared by the operations that take a vector or a scalar argument.
    const std::string other = std::string(", ") + Class::short_name + " other";
    const std::string scalar = std::string(", ") + scalar_name<Real> + " scalar";
    // Registered in slot order, so each Class::operation call follows the slot numbers of the
    // enum.
    Class::operation(add_slot, str_add, Class::template call_with_object<add_slot, &add, &type>, METH_O, other, "",
                     "other");
    Class::operation(subtract_slot, str_subtract, Class::template call_with_object<subtract_slot, &subtract, &type>,
                     METH_O, other, "", "other");
    Class::operation(dot_slot, str_dot, Class::template call_with_object<dot_slot, &dot, &type>, METH_O, other,
                     " -> float", "other");
    Class::operation(magnitude_slot, str_magnitude, Class::template call_without_argument<magnitude_slot, &magnitude>,
                     METH_NOARGS, "", " -> float");
    Class::operation(magnitude_squared_slot, str_magnitude_squared,
                     Class::template call_without_argument<magnitude_squared_slot, &magnitude_squared>, METH_NOARGS,
                     "", " -> float");
    Class::operation(negate_slot, str_negate, Class::template call_without_argument<negate_slot, &negate>,
                     METH_NOARGS, "");
    Class::operation(multiply_scalar_slot, str_multiply_scalar,
                     Class::template call_with_scalar<multiply_scalar_slot, &multiply_scalar>, METH_O, scalar);
    Class::operation(divide_scalar_slot, str_divide_scalar,
                     Class::template call_with_scalar<divide_scalar_slot, &divide_scalar>, METH_O, scalar);
    // Declared once because normalize is registered from one of two places depending on N.
    const auto normalize_method = Class::template call_without_argument<normalize_slot, &normalize>;
    if constexpr (N == 4) {
      // Slot 8 for four components; the text names Matrix4 or Matrix4f to match Real.
      Class::operation(multiply_matrix_slot, str_multiply_matrix,
                       Class::template call_with_object<multiply_matrix_slot, &multiply_matrix, &K::matrix_type>,
                       METH_O, std::is_same_v<Real, double> ? ", Matrix4 matrix" : ", Matrix4f matrix", "", "matrix");
    } else {
      // Slot 8 for two and three components.
      Class::operation(normalize_slot, str_normalize, normalize_method, METH_NOARGS, "");
    }
    // set_conversion is given both names; the one it returns names the slot 9 method, to_float or
    // to_double.
    PyObject* convert_name = set_conversion(table, convert, str_to_float, str_to_double);
    Class::operation(convert_slot, convert_name, Class::template call_without_argument<convert_slot, &convert>,
                     METH_NOARGS, "");
    // Slot 10: cross for three components, normalize for four, nothing for two.
    if constexpr (N == 3) {
      Class::operation(cross_slot, str_cross, Class::template call_with_object<cross_slot, &cross, &type>, METH_O,
                       other, "", "other");
    } else if constexpr (N == 4) {
      Class::operation(normalize_slot, str_normalize, normalize_method, METH_NOARGS, "");
    }
  }

  // begin comes first and Class::ready last; the table, members and number methods are set in
  // between.
  static int ready(Module& m) {
    Class::begin(K::name, K::doc);
    register_operations();
    table.add = add;
    table.subtract = subtract;
    table.dot = dot;
    table.magnitude = magnitude;
    table.magnitude_squared = magnitude_squared;
    table.negate = negate;
    table.multiply_scalar = multiply_scalar;
    table.divide_scalar = divide_scalar;
    // Set in every class, but at slot 8 or slot 10 of the table depending on N.
    table.normalize = normalize;
    if constexpr (N == 3) table.cross = cross;
    if constexpr (N == 4) table.multiply_matrix = multiply_matrix;
    const std::array<PyObject*, 4> all{str_x, str_y, str_z, str_w};
    // Takes the first N of x, y, z, w as member names, e.g. x, y for Vector2.
    std::array<PyObject*, N> names;
    std::copy_n(all.begin(), N, names.begin());
    PyMemberDef* members = ComponentProtocols<Class, K>::install(names);
    number.nb_add = number_add;
    number.nb_subtract = number_subtract;
    number.nb_multiply = number_multiply;
    number.nb_true_divide = number_divide;
    number.nb_negative = number_negative;
    // Attached before Class::ready, so the type has its operators when it is readied.
    Class::Glue::type.tp_as_number = &number;
    return Class::ready(m, &table, members, nullptr);
  }
};

// An m_size of -1 gives the module no per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "vector", "Vectors of doubles and of 32-bit floats.", -1, nullptr};

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_z, "z"),
    vorn::identifier(&str_w, "w"),
    vorn::identifier(&str_add, "add"),
    vorn::identifier(&str_subtract, "subtract"),
    vorn::identifier(&str_dot, "dot"),
    vorn::identifier(&str_magnitude, "magnitude"),
    vorn::identifier(&str_magnitude_squared, "magnitude_squared"),
    vorn::identifier(&str_negate, "negate"),
    vorn::identifier(&str_multiply_scalar, "multiply_scalar"),
    vorn::identifier(&str_divide_scalar, "divide_scalar"),
    vorn::identifier(&str_normalize, "normalize"),
    vorn::identifier(&str_to_float, "to_float"),
    vorn::identifier(&str_to_double, "to_double"),
    vorn::identifier(&str_cross, "cross"),
    vorn::identifier(&str_multiply_matrix, "multiply_matrix"),
    {},
};

int init_classes(Module& m) {
  // Readies the classes in order, doubles before floats for each size; the first failure stops the
  // rest and m.fail is called.
  if (VectorClass<Vector2Kind>::ready(m) < 0 || VectorClass<Vector2fKind>::ready(m) < 0 ||
      VectorClass<Vector3Kind>::ready(m) < 0 || VectorClass<Vector3fKind>::ready(m) < 0 ||
      VectorClass<Vector4Kind>::ready(m) < 0 || VectorClass<Vector4fKind>::ready(m) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

int import_classes(Module& m) {
  // Both matrix types come from tensik.matrix together with their object sizes; either failure
  // fails the module.
  if (vorn::import_class_with_table(matrix4, "tensik.matrix", "Matrix4", sizeof(Matrix4Object)) < 0 ||
      vorn::import_class_with_table(matrix4f, "tensik.matrix", "Matrix4f", sizeof(Matrix4fObject)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

const vorn::ModuleDefinition module_definition{
    .dotted_name = "tensik.vector",
    .source_path = "tensik\\vector.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
vorn::Module module_state{module_definition};

}  // namespace

// Python's entry point for the extension named vector; module_state.load builds the module from
// module_definition.
PyMODINIT_FUNC PyInit_vector() { return module_state.load(); }
