// tensik.rectangle: axis-aligned rectangles of 32-bit floats (Rectanglef) and of 32-bit integers
// (Rectanglei), given by their minimum and maximum corners. Instances never change.
#include "tensik/rectangle.hpp"

#include "tensik/value_class.hpp"

namespace {

using namespace tensik;
using vorn::Module;

// Interned names, filled from the strings table below; ready() uses them as the method name, its
// argument keywords and the coordinate attribute names.
PyObject *str_min_x, *str_min_y, *str_max_x, *str_max_y, *str_x, *str_y, *str_contains_point;

// Ties an instance struct to its table and coordinate type. members lists the coordinates in
// constructor order (min_x, min_y, max_x, max_y), and ComponentProtocols uses that order for
// keywords, attributes, repr and equality.
template <class O, class T, class R>
struct Kind {
  using Object = O;
  using Table = T;
  using Real = R;
  static constexpr std::array<R O::*, 4> members{&O::min_x, &O::min_y, &O::max_x, &O::max_y};
};
struct RectanglefKind : Kind<RectanglefObject, RectanglefTable, float> {
  static constexpr const char* name = "tensik.rectangle.Rectanglef";
  static constexpr const char* doc = "Rectanglef(min_x, min_y, max_x, max_y)\n"
      "\n"
      "An axis-aligned rectangle of 32-bit floats: a viewport, a window's area or its\n"
      "content, in pixels.\n"
      "\n"
      "min_x, min_y: its first corner; max_x, max_y: the opposite one (width is max_x -\n"
      "min_x).";
};
struct RectangleiKind : Kind<RectangleiObject, RectangleiTable, std::int32_t> {
  static constexpr const char* name = "tensik.rectangle.Rectanglei";
  static constexpr const char* doc = "Rectanglei(min_x, min_y, max_x, max_y)\n"
      "\n"
      "An axis-aligned rectangle of 32-bit integers: a viewport, a window's area or its\n"
      "content, in pixels.\n"
      "\n"
      "min_x, min_y: its first corner; max_x, max_y: the opposite one (width is max_x -\n"
      "min_x).";
};

// Instantiated once per kind, so Rectanglef and Rectanglei each get their own table and their own
// TypedClass statics.
template <class K>
struct RectangleClass {
  using Object = typename K::Object;
  using Real = typename K::Real;
  using Class = TypedClass<Object>;
  // contains_point is slot 0, the table's only entry, so its traceback entries read as the class's
  // line base + 0.
  enum Slot : int { contains_point_slot };

  static inline typename K::Table table{};

  // The edges count as inside; a NaN coordinate is never inside.
  static bool contains_point(Object* self, Real x, Real y, int skip_override) {
    // Unless skip_override is set, a Python override of contains_point is tried first, and the
    // lambda runs only when none handles the call. For example, Rectanglei(0, 0, 10, 5) contains
    // (10, 5) but not (11, 5), and any comparison with NaN is false.
    return Class::template plain_operation<bool>(
        contains_point_slot, self, skip_override,
        [&] { return self->min_x <= x && x <= self->max_x && self->min_y <= y && y <= self->max_y; }, x, y);
  }

  // The host method takes x and y positionally or by keyword and converts each to Real. It runs
  // the operation with overrides skipped, so an override that calls the base method does not
  // dispatch back to itself.
  static PyObject* call_contains_point(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* names[] = {str_x, str_y};
    PyObject* values[2];
    Real x, y;
    if (vorn::parse_arguments("contains_point", args, kwargs, names, 2, values) < 0 ||
        to_scalar(values[0], x) < 0 || to_scalar(values[1], y) < 0) {
      return Class::failed(contains_point_slot);
    }
    return PyBool_FromLong(contains_point(Class::cast(self), x, y, 1));
  }

  // Extents as exact differences: a double for floats, a wide integer for integers.
  static PyObject* extent(Real low, Real high) {
    // The difference is taken in the wider type so it cannot overflow. A float rectangle from
    // -3e38 to 3e38 is 6e38 wide, past float's range; a Rectanglei from -2147483648 to 2147483647
    // is 4294967295 wide, past int32.
    if constexpr (std::is_same_v<Real, float>) {
      return PyFloat_FromDouble(static_cast<double>(high) - static_cast<double>(low));
    } else {
      return PyLong_FromLongLong(static_cast<long long>(high) - static_cast<long long>(low));
    }
  }
  static PyObject* get_width(PyObject* self, void*) {
    return extent(Class::cast(self)->min_x, Class::cast(self)->max_x);
  }
  static PyObject* get_height(PyObject* self, void*) {
    return extent(Class::cast(self)->min_y, Class::cast(self)->max_y);
  }

  static int ready(Module& m) {
    Class::begin(K::name, K::doc);
    // For Rectanglef this gives ", float x, float y", so the doc reads
    // "Rectanglef.contains_point(self, float x, float y) -> bool".
    const std::string coordinates = std::string(", ") + scalar_name<Real> + " x, " + scalar_name<Real> + " y";
    Class::operation(contains_point_slot, str_contains_point, vorn::method(call_contains_point),
                     METH_VARARGS | METH_KEYWORDS, coordinates, " -> bool");
    table.contains_point = contains_point;
    // Static because the type keeps pointing at this array after ready returns.
    static PyGetSetDef getset[] = {
        {"width", get_width, nullptr, "max_x - min_x", nullptr},
        {"height", get_height, nullptr, "max_y - min_y", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // Installs the constructor, repr and equality over the four coordinates; the same names serve
    // as the constructor's keywords and as read-only attributes.
    PyMemberDef* members = ComponentProtocols<Class, K>::install({str_min_x, str_min_y, str_max_x, str_max_y});
    return Class::ready(m, &table, members, getset);
  }
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "rectangle",
                          "Axis-aligned rectangles of 32-bit floats and of 32-bit integers.", -1, nullptr};

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_min_x, "min_x"), vorn::identifier(&str_min_y, "min_y"),
    vorn::identifier(&str_max_x, "max_x"), vorn::identifier(&str_max_y, "max_y"),
    vorn::identifier(&str_x, "x"),         vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_contains_point, "contains_point"),
    {},
};

int init_classes(Module& m) {
  // Rectanglef is readied first. If it fails, || stops before Rectanglei and the module fails at
  // this line.
  return RectangleClass<RectanglefKind>::ready(m) < 0 || RectangleClass<RectangleiKind>::ready(m) < 0
             ? m.fail(__LINE__)
             : 0;
}

const vorn::ModuleDefinition module_definition{
    .dotted_name = "tensik.rectangle",
    .source_path = "tensik\\rectangle.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
vorn::Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_rectangle() { return module_state.load(); }
