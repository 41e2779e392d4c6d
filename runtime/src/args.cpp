/*
 * Parses Python call arguments into arrays of borrowed references and converts Python objects to C
 * numbers and flags, raising the host's own TypeError and OverflowError messages. Two
 * parse_arguments forms read a tuple with a keyword dictionary, and a third reads a vectorcall
 * array with a tuple of keyword names. Each fills values by parameter index and reports a wrong
 * count through raise_count. The converters write their out parameter only on success and return
 * 0, or -1 with an exception set.
 */
#include "vorn/runtime/args.hpp"

#include <cfloat>
#include <cmath>

#include "vorn/runtime/ref.hpp"

namespace vorn {

namespace {
// "exactly" when every parameter is required, else "at least" (too few given) or "at most" (too many).
int raise_count(const char* function, Py_ssize_t required, Py_ssize_t count, Py_ssize_t given) {
  // Example: with required 2 and count 3, given 1 reads "takes at least 2 positional arguments (1
  // given)" and given 4 reads "takes at most 3 positional arguments (4 given)"; with required
  // equal to count, 0 given of 1 reads "takes exactly 1 positional argument (0 given)".
  const bool too_few = given < required;
  const char* bound = required == count ? "exactly" : too_few ? "at least" : "at most";
  const Py_ssize_t expected = too_few ? required : count;
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", function, bound,
               expected, expected == 1 ? "" : "s", given);
  return -1;
}

// An integer, through the object's integer conversion when it is not one already. New reference.
PyObject* as_integer(PyObject* object) {
  // An int or any subclass of it is taken as it is; anything else needs an nb_int slot, so a float
  // is truncated by it: 3.7 gives 3.
  if (PyLong_Check(object)) return Py_NewRef(object);
  PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
  if (!number || !number->nb_int) {
    PyErr_SetString(PyExc_TypeError, "an integer is required");
    return nullptr;
  }
  PyObject* result = number->nb_int(object);
  if (!result || PyLong_CheckExact(result)) return result;
  // An __int__ that returns an int subclass is still accepted, with a DeprecationWarning; when
  // warnings are turned into errors, the call fails instead.
  if (PyLong_Check(result)) {
    if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                         "__int__ returned non-int (type %.200s).  The ability to return an instance of a strict "
                         "subclass of int is deprecated, and may be removed in a future version of Python.",
                         Py_TYPE(result)->tp_name) < 0) {
      Py_DECREF(result);
      return nullptr;
    }
    return result;
  }
  PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", "int", "int",
               Py_TYPE(result)->tp_name);
  Py_DECREF(result);
  return nullptr;
}
}  // namespace

int parse_arguments(const char* function, PyObject* args, PyObject* kwargs, PyObject* const* names,
                    Py_ssize_t count, PyObject** values) {
  return parse_arguments(function, args, kwargs, names, count, count, values);
}

int parse_arguments(const char* function, PyObject* args, PyObject* kwargs, PyObject* const* names,
                    Py_ssize_t required, Py_ssize_t count, PyObject** values) {
  // Parameters neither given nor named keep whatever the caller put in values beforehand, which
  // serves as their defaults.
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  const bool has_keywords = kwargs && PyDict_GET_SIZE(kwargs) > 0;
  // With keywords present, too few positional values is not yet an error, since the missing
  // parameters may come as keywords; the loop below checks each one.
  if (given > count || (!has_keywords && given < required)) return raise_count(function, required, count, given);
  for (Py_ssize_t i = 0; i < given; ++i) values[i] = PyTuple_GET_ITEM(args, i);
  if (!has_keywords) return 0;
  Py_ssize_t used = 0;
  for (Py_ssize_t i = given; i < count; ++i) {
    PyObject* value = PyDict_GetItemWithError(kwargs, names[i]);
    if (!value) {
      if (PyErr_Occurred()) return -1;
      // The count reported is the index of the first required parameter found neither by position
      // nor by keyword.
      if (i < required) return raise_count(function, required, count, i);
      continue;  // the default stays
    }
    values[i] = value;
    ++used;
  }
  // When every keyword matched a parameter past the positional ones, none is left over; otherwise
  // the dictionary is walked again only to name the offending key.
  if (used == PyDict_GET_SIZE(kwargs)) return 0;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
      return -1;
    }
    Py_ssize_t match = -1;
    for (Py_ssize_t i = 0; i < count && match < 0; ++i) {
      int equal = key == names[i] ? 1 : PyUnicode_Compare(key, names[i]) == 0;
      if (PyErr_Occurred()) return -1;
      if (equal) match = i;
    }
    if (match >= 0 && match < given) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", function, key);
      return -1;
    }
    if (match < 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
      return -1;
    }
  }
  return 0;
}

// Positional values come first in args, followed by one value for each entry of kwnames, in the
// same order; every parameter is required.
int parse_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject* const* names, Py_ssize_t count, PyObject** values) {
  const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nargs > count || (keywords == 0 && nargs < count)) return raise_count(function, count, count, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) values[i] = args[i];
  if (keywords == 0) return 0;
  // Null marks a parameter not yet filled, so the check after the loop can find the first one
  // missing.
  for (Py_ssize_t i = nargs; i < count; ++i) values[i] = nullptr;
  // As with a keyword dictionary: a missing parameter is reported before a keyword that is not a string,
  // matches no parameter or names one given by position.
  PyObject* misplaced = nullptr;
  const char* complaint = nullptr;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t match = -1;
    // A key that is not a str skips the matching, leaving match at -1 and no complaint text, which
    // selects the keywords-must-be-strings message below.
    for (Py_ssize_t i = 0; PyUnicode_Check(key) && i < count && match < 0; ++i) {
      int equal = key == names[i] ? 1 : PyUnicode_Compare(key, names[i]) == 0;
      if (PyErr_Occurred()) return -1;
      if (equal) match = i;
    }
    // A match below nargs, including -1 for no match, is a misplaced keyword; only the first one
    // is kept for the report.
    if (match >= nargs) {
      values[match] = args[nargs + k];
    } else if (!misplaced) {
      misplaced = key;
      complaint = !PyUnicode_Check(key) ? nullptr
                  : match >= 0          ? "%s() got multiple values for keyword argument '%U'"
                                        : "%s() got an unexpected keyword argument '%U'";
    }
  }
  for (Py_ssize_t i = nargs; i < count; ++i) {
    if (!values[i]) return raise_count(function, count, count, i);
  }
  if (!misplaced) return 0;
  if (complaint) {
    PyErr_Format(PyExc_TypeError, complaint, function, misplaced);
  } else {
    PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
  }
  return -1;
}

int to_uint32(PyObject* object, const char* type_name, std::uint32_t& out) {
  Ref integer = Ref::steal(as_integer(object));
  if (!integer) return -1;
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return -1;
  // Beyond the 64-bit range `value` is -1 and only `overflow` tells the sign.
  if (overflow < 0 || (overflow == 0 && value < 0)) {
    PyErr_Format(PyExc_OverflowError, "can't convert negative value to %s", type_name);
    return -1;
  }
  if (overflow > 0 || value > 0xFFFFFFFFLL) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large for C unsigned int");
    return -1;
  }
  out = static_cast<std::uint32_t>(value);
  return 0;
}

int to_int32(PyObject* object, std::int32_t& out) {
  Ref integer = Ref::steal(as_integer(object));
  if (!integer) return -1;
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return -1;
  // Any 64-bit overflow or a value outside -2**31 to 2**31-1 gets the same message, whatever its
  // sign.
  if (overflow || value < INT32_MIN || value > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return -1;
  }
  out = static_cast<std::int32_t>(value);
  return 0;
}

int to_double(PyObject* object, double& out) {
  // An exact float is read directly; anything else goes through PyFloat_AsDouble, which also takes
  // objects with __float__ or __index__, such as an int.
  double value = PyFloat_CheckExact(object) ? PyFloat_AS_DOUBLE(object) : PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return -1;
  out = value;
  return 0;
}

// Gives FLT_MAX or infinity with the value's sign: 3.40282350e38 lies below the halfway point and
// gives FLT_MAX, while 3.4028236e38 lies past it and gives infinity.
float narrow_beyond_float_range(double value) {
  // Halfway between FLT_MAX and the next power of two rounds to infinity, below it to FLT_MAX.
  const double halfway = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  const float magnitude = std::fabs(value) >= halfway ? INFINITY : FLT_MAX;
  return value < 0 ? -magnitude : magnitude;
}

int to_float(PyObject* object, float& out) {
  double value;
  if (to_double(object, value) < 0) return -1;
  out = narrow_to_float(value);
  return 0;
}

int to_bool(PyObject* object, bool& out) {
  // True, False and None are decided without a call; any other object goes through its truth
  // protocol, which may raise.
  int truth = object == Py_True ? 1 : object == Py_False || object == Py_None ? 0 : PyObject_IsTrue(object);
  if (truth < 0) return -1;
  out = truth != 0;
  return 0;
}

int check_argument_type(PyObject* object, PyTypeObject* type, const char* name, bool none_allowed) {
  if (object == Py_None) {
    if (none_allowed) return 0;
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' must not be None", name);
    return -1;
  }
  if (Py_IS_TYPE(object, type) || PyObject_TypeCheck(object, type)) return 0;
  PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
               type->tp_name, Py_TYPE(object)->tp_name);
  return -1;
}

int check_str_or_none(PyObject* object) {
  // Only an exact str passes; a subclass of str is refused.
  if (object == Py_None || PyUnicode_CheckExact(object)) return 0;
  PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "str", Py_TYPE(object)->tp_name);
  return -1;
}

}  // namespace vorn
