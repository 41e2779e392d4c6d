// tensik.matrix: 4 x 4 matrices of doubles (Matrix4) and of 32-bit floats (Matrix4f), column-major.
// Instances never change; every operation gives a new matrix.
#include "tensik/matrix.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

#include "tensik/value_class.hpp"

namespace {

using namespace tensik;
using vorn::Module;

// Defines the Matrix4 and Matrix4f classes from one template, MatrixClass, instantiated once per
// Kind; the Kind supplies the object and table types, the precision and the other-precision
// counterpart. Each operation is a static function that is stored in the class's operation table
// and also registered as a Python method, and the @ operator calls through the table. Operations
// load the 16 stored values into a glm matrix, compute, and allocate a new instance through make
// or make_wide. init_classes runs ready for both classes at module load, once the strings records
// below have filled these interned names.
PyObject *str_multiply, *str_transpose, *str_inverse, *str_determinant, *str_to_float, *str_to_double;

// Bundles the types one matrix class needs; Counterpart lets convert reach the other precision's
// make_wide.
template <class O, class T, class R, class C>
struct Kind {
  using Object = O;
  using Table = T;
  using Real = R;
  using Counterpart = C;  // the same matrix in the other precision
};
// Forward declarations are needed because each Kind names the other as its Counterpart.
struct Matrix4Kind;
struct Matrix4fKind;
struct Matrix4Kind : Kind<Matrix4Object, Matrix4Table, double, Matrix4fKind> {
  static constexpr const char* name = "tensik.matrix.Matrix4";
  static constexpr const char* doc = "Matrix4(*values)\n"
      "\n"
      "A 4 x 4 matrix of doubles, stored column by column: a placement, a view or a\n"
      "projection. The operator @ multiplies two.\n"
      "\n"
      "values: none for the identity, or all 16 numbers by position (no keywords),\n"
      "column by column; the last four are the translation.";
};
struct Matrix4fKind : Kind<Matrix4fObject, Matrix4fTable, float, Matrix4Kind> {
  static constexpr const char* name = "tensik.matrix.Matrix4f";
  static constexpr const char* doc = "Matrix4f(*values)\n"
      "\n"
      "A 4 x 4 matrix of 32-bit floats, stored column by column: a placement, a view or\n"
      "a projection. The operator @ multiplies two.\n"
      "\n"
      "values: none for the identity, or all 16 numbers by position (no keywords),\n"
      "column by column; the last four are the translation.";
};

// One set of statics per Kind: table and number belong to the whole class and are shared by every
// instance of it.
template <class K>
struct MatrixClass {
  using Object = typename K::Object;
  using Real = typename K::Real;
  using Mat = glm::mat<4, 4, Real>;
  using Class = TypedClass<Object>;
  using Ops = ValueOperations<MatrixClass<K>, Class>;
  // The slot indices follow the table layout in matrix.hpp (convert_slot is slot 4, to_float or
  // to_double), and they key both method registration and dispatch.
  enum Slot : int { multiply_slot, transpose_slot, inverse_slot, determinant_slot, convert_slot };

  static inline typename K::Table table{};
  static inline PyNumberMethods number{};

  static PyTypeObject* type() { return Class::type(); }
  // make_mat4 reads the array column-major, which matches the stored layout m[column * 4 + row].
  static Mat load(const Object* self) { return glm::make_mat4(self->m); }
  static PyObject* make(const Mat& matrix) {
    Object* self = Class::allocate();
    if (!self) return nullptr;
    std::copy_n(glm::value_ptr(matrix), 16, self->m);
    return Class::as_object(self);
  }
  // From double values, each rounded to this class's precision.
  static PyObject* make_wide(const glm::dmat4& wide) {
    Mat matrix;
    for (int i = 0; i < 16; ++i) glm::value_ptr(matrix)[i] = narrow<Real>(glm::value_ptr(wide)[i]);
    return make(matrix);
  }

  // The lambda returns a matrix value rather than an object, so combine builds the result
  // instance; transpose and the others build their own through make.
  static PyObject* multiply(Object* self, Object* other, int skip_override) {
    return Ops::template combine<multiply_slot>(self, other, skip_override,
                                                [](const Mat& a, const Mat& b) { return a * b; });
  }
  static PyObject* transpose(Object* self, int skip_override) {
    return Ops::template change<transpose_slot>(self, skip_override,
                                                [](const Mat& m) { return make(glm::transpose(m)); });
  }
  // Computed in double; a singular matrix (or one whose inverse overflows) raises.
  static PyObject* inverse(Object* self, int skip_override) {
    return Ops::template change<inverse_slot>(self, skip_override, [](const Mat& m) -> PyObject* {
      // Widening first means a Matrix4f is also inverted in double, and only the final result is
      // rounded back.
      const glm::dmat4 wide(m);
      const double determinant = glm::determinant(wide);
      const glm::dmat4 inverted = glm::inverse(wide);
      // glm::inverse does not report singularity; it divides by the determinant, so a zero or
      // non-finite determinant, or any non-finite entry, is caught here. For example, a matrix
      // with an all-zero column has determinant 0 and raises.
      bool finite = determinant != 0.0 && std::isfinite(determinant);
      for (int i = 0; finite && i < 16; ++i) finite = std::isfinite(glm::value_ptr(inverted)[i]);
      if (!finite) {
        PyErr_SetString(PyExc_ZeroDivisionError, "cannot invert a singular matrix");
        return nullptr;
      }
      return make_wide(inverted);
    });
  }
  static Real determinant(Object* self, int skip_override) {
    return Class::template plain_operation<Real>(determinant_slot, self, skip_override, [&] {
      // Like inverse, this is computed in double; plain_operation returns a bare Real rather than
      // an object.
      return narrow<Real>(glm::determinant(glm::dmat4(load(self))));
    });
  }
  static PyObject* convert(Object* self, int skip_override) {
    return Ops::template change<convert_slot>(self, skip_override, [](const Mat& m) {
      // Matrix4 to Matrix4f rounds each value to float; Matrix4f to Matrix4 widens each float,
      // which is exact.
      return MatrixClass<typename K::Counterpart>::make_wide(glm::dmat4(m));
    });
  }

  // ------------------------------------------------------------------------------------ host protocols

  // No argument: the identity. Otherwise the 16 values, column by column.
  static int initialise(Object* self, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    // Keywords are checked first, so any keyword fails even when the count is right; an empty
    // keyword dict is accepted.
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
      PyErr_SetString(PyExc_TypeError, "__cinit__() takes no keyword arguments");
    } else if (given != 0 && given != 16) {
      // With 3 values this reads "__cinit__() takes exactly 16 positional arguments (3 given)".
      PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", "__cinit__",
                   "exactly", Py_ssize_t{16}, "s", given);
    } else if (given == 0) {
      std::copy_n(glm::value_ptr(Mat(1)), 16, self->m);
      return 0;
    } else {
      // Values are converted into a temporary, so a failure part way through, say on the fifth
      // value, leaves self->m untouched.
      Real values[16];
      bool converted = true;
      for (Py_ssize_t i = 0; converted && i < 16; ++i) converted = to_scalar(PyTuple_GET_ITEM(args, i), values[i]) == 0;
      if (converted) {
        std::copy_n(values, 16, self->m);
        return 0;
      }
    }
    // Every failing branch reaches this point with an exception already set.
    Class::trace(-1);
    return -1;
  }
  static PyObject* repr(PyObject* self) { return repr_of<Real>(self, Class::cast(self)->m); }
  static PyObject* compare(PyObject* self, PyObject* other, int op) {
    // Only instances of this class compare; Matrix4 against Matrix4f gives NotImplemented on both
    // sides, so Python falls back to identity for == and raises TypeError for ordering.
    if (!Class::is_instance(other)) Py_RETURN_NOTIMPLEMENTED;
    return compare_values<Real>(Class::cast(self)->m, Class::cast(other)->m, op);
  }
  static PyObject* get_values(PyObject* self, void*) {
    // A new tuple is built on every access; if a float cannot be made, the partly filled tuple is
    // released and null is returned with the exception set.
    PyObject* values = PyTuple_New(16);
    for (Py_ssize_t i = 0; values && i < 16; ++i) {
      PyObject* value = PyFloat_FromDouble(Class::cast(self)->m[i]);
      if (!value) {
        Py_CLEAR(values);
        break;
      }
      PyTuple_SET_ITEM(values, i, value);
    }
    return values;
  }
  // a @ b goes through the table, so a Python override of multiply is honoured.
  static PyObject* number_multiply(PyObject* a, PyObject* b) {
    // Returning NotImplemented lets Python try the reflected operand, or raise TypeError.
    if (!Class::is_instance(a) || !Class::is_instance(b)) Py_RETURN_NOTIMPLEMENTED;
    return Class::cast(a)->table->multiply(Class::cast(a), Class::cast(b), 0);
  }

  static int ready(Module& m) {
    Class::begin(K::name, K::doc);
    // Gives the signature text, for example ", Matrix4 other".
    const std::string other = std::string(", ") + Class::short_name + " other";
    Class::operation(multiply_slot, str_multiply, Class::template call_with_object<multiply_slot, &multiply, &type>,
                     METH_O, other, "", "other");
    Class::operation(transpose_slot, str_transpose, Class::template call_without_argument<transpose_slot, &transpose>,
                     METH_NOARGS, "");
    Class::operation(inverse_slot, str_inverse, Class::template call_without_argument<inverse_slot, &inverse>,
                     METH_NOARGS, "");
    Class::operation(determinant_slot, str_determinant,
                     Class::template call_without_argument<determinant_slot, &determinant>, METH_NOARGS, "",
                     " -> float");
    table.multiply = multiply;
    table.transpose = transpose;
    table.inverse = inverse;
    table.determinant = determinant;
    // set_conversion fills slot 4 and returns the name, to_float or to_double, so the Python
    // method registered next carries the name that matches the table.
    PyObject* convert_name = set_conversion(table, convert, str_to_float, str_to_double);
    Class::operation(convert_slot, convert_name, Class::template call_without_argument<convert_slot, &convert>,
                     METH_NOARGS, "");
    static PyGetSetDef getset[] = {
        {"values", get_values, nullptr, "The 16 values, column by column.", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // Only @ is provided in the number protocol; *, + and the others stay unsupported.
    number.nb_matrix_multiply = number_multiply;
    PyTypeObject& t = Class::Glue::type;
    t.tp_as_number = &number;
    t.tp_repr = repr;
    t.tp_richcompare = compare;
    Class::Glue::initialise = initialise;
    return Class::ready(m, &table, nullptr, getset);
  }
};

// A size of -1 marks the module as keeping its state in globals, so it does not support
// sub-interpreters.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "matrix", "4 x 4 matrices of doubles and of 32-bit floats.", -1,
                          nullptr};

// Each record interns a name into its str_ pointer; the empty record ends the list.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_multiply, "multiply"),       vorn::identifier(&str_transpose, "transpose"),
    vorn::identifier(&str_inverse, "inverse"),         vorn::identifier(&str_determinant, "determinant"),
    vorn::identifier(&str_to_float, "to_float"),       vorn::identifier(&str_to_double, "to_double"),
    {},
};

int init_classes(Module& m) {
  // Matrix4 is readied before Matrix4f; the || short-circuits, so Matrix4f is never readied if
  // Matrix4 fails, and fail records this line.
  return MatrixClass<Matrix4Kind>::ready(m) < 0 || MatrixClass<Matrix4fKind>::ready(m) < 0 ? m.fail(__LINE__) : 0;
}

// There is no import_classes entry, since this module makes no instances of other modules'
// classes.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "tensik.matrix",
    .source_path = "tensik\\matrix.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
vorn::Module module_state{module_definition};

}  // namespace

// The Python entry point; load builds the module from module_definition.
PyMODINIT_FUNC PyInit_matrix() { return module_state.load(); }
