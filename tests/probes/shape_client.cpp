// vorn_probes.shape_client: calls the shape renderables' draw natively through their table (overrides
// honoured), as a native render queue would, for any of the four classes.
#include <string>

#include "tensik/transform.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/renderable/clipped_ball.hpp"
#include "vorn/scene/renderable/frustum.hpp"
#include "vorn/scene/renderable/icosahedron.hpp"
#include "vorn/scene/renderable/sensor_volume.hpp"

namespace {

using vorn::ImportedClass;
using vorn::Module;
using namespace vorn::scene::renderable;

ImportedClass<FrustumTable> frustum;
ImportedClass<SensorVolumeTable> sensor_volume;
ImportedClass<IcosahedronTable> icosahedron;
ImportedClass<ClippedBallTable> clipped_ball;
PyTypeObject* transform;

// draw(shape, context, scene_state, transform, id): the typed draw with overrides honoured.
PyObject* draw(PyObject*, PyObject* args) {
  PyObject *shape, *context, *scene_state, *t;
  float id;
  if (!PyArg_ParseTuple(args, "OOOO!f", &shape, &context, &scene_state, transform, &t, &id)) return nullptr;
  PyTypeObject* const classes[] = {frustum.type, sensor_volume.type, icosahedron.type, clipped_ball.type};
  bool known = false;
  for (PyTypeObject* type : classes) known = known || PyObject_TypeCheck(shape, type);
  if (!known) {
    PyErr_SetString(PyExc_TypeError, "not a shape renderable");
    return nullptr;
  }
  auto* self = reinterpret_cast<ShapeRenderableObject*>(shape);
  return self->table->draw(self, context, scene_state, reinterpret_cast<tensik::TransformObject*>(t), id, 0);
}

PyMethodDef functions[] = {
    {"draw", draw, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "shape_client", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.shape_client",
    .source_path = "vorn_probes\\shape_client.cpp",
    .definition = &definition,
    .import_classes = [](Module& m) {
      const std::string prefix = "vorn.scene.renderable.";
      if (vorn::import_class_with_table(frustum, (prefix + "frustum").c_str(), "Frustum", sizeof(FrustumObject)) < 0 ||
          vorn::import_class_with_table(sensor_volume, (prefix + "sensor_volume").c_str(), "SensorVolume",
                                        sizeof(SensorVolumeObject)) < 0 ||
          vorn::import_class_with_table(icosahedron, (prefix + "icosahedron").c_str(), "Icosahedron",
                                        sizeof(IcosahedronObject)) < 0 ||
          vorn::import_class_with_table(clipped_ball, (prefix + "clipped_ball").c_str(), "ClippedBall",
                                        sizeof(ClippedBallObject)) < 0 ||
          !(transform = vorn::import_class("tensik.transform", "Transform", sizeof(tensik::TransformObject)))) {
        return m.fail(__LINE__);
      }
      return 0;
    },
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_shape_client() { return module_state.load(); }
