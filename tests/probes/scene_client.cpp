// vorn_probes.scene_client: calls the drawing platform natively, as the window, pane-stack and frame-blit
// modules do: Context and SceneState through their table slots (overrides honoured), members read directly.
#include <cstdint>

#include "tensik/rectangle.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/opengl/scene_state.hpp"
#include "vorn/runtime/classes.hpp"

namespace {

using vorn::ImportedClass;
using vorn::Module;
using namespace vorn::opengl;

ImportedClass<ContextTable> context;
ImportedClass<SceneStateTable> scene_state;
PyTypeObject* render_state;
PyTypeObject* blending;
PyTypeObject* depth_range;
PyTypeObject* rectanglef;

ContextObject* as_context(PyObject* object) {
  if (vorn::check_argument_type(object, context.type, "context", false) < 0) return nullptr;
  return reinterpret_cast<ContextObject*>(object);
}

PyObject* begin_scene(PyObject*, PyObject* args) {
  PyObject *c, *s;
  if (!PyArg_ParseTuple(args, "OO", &c, &s)) return nullptr;
  ContextObject* self = as_context(c);
  if (!self) return nullptr;
  self->table->begin_scene(self, s, 0);
  Py_RETURN_NONE;
}

PyObject* end_scene(PyObject*, PyObject* c) {
  ContextObject* self = as_context(c);
  if (!self) return nullptr;
  self->table->end_scene(self, 0);
  Py_RETURN_NONE;
}

PyObject* draw(PyObject*, PyObject* args) {
  PyObject *c, *d;
  unsigned primitive;
  int count;
  if (!PyArg_ParseTuple(args, "OIiO", &c, &primitive, &count, &d)) return nullptr;
  ContextObject* self = as_context(c);
  if (!self) return nullptr;
  self->table->draw(self, primitive, count, d, 0);
  Py_RETURN_NONE;
}

// A frame held open by the caller: frames inside it neither save nor restore the application's state.
// Gives the frame's number (0: the caller's frame joined one already open), which end_frame closes.
PyObject* begin_frame(PyObject*, PyObject* c) {
  ContextObject* self = as_context(c);
  if (!self) return nullptr;
  return PyLong_FromUnsignedLongLong(self->table->begin_frame(self));
}

PyObject* end_frame(PyObject*, PyObject* args) {
  PyObject* c;
  unsigned long long frame;
  if (!PyArg_ParseTuple(args, "OK", &c, &frame)) return nullptr;
  ContextObject* self = as_context(c);
  if (!self) return nullptr;
  self->table->end_frame(self, frame);
  Py_RETURN_NONE;
}

// The context's first member, read directly.
PyObject* texture_units(PyObject*, PyObject* c) {
  ContextObject* self = as_context(c);
  return self ? Py_NewRef(self->texture_units) : nullptr;
}

PyObject* resize(PyObject*, PyObject* args) {
  PyObject *s, *r;
  if (!PyArg_ParseTuple(args, "O!O!", scene_state.type, &s, rectanglef, &r)) return nullptr;
  auto* self = reinterpret_cast<SceneStateObject*>(s);
  return self->table->resize(self, reinterpret_cast<tensik::RectanglefObject*>(r), 0);
}

// The window's construction of its quad render state: the blending component (8th member) settings 2 to 6
// become 1, 1, 0, 0, 1 and the depth range (6th member) setting 2 becomes 1, written by name.
PyObject* configure_window_render_state(PyObject*, PyObject* r) {
  if (vorn::check_argument_type(r, render_state, "render_state", false) < 0) return nullptr;
  auto* state = reinterpret_cast<RenderStateObject*>(r);
  set_opaque_copy(reinterpret_cast<BlendingObject*>(state->blending));
  reinterpret_cast<DepthRangeObject*>(state->depth_range)->far_value = 1.0f;
  Py_RETURN_NONE;
}

PyMethodDef functions[] = {
    {"begin_scene", begin_scene, METH_VARARGS, nullptr},
    {"end_scene", end_scene, METH_O, nullptr},
    {"draw", draw, METH_VARARGS, nullptr},
    {"begin_frame", begin_frame, METH_O, nullptr},
    {"end_frame", end_frame, METH_VARARGS, nullptr},
    {"texture_units", texture_units, METH_O, nullptr},
    {"resize", resize, METH_VARARGS, nullptr},
    {"configure_window_render_state", configure_window_render_state, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "scene_client", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.scene_client",
    .source_path = "vorn_probes\\scene_client.cpp",
    .definition = &definition,
    .import_classes = [](Module& m) {
      if (vorn::import_class_with_table(context, "vorn.opengl.context", "Context", sizeof(ContextObject)) < 0 ||
          vorn::import_class_with_table(scene_state, "vorn.opengl.scene_state", "SceneState",
                                        sizeof(SceneStateObject)) < 0 ||
          !(render_state = vorn::import_class("vorn.opengl.render_state", "RenderState", sizeof(RenderStateObject))) ||
          !(blending = vorn::import_class("vorn.opengl.render_state", "Blending", sizeof(BlendingObject))) ||
          !(depth_range = vorn::import_class("vorn.opengl.render_state", "DepthRange", sizeof(DepthRangeObject))) ||
          !(rectanglef = vorn::import_class("tensik.rectangle", "Rectanglef", sizeof(tensik::RectanglefObject)))) {
        return m.fail(__LINE__);
      }
      return 0;
    },
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_scene_client() { return module_state.load(); }
