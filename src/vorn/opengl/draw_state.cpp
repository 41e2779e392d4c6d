// vorn.opengl.draw_state: DrawState. Every module that draws binds this class, so its load also registers
// the scene include ("scene_state.glsl") that the drawing programs compile against.
#include "vorn/opengl/draw_state.hpp"

#include <cstdint>

#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/opengl/scene_state_include.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::opengl::DrawStateObject;
using DrawStateClass = vorn::ExtensionClass<DrawStateObject, &DrawStateObject::render_state,
                                            &DrawStateObject::program, &DrawStateObject::vertex_array>;

// Interned keyword names for the constructor, in member order, set through the string records
// below when the module loads.
PyObject* str_render_state;
PyObject* str_program;
PyObject* str_vertex_array;

// The class each member takes, in member order.
PyTypeObject* member_types[3];
// Names used in type-check error messages, indexed like member_types and members.
const char* const member_names[3] = {"render_state", "program", "vertex_array"};
// Slot pointers picked by each property's closure index, so this array, member_types, member_names
// and the properties table must keep one order: 0 render_state, 1 program, 2 vertex_array.
PyObject* DrawStateObject::*const members[3] = {&DrawStateObject::render_state, &DrawStateObject::program,
                                                &DrawStateObject::vertex_array};

// Shared getter: the closure carries the member index, and the slot's object is returned as a new
// reference.
PyObject* get_member(PyObject* self, void* index) {
  return Py_NewRef(DrawStateClass::cast(self)->*members[reinterpret_cast<std::intptr_t>(index)]);
}

// Shared setter for all three properties and for the constructor. Deleting a member is refused
// with AttributeError. Otherwise the value is checked against member_types[index], so
// import_classes must have filled that array before any instance is built.
int set_member(PyObject* self, PyObject* value, void* closure) {
  const auto index = reinterpret_cast<std::intptr_t>(closure);
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "draw-state members cannot be deleted");
    return -1;
  }
  if (vorn::check_argument_type(value, member_types[index], member_names[index], true) < 0) return -1;
  vorn::assign_slot(DrawStateClass::cast(self)->*members[index], value);
  return 0;
}

// Stores each argument through set_member, so the constructor checks types exactly as assignment
// does. On a failure a traceback is recorded under __cinit__ and -1 returned; members stored
// before the failing one stay stored.
int initialise(DrawStateObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_render_state, str_program, str_vertex_array};
  PyObject* values[3];
  // The three names are passed in member order, so values[i] lines up with closure index i below.
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 3, values) < 0) {
    VORN_TRACEBACK("vorn.opengl.draw_state.DrawState.__cinit__");
    return -1;
  }
  for (std::intptr_t i = 0; i < 3; ++i) {
    if (set_member(reinterpret_cast<PyObject*>(self), values[i], reinterpret_cast<void*>(i)) < 0) {
      VORN_TRACEBACK("vorn.opengl.draw_state.DrawState.__cinit__");
      return -1;
    }
  }
  return 0;
}

// Apart from the pickle refusal, the class has no methods; its members are reached through the
// properties.
PyMethodDef methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};

// The closure values 0, 1 and 2 are the indices into members, member_types and member_names.
PyGetSetDef properties[] = {
    {"render_state", get_member, set_member, "RenderState or None", reinterpret_cast<void*>(0)},
    {"program", get_member, set_member, "Program or None", reinterpret_cast<void*>(1)},
    {"vertex_array", get_member, set_member, "VertexArray or None", reinterpret_cast<void*>(2)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_draw_state =
    "DrawState(render_state, program, vertex_array)\n"
    "\n"
    "What one Context.draw needs, kept together.\n"
    "\n"
    "render_state: the RenderState in force for the draw. program: the shader Program it runs.\n"
    "vertex_array: the VertexArray it draws.";

// The constructor hook is installed before the class is readied, so every instance made after load
// runs it.
int init_classes(Module& m) {
  DrawStateClass::initialise = initialise;
  if (vorn::ready<DrawStateClass>(m, "vorn.opengl.draw_state.DrawState", "DrawState", sizeof(DrawStateObject),
                                  methods, properties, true, nullptr, doc_draw_state) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Looks up each member's class in its own module together with its expected object size; the first
// one that cannot be found fails the module load at that line.
int import_classes(Module& m) {
  member_types[0] = vorn::import_class("vorn.opengl.render_state", "RenderState",
                                       sizeof(vorn::opengl::RenderStateObject));
  if (!member_types[0]) return m.fail(__LINE__);
  member_types[1] = vorn::import_class("vorn.opengl.glsl.program", "Program",
                                       sizeof(vorn::opengl::glsl::ProgramObject));
  if (!member_types[1]) return m.fail(__LINE__);
  member_types[2] = vorn::import_class("vorn.opengl.vertex_array", "VertexArray",
                                       sizeof(vorn::opengl::VertexArrayObject));
  if (!member_types[2]) return m.fail(__LINE__);
  return 0;
}

// The empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_render_state, "render_state"),
    vorn::identifier(&str_program, "program"),
    vorn::identifier(&str_vertex_array, "vertex_array"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "draw_state",
                          "What one draw needs: a render state, a program and a vertex array.",
                          -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.draw_state",
    .source_path = "vorn\\opengl\\draw_state.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
    // The scene shaders' include, so any drawing module's programs can use it.
    .body = [](Module& m) { return vorn::opengl::register_scene_state_include() < 0 ? m.fail(__LINE__) : 0; },
};
Module module_state{module_definition};

}  // namespace

// Import entry point: load runs the steps named in module_definition, including the body that
// registers the scene include.
PyMODINIT_FUNC PyInit_draw_state() { return module_state.load(); }
