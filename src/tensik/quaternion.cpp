// tensik.quaternion: quaternions of doubles (Quaternion) and of 32-bit floats (Quaternionf), constructed
// and stored as x, y, z, w. Instances never change; every operation gives a new object.
#include "tensik/quaternion.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tensik/instances.hpp"
#include "tensik/lengths.hpp"
#include "tensik/value_class.hpp"

namespace {

using namespace tensik;
using vorn::Module;

// Defines the Quaternion and Quaternionf classes from one template, QuaternionClass, per Kind; the
// Kind also picks the Vector3 or Vector3f class and the Matrix4 or Matrix4f class that
// import_classes fetches from the other modules. Operations load x, y, z, w into a glm quaternion,
// and anything that depends on length is worked in double through unit, which scales before
// normalising and raises ZeroDivisionError for a zero or non-finite quaternion. Results are new
// instances built by make or make_wide, or instances of the imported classes built by new_vector
// and new_matrix. rotate, to_matrix and from_axis_angle rely on import_classes having filled the
// imported classes.
PyObject *str_x, *str_y, *str_z, *str_w, *str_axis, *str_angle;
PyObject *str_multiply, *str_conjugate, *str_inverse, *str_dot, *str_magnitude, *str_normalize, *str_rotate,
    *str_to_matrix, *str_to_float, *str_to_double;

// Filled by import_classes; they supply vector_type() for argument checks and the targets of
// new_vector and new_matrix.
vorn::ImportedClass<Vector3Table> vector3;
vorn::ImportedClass<Vector3fTable> vector3f;
vorn::ImportedClass<Matrix4Table> matrix4;
vorn::ImportedClass<Matrix4fTable> matrix4f;

template <class O, class T, class R, class C>
struct Kind {
  using Object = O;
  using Table = T;
  using Real = R;
  using Counterpart = C;  // the same quaternion in the other precision
  // Member pointers in x, y, z, w order; install at ready is given the attribute names in the same
  // order.
  static constexpr std::array<R O::*, 4> members{&O::x, &O::y, &O::z, &O::w};
};
struct QuaternionKind;
struct QuaternionfKind;
struct QuaternionKind : Kind<QuaternionObject, QuaternionTable, double, QuaternionfKind> {
  static constexpr const char* name = "tensik.quaternion.Quaternion";
  static constexpr const char* doc = "Quaternion(x, y, z, w)\n"
      "\n"
      "A rotation as a quaternion of doubles; Quaternion.from_axis_angle(axis, angle)\n"
      "makes one from an axis and an angle in radians.\n"
      "\n"
      "x, y, z: the vector part; w: the scalar part (0, 0, 0, 1 is no rotation).";
  // Used in the signature texts of rotate and from_axis_angle.
  static constexpr const char* vector_name = "Vector3";
  using Vector = Vector3Object;
  static const vorn::ImportedClass<Vector3Table>& vector() { return vector3; }
  // A double quaternion gives a Matrix4 and a float one a Matrix4f, so to_matrix keeps the
  // precision.
  static PyObject* new_matrix(const glm::dmat4& m) { return tensik::new_matrix<Matrix4Object>(matrix4, m); }
};
struct QuaternionfKind : Kind<QuaternionfObject, QuaternionfTable, float, QuaternionKind> {
  static constexpr const char* name = "tensik.quaternion.Quaternionf";
  static constexpr const char* doc = "Quaternionf(x, y, z, w)\n"
      "\n"
      "A rotation as a quaternion of 32-bit floats; Quaternionf.from_axis_angle(axis,\n"
      "angle) makes one from an axis and an angle in radians.\n"
      "\n"
      "x, y, z: the vector part; w: the scalar part (0, 0, 0, 1 is no rotation).";
  static constexpr const char* vector_name = "Vector3f";
  using Vector = Vector3fObject;
  static const vorn::ImportedClass<Vector3fTable>& vector() { return vector3f; }
  static PyObject* new_matrix(const glm::dmat4& m) { return tensik::new_matrix<Matrix4fObject>(matrix4f, m); }
};

template <class K>
struct QuaternionClass {
  using Object = typename K::Object;
  using Real = typename K::Real;
  using Quat = glm::qua<Real>;
  using Vector = typename K::Vector;
  using Class = TypedClass<Object>;
  using Ops = ValueOperations<QuaternionClass<K>, Class>;
  enum Slot : int {
    multiply_slot, conjugate_slot, inverse_slot, dot_slot, magnitude_slot, normalize_slot, rotate_slot,
    to_matrix_slot, convert_slot,
    from_axis_angle_slot,  // a static method, not in the table
  };

  static inline typename K::Table table{};

  static PyTypeObject* type() { return Class::type(); }
  static PyTypeObject* vector_type() { return K::vector().type; }
  // glm's constructor takes w first while storage is x, y, z, w; stored (0, 0, 0, 1) loads as
  // Quat(1, 0, 0, 0), the identity. wide and wide_quaternion reorder the same way.
  static Quat load(const Object* self) { return Quat(self->w, self->x, self->y, self->z); }
  static glm::dvec4 wide(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
  static glm::dquat wide_quaternion(const glm::dvec4& v) { return glm::dquat(v.w, v.x, v.y, v.z); }
  static PyObject* make(const Quat& q) {
    Object* self = Class::allocate();
    if (!self) return nullptr;
    self->x = q.x;
    self->y = q.y;
    self->z = q.z;
    self->w = q.w;
    return Class::as_object(self);
  }
  static PyObject* make_wide(const glm::dquat& q) {
    return make(Quat(narrow<Real>(q.w), narrow<Real>(q.x), narrow<Real>(q.y), narrow<Real>(q.z)));
  }
  // The unit quaternion in the direction of q; ZeroDivisionError for a zero or non-finite one.
  static bool unit(const Quat& q, glm::dquat& out) {
    glm::dvec4 u;
    // Because unit_of scales by the largest magnitude, (1e-300, 0, 0, 0) still normalises to (1,
    // 0, 0, 0) instead of underflowing to zero.
    if (!unit_of(wide(q), u)) {
      PyErr_SetString(PyExc_ZeroDivisionError, "cannot normalize a zero-length or non-finite quaternion");
      return false;
    }
    out = wide_quaternion(u);
    return true;
  }

  static PyObject* multiply(Object* self, Object* other, int skip_override) {
    return Ops::template combine<multiply_slot>(self, other, skip_override,
                                                [](const Quat& a, const Quat& b) { return a * b; });
  }
  static PyObject* conjugate(Object* self, int skip_override) {
    return Ops::template change<conjugate_slot>(self, skip_override,
                                                [](const Quat& q) { return make(glm::conjugate(q)); });
  }
  // conjugate / |q|^2, computed as conjugate(q / |q|) / |q| so that nothing overflows.
  static PyObject* inverse(Object* self, int skip_override) {
    // Example: q = (0, 0, 0, 2) gives u = (0, 0, 0, 1) and length 2, so the result is (0, 0, 0,
    // 0.5), which equals conjugate / |q|^2 = (0, 0, 0, 2) / 4.
    return Ops::template change<inverse_slot>(self, skip_override, [](const Quat& q) -> PyObject* {
      glm::dquat u;
      if (!unit(q, u)) return nullptr;
      return make_wide(glm::conjugate(u) / length_of(wide(q)));
    });
  }
  static Real dot(Object* self, Object* other, int skip_override) {
    return Class::template plain_operation<Real>(
        dot_slot, self, skip_override,
        [&]() -> Real {
          // dot returns a number rather than an object, so it checks other's type itself; on a
          // mismatch report records the failure and 0 is returned.
          if (!Class::accepts(dot_slot, other, type())) {
            Class::report(dot_slot);
            return Real{};
          }
          // Computed in double on the x, y, z, w vectors and rounded once at the end.
          return narrow<Real>(glm::dot(wide(load(self)), wide(load(other))));
        },
        Class::argument(other));
  }
  static Real magnitude(Object* self, int skip_override) {
    return Class::template plain_operation<Real>(magnitude_slot, self, skip_override,
                                                 [&] { return narrow<Real>(length_of(wide(load(self)))); });
  }
  static PyObject* normalize(Object* self, int skip_override) {
    return Ops::template change<normalize_slot>(self, skip_override, [](const Quat& q) -> PyObject* {
      glm::dquat u;
      return unit(q, u) ? make_wide(u) : nullptr;
    });
  }
  // q v q^-1: a pure rotation whatever the quaternion's length.
  static PyObject* rotate(Object* self, Vector* vector, int skip_override) {
    return Class::object_operation(
        rotate_slot, self, skip_override,
        [&]() -> PyObject* {
          glm::dquat u;
          // The argument type is checked before anything else. The vector is then rotated by the
          // normalised quaternion, so q = (0, 0, 0, 2) leaves it unchanged, exactly as the
          // identity would. The result is an instance of the imported vector class with each
          // component rounded to that class's precision.
          if (!Class::accepts(rotate_slot, vector, vector_type()) || !unit(load(self), u)) return nullptr;
          const glm::dvec3 v(vector->x, vector->y, vector->z);
          return new_vector<Vector>(K::vector(), u * v);
        },
        Class::argument(vector));
  }
  // The rotation matrix of the normalised quaternion.
  static PyObject* to_matrix(Object* self, int skip_override) {
    return Ops::template change<to_matrix_slot>(self, skip_override, [](const Quat& q) -> PyObject* {
      glm::dquat u;
      // mat4_cast builds the rotation matrix in double from the unit quaternion, and new_matrix
      // rounds it into the matching matrix class.
      return unit(q, u) ? K::new_matrix(glm::mat4_cast(u)) : nullptr;
    });
  }
  static PyObject* convert(Object* self, int skip_override) {
    return Ops::template change<convert_slot>(self, skip_override, [](const Quat& q) {
      // Routed through double, so a Quaternionf widens exactly and a Quaternion rounds each
      // component to float.
      return QuaternionClass<typename K::Counterpart>::make_wide(wide_quaternion(wide(q)));
    });
  }

  // ------------------------------------------------------------------------------------ host protocols

  // The rotation by `angle` radians about `axis` (any non-zero length).
  static PyObject* from_axis_angle(PyObject*, PyObject* args, PyObject* kwargs) {
    // axis and angle may be given by position or by these keyword names.
    PyObject* names[] = {str_axis, str_angle};
    PyObject* values[2];
    Real angle;
    if (vorn::parse_arguments("from_axis_angle", args, kwargs, names, 2, values) < 0 ||
        vorn::check_argument_type(values[0], vector_type(), "axis", false) < 0 || to_scalar(values[1], angle) < 0) {
      return Class::failed(from_axis_angle_slot);
    }
    const auto* axis = reinterpret_cast<Vector*>(values[0]);
    glm::dvec3 direction;
    // Normalising here is what lets the axis have any non-zero length; (0, 0, 0) or a non-finite
    // component raises ZeroDivisionError.
    if (!unit_of(glm::dvec3(axis->x, axis->y, axis->z), direction)) {
      PyErr_SetString(PyExc_ZeroDivisionError, "cannot normalize a zero-length or non-finite vector");
      return Class::failed(from_axis_angle_slot);
    }
    // angleAxis expects a unit axis and gives w = cos(angle / 2) and the vector part sin(angle /
    // 2) * axis. For example, pi about (0, 0, 2) gives roughly (0, 0, 1, 0).
    return make_wide(glm::angleAxis(static_cast<double>(angle), direction));
  }
  static int ready(Module& m) {
    Class::begin(K::name, K::doc);
    const std::string other = std::string(", ") + Class::short_name + " other";
    Class::operation(multiply_slot, str_multiply, Class::template call_with_object<multiply_slot, &multiply, &type>,
                     METH_O, other, "", "other");
    Class::operation(conjugate_slot, str_conjugate, Class::template call_without_argument<conjugate_slot, &conjugate>,
                     METH_NOARGS, "");
    Class::operation(inverse_slot, str_inverse, Class::template call_without_argument<inverse_slot, &inverse>,
                     METH_NOARGS, "");
    Class::operation(dot_slot, str_dot, Class::template call_with_object<dot_slot, &dot, &type>, METH_O, other,
                     " -> float", "other");
    Class::operation(magnitude_slot, str_magnitude, Class::template call_without_argument<magnitude_slot, &magnitude>,
                     METH_NOARGS, "", " -> float");
    Class::operation(normalize_slot, str_normalize, Class::template call_without_argument<normalize_slot, &normalize>,
                     METH_NOARGS, "");
    Class::operation(rotate_slot, str_rotate, Class::template call_with_object<rotate_slot, &rotate, &vector_type>,
                     METH_O, std::string(", ") + K::vector_name + " vector", "", "vector");
    Class::operation(to_matrix_slot, str_to_matrix, Class::template call_without_argument<to_matrix_slot, &to_matrix>,
                     METH_NOARGS, "");
    table.multiply = multiply;
    table.conjugate = conjugate;
    table.inverse = inverse;
    table.dot = dot;
    table.magnitude = magnitude;
    table.normalize = normalize;
    table.rotate = rotate;
    table.to_matrix = to_matrix;
    PyObject* convert_name = set_conversion(table, convert, str_to_float, str_to_double);
    Class::operation(convert_slot, convert_name, Class::template call_without_argument<convert_slot, &convert>,
                     METH_NOARGS, "");
    // from_axis_angle is registered apart from the table as a static method; its signature text is
    // built from the class, vector and scalar names and kept by keep_text.
    Class::name_method(from_axis_angle_slot, "from_axis_angle");
    Class::method({"from_axis_angle", vorn::method(from_axis_angle), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
                   keep_text(std::string(Class::short_name) + ".from_axis_angle(" + K::vector_name + " axis, " +
                             scalar_name<Real> + " angle)")});
    // Installs the x, y, z, w component attributes; the resulting members are passed to
    // Class::ready together with the table.
    PyMemberDef* members = ComponentProtocols<Class, K>::install({str_x, str_y, str_z, str_w});
    return Class::ready(m, &table, members, nullptr);
  }
};

// A size of -1 marks the module as keeping its state in globals, so it does not support
// sub-interpreters.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "quaternion", "Rotations as quaternions of doubles and of floats.",
                          -1, nullptr};

// Each record interns a name into its str_ pointer; axis and angle serve as the keyword names of
// from_axis_angle, and the empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_z, "z"),
    vorn::identifier(&str_w, "w"),
    vorn::identifier(&str_axis, "axis"),
    vorn::identifier(&str_angle, "angle"),
    vorn::identifier(&str_multiply, "multiply"),
    vorn::identifier(&str_conjugate, "conjugate"),
    vorn::identifier(&str_inverse, "inverse"),
    vorn::identifier(&str_dot, "dot"),
    vorn::identifier(&str_magnitude, "magnitude"),
    vorn::identifier(&str_normalize, "normalize"),
    vorn::identifier(&str_rotate, "rotate"),
    vorn::identifier(&str_to_matrix, "to_matrix"),
    vorn::identifier(&str_to_float, "to_float"),
    vorn::identifier(&str_to_double, "to_double"),
    {},
};

int init_classes(Module& m) {
  // Quaternion is readied before Quaternionf; if the first fails, the second is skipped and fail
  // records this line.
  return QuaternionClass<QuaternionKind>::ready(m) < 0 || QuaternionClass<QuaternionfKind>::ready(m) < 0
             ? m.fail(__LINE__)
             : 0;
}

int import_classes(Module& m) {
  // Each class is imported together with the instance size this code expects of it; any failure
  // aborts the module load.
  if (vorn::import_class_with_table(vector3, "tensik.vector", "Vector3", sizeof(Vector3Object)) < 0 ||
      vorn::import_class_with_table(vector3f, "tensik.vector", "Vector3f", sizeof(Vector3fObject)) < 0 ||
      vorn::import_class_with_table(matrix4, "tensik.matrix", "Matrix4", sizeof(Matrix4Object)) < 0 ||
      vorn::import_class_with_table(matrix4f, "tensik.matrix", "Matrix4f", sizeof(Matrix4fObject)) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Unlike tensik.matrix, this module lists import_classes, because it creates and checks instances
// of the vector and matrix classes.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "tensik.quaternion",
    .source_path = "tensik\\quaternion.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
vorn::Module module_state{module_definition};

}  // namespace

// The Python entry point; load builds the module from module_definition.
PyMODINIT_FUNC PyInit_quaternion() { return module_state.load(); }
