// vorn_probes.shape_client: calls the shape renderables' draw natively through their table (overrides
// honoured), as a native render queue would, for any of the four classes; and the render queue's draw.
#include <string>

#include "tensik/transform.hpp"
#include "vorn/opengl/context.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/renderable/clipped_ball.hpp"
#include "vorn/scene/renderable/draw_ordering.hpp"
#include "vorn/scene/renderable/frustum.hpp"
#include "vorn/scene/renderable/icosahedron.hpp"
#include "vorn/scene/renderable/sensor_volume.hpp"

namespace {

using vorn::ImportedClass;
using vorn::Module;
using namespace vorn::scene::renderable;

// Each ImportedClass pairs a class's type with its operation table; the import step below fills
// all five, and the functions here read their `type` members for the checks.
ImportedClass<FrustumTable> frustum;
ImportedClass<SensorVolumeTable> sensor_volume;
ImportedClass<IcosahedronTable> icosahedron;
ImportedClass<ClippedBallTable> clipped_ball;
ImportedClass<vorn::scene::DrawOrderingTable> draw_ordering;
// These two are imported without a table and serve only as `O!` type checks in PyArg_ParseTuple.
PyTypeObject* context_type;
PyTypeObject* transform;

// draw(shape, context, scene_state, transform, id): the typed draw with overrides honoured.
PyObject* draw(PyObject*, PyObject* args) {
  PyObject *shape, *context, *scene_state, *t;
  float id;
  // Only `t` is type-checked here, against Transform, and subclasses pass; `shape`, `context` and
  // `scene_state` are taken as plain objects, and `id` is converted to a C float.
  if (!PyArg_ParseTuple(args, "OOOO!f", &shape, &context, &scene_state, transform, &t, &id)) return nullptr;
  PyTypeObject* const classes[] = {frustum.type, sensor_volume.type, icosahedron.type, clipped_ball.type};
  bool known = false;
  // `known` becomes true if `shape` is an instance of any of the four classes or of a subclass;
  // once it is true, the `||` skips the remaining checks.
  for (PyTypeObject* type : classes) known = known || PyObject_TypeCheck(shape, type);
  if (!known) {
    PyErr_SetString(PyExc_TypeError, "not a shape renderable");
    return nullptr;
  }
  // The call goes through the object's own table, so a subclass reaches its own entry; the
  // trailing 0 keeps Python overrides in effect.
  auto* self = reinterpret_cast<ShapeRenderableObject*>(shape);
  return self->table->draw(self, context, scene_state, reinterpret_cast<tensik::TransformObject*>(t), id, 0);
}

// draw_queue_in(holder, context): the typed draw of the DrawOrdering at holder[0], with no reference of the
// caller's own to it, as a native owner that keeps the queue in a container would call it.
PyObject* draw_queue_in(PyObject*, PyObject* args) {
  PyObject *holder, *context;
  if (!PyArg_ParseTuple(args, "O!O!", &PyList_Type, &holder, context_type, &context)) return nullptr;
  // PyList_GET_ITEM borrows the item, so nothing here holds a reference to the queue during the
  // call; an empty list yields nullptr instead of an out-of-range read.
  PyObject* queue = PyList_Size(holder) > 0 ? PyList_GET_ITEM(holder, 0) : nullptr;
  // An item of the wrong type fails with the error that check_argument_type sets; only an empty
  // holder reaches the branch with no error set, and it gets IndexError instead.
  if (!queue || vorn::check_argument_type(queue, draw_ordering.type, "queue", false) < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "the holder is empty");
    return nullptr;
  }
  auto* self = reinterpret_cast<vorn::scene::DrawOrderingObject*>(queue);
  // `context` already passed the `O!` check against Context, so the cast matches the object it
  // names.
  self->table->draw(self, reinterpret_cast<vorn::opengl::ContextObject*>(context), 0);
  Py_RETURN_NONE;
}

PyMethodDef functions[] = {
    {"draw", draw, METH_VARARGS, nullptr},
    {"draw_queue_in", draw_queue_in, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 means the module keeps no per-module state; everything lives in the globals above.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "shape_client", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.shape_client",
    .source_path = "vorn_probes\\shape_client.cpp",
    .definition = &definition,
    .import_classes = [](Module& m) {
      // Each class is looked up by name in its own module under this prefix, and its object size
      // must match the size given; the `||` chain stops at the first failure.
      const std::string prefix = "vorn.scene.renderable.";
      if (vorn::import_class_with_table(frustum, (prefix + "frustum").c_str(), "Frustum", sizeof(FrustumObject)) < 0 ||
          vorn::import_class_with_table(sensor_volume, (prefix + "sensor_volume").c_str(), "SensorVolume",
                                        sizeof(SensorVolumeObject)) < 0 ||
          vorn::import_class_with_table(icosahedron, (prefix + "icosahedron").c_str(), "Icosahedron",
                                        sizeof(IcosahedronObject)) < 0 ||
          vorn::import_class_with_table(clipped_ball, (prefix + "clipped_ball").c_str(), "ClippedBall",
                                        sizeof(ClippedBallObject)) < 0 ||
          vorn::import_class_with_table(draw_ordering, (prefix + "draw_ordering").c_str(), "DrawOrdering",
                                        sizeof(vorn::scene::DrawOrderingObject)) < 0 ||
          !(context_type = vorn::import_class("vorn.opengl.context", "Context",
                                              sizeof(vorn::opengl::ContextObject))) ||
          !(transform = vorn::import_class("tensik.transform", "Transform", sizeof(tensik::TransformObject)))) {
        // The current source position goes to m.fail with the failure.
        return m.fail(__LINE__);
      }
      return 0;
    },
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_shape_client() { return module_state.load(); }
