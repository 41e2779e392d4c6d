// vorn_probes.sprite_records: the sprite record conversions, compiled in as the billboard and window modules
// compile them, exposed to the tests. Records travel as their 96 raw bytes.
#include <cstring>
#include <vector>

#include "vorn/runtime/classes.hpp"
#include "vorn/scene/sprites/sprite_vertex.hpp"

namespace {

using vorn::Module;
using vorn::scene::SpriteVertex;

// Copies `size` bytes into a new bytes object, narrowing the size to Py_ssize_t.
PyObject* bytes_of(const void* data, std::size_t size) {
  return PyBytes_FromStringAndSize(static_cast<const char*>(data), static_cast<Py_ssize_t>(size));
}

// Accepts a bytes object or subclass only when its length is exactly sizeof(Record); for the
// 96-byte sprite record, 95 or 97 bytes give ValueError. memcpy copies into `out`, so the bytes
// buffer's alignment does not matter.
template <class Record>
int record_of(PyObject* bytes, Record& out) {
  if (!PyBytes_Check(bytes) || PyBytes_GET_SIZE(bytes) != static_cast<Py_ssize_t>(sizeof(Record))) {
    PyErr_Format(PyExc_ValueError, "expected %zu bytes", sizeof(Record));
    return -1;
  }
  std::memcpy(&out, PyBytes_AS_STRING(bytes), sizeof(Record));
  return 0;
}

// from_dict(object) -> the record's bytes
PyObject* from_dict(PyObject*, PyObject* object) {
  SpriteVertex vertex;
  // The record goes out as its raw in-memory bytes, so to_dict and to_list can read the same
  // layout back.
  return vorn::scene::sprite_vertex_from_dict(object, vertex) < 0 ? nullptr : bytes_of(&vertex, sizeof vertex);
}

// to_dict(bytes) -> dict form
PyObject* to_dict(PyObject*, PyObject* bytes) {
  SpriteVertex vertex;
  return record_of(bytes, vertex) < 0 ? nullptr : vorn::scene::sprite_vertex_to_dict(vertex);
}

// to_list(bytes of n records) -> list of dict forms
PyObject* to_list(PyObject*, PyObject* bytes) {
  // The length must be a whole multiple of the record size: 192 bytes is two records, 100 is
  // rejected, and 0 passes and gives an empty list.
  if (!PyBytes_Check(bytes) || PyBytes_GET_SIZE(bytes) % sizeof(SpriteVertex) != 0) {
    PyErr_SetString(PyExc_ValueError, "expected whole records");
    return nullptr;
  }
  // The vector provides properly aligned storage sized to the record count.
  std::vector<SpriteVertex> vertices(static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)) / sizeof(SpriteVertex));
  // For empty input the copy is skipped, so memcpy never receives the data pointer of an empty
  // vector.
  if (!vertices.empty()) std::memcpy(vertices.data(), PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes));
  return vorn::scene::sprite_vertices_to_list(vertices.data(), vertices.size());
}

PyObject* float2_from_dict(PyObject*, PyObject* object) {
  tensik::float2 value;
  return vorn::scene::float2_from_dict(object, value) < 0 ? nullptr : bytes_of(&value, sizeof value);
}

PyObject* float4_from_dict(PyObject*, PyObject* object) {
  tensik::float4 value;
  return vorn::scene::float4_from_dict(object, value) < 0 ? nullptr : bytes_of(&value, sizeof value);
}

PyObject* float2_to_dict(PyObject*, PyObject* bytes) {
  tensik::float2 value;
  return record_of(bytes, value) < 0 ? nullptr : vorn::scene::float2_to_dict(value);
}

PyObject* float4_to_dict(PyObject*, PyObject* bytes) {
  tensik::float4 value;
  return record_of(bytes, value) < 0 ? nullptr : vorn::scene::float4_to_dict(value);
}

PyMethodDef functions[] = {
    {"from_dict", from_dict, METH_O, nullptr},
    {"to_dict", to_dict, METH_O, nullptr},
    {"to_list", to_list, METH_O, nullptr},
    {"float2_from_dict", float2_from_dict, METH_O, nullptr},
    {"float4_from_dict", float4_from_dict, METH_O, nullptr},
    {"float2_to_dict", float2_to_dict, METH_O, nullptr},
    {"float4_to_dict", float4_to_dict, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 means the module keeps no per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "sprite_records", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.sprite_records",
    .source_path = "vorn_probes\\sprite_records.cpp",
    .definition = &definition,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_sprite_records() { return module_state.load(); }
