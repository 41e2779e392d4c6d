// Argument parsing and conversion with the package's exact error texts.
#pragma once
#include <Python.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace vorn {

// Parses exactly `count` required parameters, positionally, by keyword or mixed. `names` are the
// parameters' interned names. On success `values` holds borrowed references. `function` is the name the
// messages use ("__cinit__" for constructors).
int parse_arguments(const char* function, PyObject* args, PyObject* kwargs, PyObject* const* names,
                    Py_ssize_t count, PyObject** values);
// The same with the first `required` parameters required and the others optional: the caller presets
// values[required..count) to the defaults (borrowed), which stay where no argument is given. A wrong count
// says "at least" or "at most".
int parse_arguments(const char* function, PyObject* args, PyObject* kwargs, PyObject* const* names,
                    Py_ssize_t required, Py_ssize_t count, PyObject** values);

// The same for METH_FASTCALL | METH_KEYWORDS methods: `nargs` positional arguments, followed in `args` by
// the values of the keywords named in `kwnames` (a tuple, or null). Same rules and texts as above.
int parse_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject* const* names, Py_ssize_t count, PyObject** values);

// Integer conversions: a Python int, or anything with an integer conversion (a float is cut toward zero).
// `type_name` names the C type in the negative-value message ("GLenum", "GLuint", "unsigned int").
int to_uint32(PyObject* object, const char* type_name, std::uint32_t& out);
int to_int32(PyObject* object, std::int32_t& out);
int to_double(PyObject* object, double& out);
int to_float(PyObject* object, float& out);
int to_bool(PyObject* object, bool& out);

// Rounds a double to the nearest 32-bit float; magnitudes beyond the float range become +-inf.
float narrow_beyond_float_range(double value);
inline float narrow_to_float(double value) {
  // Within the range (and NaN or infinities) the conversion rounds to nearest; only finite magnitudes
  // beyond FLT_MAX need the rule of the out-of-line part.
  if (std::fabs(value) <= FLT_MAX || !std::isfinite(value)) return static_cast<float>(value);
  return narrow_beyond_float_range(value);
}

// Checks a class-typed argument: an instance of `type` (or a subclass); None passes only when allowed.
int check_argument_type(PyObject* object, PyTypeObject* type, const char* name, bool none_allowed);

// Checks a value assigned to a member declared `str`: exactly str, or None.
int check_str_or_none(PyObject* object);

}  // namespace vorn
