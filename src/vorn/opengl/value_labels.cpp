// vorn.opengl.value_labels: GL enumeration value -> name of the GL or GLEW constant, for diagnostics.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string_view>

#include "vorn/runtime/args.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/runtime/names.hpp"

namespace {

using vorn::Module;
using vorn::ModuleStringRecord;

// Traceback lines of this module: rows report their own line (row n at n + 21); these are the rest.
constexpr int line_load = 1;
constexpr int line_host_function = 16;
constexpr int line_native_entry = 17;
constexpr int line_create_table = 20;
constexpr int line_first_row = 21;
constexpr const char* qualified_name = "vorn.opengl.value_labels.value_labels";

// The table: None until the module body builds it; only reachable through the export table.
PyObject* GLEW_ENUM_MAP = nullptr;

struct Row {
  std::int32_t key;
  const GLboolean* flag;  // version-flag rows take their key from this byte when they run
  const char* name;
};

// Literal keys are read as signed 32-bit integers: the all-ones masks (and the 64-bit all-ones
// GL_TIMEOUT_IGNORED, cut to its low 32 bits) become -1.
#define ROW(NAME) Row{static_cast<std::int32_t>(static_cast<std::uint32_t>(NAME)), nullptr, #NAME},
#define FLAG_ROW(NAME, VAR) Row{0, &VAR, #NAME},
const Row rows[] = {
#include "value_labels_rows.inc"
};
#undef ROW
#undef FLAG_ROW
constexpr std::size_t row_count = sizeof rows / sizeof rows[0];
static_assert(row_count == 1949);

// Name objects, one place per distinct name; row_name[n] points at the place of row n's name.
PyObject* name_objects[row_count];
PyObject** row_name[row_count];

PyObject* str_export_key;       // "GLEW_ENUM_MAP"
// The fallback's template and its method name belong to the module's string table; unknown_text makes
// the same text without calling them.
PyObject* str_unknown_template; // "UNKNOWN ENUM:{0}"
PyObject* str_format;           // "format"

// The module's strings: the name of each distinct row name, in the order of its first row, then the
// module's own texts; the records left over are empty and end the table. Made as the library is loaded,
// where a failure could not be reported, so without allocating.
using StringTable = std::array<ModuleStringRecord, row_count + 4>;
StringTable make_string_table() {
  // The rows ordered by name, and by row among equal names: the first of each run is its name's first row.
  std::array<std::uint16_t, row_count> by_name;
  std::iota(by_name.begin(), by_name.end(), 0);
  std::sort(by_name.begin(), by_name.end(), [](std::uint16_t a, std::uint16_t b) {
    const int order = std::strcmp(rows[a].name, rows[b].name);
    return order != 0 ? order < 0 : a < b;
  });
  std::array<std::uint16_t, row_count> first_row;
  for (std::size_t k = 0; k < row_count; ++k) {
    const std::uint16_t n = by_name[k];
    const bool repeated = k > 0 && std::strcmp(rows[by_name[k - 1]].name, rows[n].name) == 0;
    first_row[n] = repeated ? first_row[by_name[k - 1]] : n;
  }
  StringTable table{};
  std::array<std::uint16_t, row_count> place;
  std::uint16_t used = 0;
  for (std::size_t n = 0; n < row_count; ++n) {
    if (first_row[n] == n) {
      table[used] = vorn::identifier(&name_objects[used], rows[n].name);
      place[n] = used++;
    } else {
      place[n] = place[first_row[n]];
    }
    row_name[n] = &name_objects[place[n]];
  }
  table[used++] = vorn::identifier(&str_export_key, "GLEW_ENUM_MAP");
  table[used++] = vorn::plain_text(&str_unknown_template, "UNKNOWN ENUM:{0}");
  table[used++] = vorn::identifier(&str_format, "format");
  return table;
}
const StringTable string_table = make_string_table();

// The fallback for a value without entry: "UNKNOWN ENUM:" and the value in decimal, the text that the
// template "UNKNOWN ENUM:{0}" formats to, made natively as a new string each time. Made only on a miss:
// nothing can tell it apart from a text formatted before every lookup.
PyObject* unknown_text(GLenum value) {
  constexpr std::string_view prefix = "UNKNOWN ENUM:";
  char text[prefix.size() + 10];
  std::memcpy(text, prefix.data(), prefix.size());
  char* const end = std::to_chars(text + prefix.size(), text + sizeof text, value).ptr;
  return PyUnicode_DecodeASCII(text, end - text, nullptr);
}

// The name under `value`, or the unknown text. `key` is a host integer equal to `value` when the caller
// has one, else null. New reference, or null with an exception pending (no traceback entry yet).
PyObject* look_up(GLenum value, PyObject* key) {
  if (GLEW_ENUM_MAP == Py_None) {
    PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "get");
    return nullptr;
  }
  vorn::Ref made;
  if (!key) {
    made = vorn::Ref::steal(PyLong_FromUnsignedLong(value));
    if (!made) return nullptr;
    key = made.get();
  }
  PyObject* name = PyDict_GetItemWithError(GLEW_ENUM_MAP, key);
  if (!name && !PyErr_Occurred() && value >= 0x80000000u) {
    // The table keeps values with the top bit set as signed integers (GL_INVALID_INDEX under -1).
    made = vorn::Ref::steal(PyLong_FromLong(static_cast<std::int32_t>(value)));
    if (made) name = PyDict_GetItemWithError(GLEW_ENUM_MAP, made.get());
  }
  if (PyErr_Occurred()) return nullptr;
  return name ? Py_NewRef(name) : unknown_text(value);
}

// The native entry other modules bind: a new reference to the name, or null with an exception set.
PyObject* value_labels_entry(GLenum value, int /*skip_override: a module function has no override*/) {
  PyObject* result = look_up(value, nullptr);
  if (!result) vorn::this_module().add_traceback(qualified_name, __LINE__, line_native_entry);
  return result;
}

PyObject* value_labels_function(PyObject*, PyObject* argument) {
  std::uint32_t value;
  if (vorn::to_uint32(argument, "GLenum", value) < 0) {
    vorn::this_module().add_traceback(qualified_name, __LINE__, line_host_function);
    return nullptr;
  }
  // An exact int that converted unchanged is its own key: same hash, same equality as a new one.
  PyObject* result = look_up(value, PyLong_CheckExact(argument) ? argument : nullptr);
  if (!result) {
    vorn::this_module().add_traceback(qualified_name, __LINE__, line_native_entry);
    vorn::this_module().add_traceback(qualified_name, __LINE__, line_host_function);
  }
  return result;
}

PyMethodDef methods[] = {
    {"value_labels", value_labels_function, METH_O, "value_labels(GLenum glenum)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "value_labels",
    "\nMaps most enumerations to correct names.\nSome enums have the same value and conflict\n"
    "  Removed NV ATI APPLE IBM SGI type enums which almost always conflict\n",
    -1,
    methods,
};

int init_module_variables(Module&) {
  GLEW_ENUM_MAP = Py_NewRef(Py_None);
  return 0;
}

int export_variables(Module& m) {
  return m.export_address("GLEW_ENUM_MAP", &GLEW_ENUM_MAP, vorn::signatures::object_variable) < 0
             ? m.fail(line_load)
             : 0;
}

int export_functions(Module& m) {
  return m.export_address("value_labels", reinterpret_cast<void*>(&value_labels_entry),
                          vorn::signatures::value_labels) < 0
             ? m.fail(line_load)
             : 0;
}

int body(Module& m) {
  PyObject* table = PyDict_New();
  if (!table) return m.fail(line_create_table);
  Py_SETREF(GLEW_ENUM_MAP, table);
  for (std::size_t n = 0; n < row_count; ++n) {
    const int line = line_first_row + static_cast<int>(n);
    if (GLEW_ENUM_MAP == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      return m.fail(line);
    }
    const Row& row = rows[n];
    const long key_value = row.flag ? static_cast<long>(static_cast<unsigned char>(*row.flag)) : row.key;
    vorn::Ref key = vorn::Ref::steal(PyLong_FromLong(key_value));
    if (!key || PyDict_SetItem(GLEW_ENUM_MAP, key.get(), *row_name[n]) < 0) return m.fail(line);
  }
  return 0;
}

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.value_labels",
    .source_path = "vorn\\opengl\\value_labels.cpp",
    .definition = &definition,
    .strings = string_table,
    .init_module_variables = init_module_variables,
    .export_variables = export_variables,
    .export_functions = export_functions,
    .body = body,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_value_labels() { return module_state.load(); }
