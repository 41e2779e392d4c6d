// vorn.opengl.glsl.shader_attribute: ShaderAttribute, a program's record of one active vertex attribute.
#include "vorn/opengl/glsl/shader_attribute.hpp"

#include "vorn/opengl/glsl/arguments.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::opengl::glsl::ShaderAttributeObject;
using ShaderAttributeClass = vorn::ExtensionClass<ShaderAttributeObject, &ShaderAttributeObject::name>;

// Interned keyword names, filled in at load through the strings table below; initialise passes
// them to parse_arguments in the order name, location, gl_type.
PyObject* str_name;
PyObject* str_location;
PyObject* str_gl_type;

// On any failed parse or conversion it adds a traceback frame and returns -1; name is stored only
// after every check has passed.
int initialise(ShaderAttributeObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_name, str_location, str_gl_type};
  PyObject* values[3];
  // The checks short-circuit in order; location goes through to_int32, so a negative value such as
  // -1 is accepted, while gl_type must fit an unsigned 32-bit GLenum.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 3, values) < 0 ||
      vorn::opengl::glsl::check_name(values[0]) < 0 || vorn::to_int32(values[1], self->location) < 0 ||
      vorn::to_uint32(values[2], "GLenum", self->gl_type) < 0) {
    VORN_TRACEBACK("vorn.opengl.glsl.shader_attribute.ShaderAttribute.__cinit__");
    return -1;
  }
  vorn::assign_slot(self->name, values[0]);
  return 0;
}

// get_name hands out a new reference to the stored string; location becomes a signed Python int
// and gl_type an unsigned one.
PyObject* get_name(PyObject* self, void*) { return Py_NewRef(ShaderAttributeClass::cast(self)->name); }
PyObject* get_location(PyObject* self, void*) { return PyLong_FromLong(ShaderAttributeClass::cast(self)->location); }
PyObject* get_gl_type(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(ShaderAttributeClass::cast(self)->gl_type);
}

PyMethodDef methods[] = {
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// No property has a setter, so Python code can only read the three fields.
PyGetSetDef properties[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"location", get_location, nullptr, nullptr, nullptr},
    {"gl_type", get_gl_type, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_shader_attribute =
    "ShaderAttribute(name, location, gl_type)\n"
    "\n"
    "An active vertex attribute of a linked program, as its attribute map lists it.\n"
    "\n"
    "name: the attribute's name in the shader. location: its location. gl_type: its GL type\n"
    "(GL_FLOAT_VEC3, ...).";

int init_classes(Module& m) {
  ShaderAttributeClass::initialise = initialise;
  // On failure m.fail receives this line number and its result is returned.
  if (vorn::ready<ShaderAttributeClass>(m, "vorn.opengl.glsl.shader_attribute.ShaderAttribute", "ShaderAttribute",
                                        sizeof(ShaderAttributeObject), methods, properties, false, nullptr,
                                        doc_shader_attribute) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Each record binds one global above to its interned string; the empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_name, "name"),
    vorn::identifier(&str_location, "location"),
    vorn::identifier(&str_gl_type, "gl_type"),
    {},
};

// An m_size of -1 means the module keeps its state in globals rather than per module object.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "shader_attribute", "Active vertex attributes of a program.", -1,
                          nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.glsl.shader_attribute",
    .source_path = "vorn\\opengl\\glsl\\shader_attribute.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// Python's import entry point; module_state does the loading, string interning and class setup.
PyMODINIT_FUNC PyInit_shader_attribute() { return module_state.load(); }
