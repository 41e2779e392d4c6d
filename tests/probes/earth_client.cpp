// vorn_probes.earth_client: calls the Earth group natively through the classes' tables (overrides honoured),
// as the earth module calls the scattering block and a native render loop would call the renderables, and
// reads their members directly.
#include <iterator>

#include "tensik/transform.hpp"
#include "tensik/vector.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/renderable/analytic_globe.hpp"
#include "vorn/scene/renderable/earth.hpp"
#include "vorn/scene/renderable/sky_scattering.hpp"

namespace {

using vorn::ImportedClass;
using vorn::Module;
using namespace vorn::scene::renderable;

// These four are filled by import_classes, and every function below checks arguments against their
// types before casting.
ImportedClass<SkyScatteringUniformBufferTable> block_class;
ImportedClass<SkyScatteringTable> shell_class;
ImportedClass<EarthTable> earth_class;
ImportedClass<AnalyticGlobeTable> globe_class;
// Assigned inside the import_classes condition.
PyTypeObject* transform_class;

template <class T>
T* as(PyObject* object) {
  // None becomes a null pointer; any other object is cast without a type check.
  return object == Py_None ? nullptr : reinterpret_cast<T*>(object);
}

// update(block, sun_dir, camera_eye_position): None goes through as a null pointer.
PyObject* update(PyObject*, PyObject* args) {
  PyObject *block, *sun, *camera;
  // O! type-checks only the block. Sun and camera pass through as<> unchecked.
  if (!PyArg_ParseTuple(args, "O!OO", block_class.type, &block, &sun, &camera)) return nullptr;
  auto* self = reinterpret_cast<SkyScatteringUniformBufferObject*>(block);
  // The trailing 0 keeps the override check on, so a Python subclass's update runs instead.
  return self->table->update(self, as<tensik::Vector3fObject>(sun), as<tensik::Vector3fObject>(camera), 0);
}

// draw(renderable, context, scene_state, transform, id) for a SkyScattering or an Earth.
PyObject* draw(PyObject*, PyObject* args) {
  PyObject *renderable, *context, *scene_state, *transform;
  float id;
  // id is parsed with "f", so it arrives as a C float.
  if (!PyArg_ParseTuple(args, "OOOOf", &renderable, &context, &scene_state, &transform, &id)) return nullptr;
  auto* placed = as<tensik::TransformObject>(transform);
  // PyObject_TypeCheck also accepts subclasses, so a subclass instance is called through its own
  // table, which may hold overrides.
  if (PyObject_TypeCheck(renderable, shell_class.type)) {
    auto* self = reinterpret_cast<SkyScatteringObject*>(renderable);
    return self->table->draw(self, context, scene_state, placed, id, 0);
  }
  if (PyObject_TypeCheck(renderable, earth_class.type)) {
    auto* self = reinterpret_cast<EarthObject*>(renderable);
    return self->table->draw(self, context, scene_state, placed, id, 0);
  }
  // Reached only when the object is neither type.
  PyErr_SetString(PyExc_TypeError, "not a SkyScattering or Earth");
  return nullptr;
}

// globe(globe, slot, *arguments): slot 0 _build_mesh_data, 1 _set_uniform_constants, 2 _set_uniform_variable,
// 3 draw.
PyObject* globe(PyObject*, PyObject* args) {
  // With fewer than two arguments, object stays null and the TypeError below is raised.
  PyObject* object = PyTuple_Size(args) >= 2 ? PyTuple_GetItem(args, 0) : nullptr;
  if (!object || !PyObject_TypeCheck(object, globe_class.type)) {
    PyErr_SetString(PyExc_TypeError, "globe(globe, slot, ...)");
    return nullptr;
  }
  auto* self = reinterpret_cast<AnalyticGlobeObject*>(object);
  const long slot = PyLong_AsLong(PyTuple_GetItem(args, 1));
  // Missing trailing arguments read as None. For example, globe(g, 2, x) calls
  // set_uniform_variable(self, x, None).
  auto argument = [&](Py_ssize_t i) { return PyTuple_Size(args) > i + 2 ? PyTuple_GetItem(args, i + 2) : Py_None; };
  switch (slot) {
    case 0: return self->table->build_mesh_data(self, 0);
    case 1: return self->table->set_uniform_constants(self, argument(0), 0);
    case 2: return self->table->set_uniform_variable(self, argument(0), argument(1), 0);
    case 3: return self->table->draw(self, argument(0), argument(1), 0);
    default: break;
  }
  // Sets ValueError only when nothing is pending, so an error from PyLong_AsLong is not masked.
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "no such slot");
  return nullptr;
}

// The object members of a SkyScatteringUniformBuffer, SkyScattering, Earth or AnalyticGlobe, in order.
PyObject* members(PyObject*, PyObject* object) {
  // Packs one tuple entry per member pointer, in the order given. PyTuple_Pack takes its own
  // references to each object.
  auto pack = [](auto* self, auto... member) { return PyTuple_Pack(sizeof...(member), (self->*member)...); };
  if (PyObject_TypeCheck(object, block_class.type)) {
    return pack(reinterpret_cast<SkyScatteringUniformBufferObject*>(object),
                &SkyScatteringUniformBufferObject::uniform_buffer);
  }
  if (PyObject_TypeCheck(object, shell_class.type)) {
    using O = SkyScatteringObject;
    // SkyScattering members come out in this order: render state, outer and inner draw states,
    // uniform buffer, outer and inner programs, geometry, sun direction.
    return pack(reinterpret_cast<O*>(object), &O::render_state, &O::outer_draw_state, &O::inner_draw_state,
                &O::uniform_buffer, &O::outer_program, &O::inner_program, &O::geometry, &O::sun_direction);
  }
  if (PyObject_TypeCheck(object, earth_class.type)) {
    using O = EarthObject;
    // Earth lists its inner draw state and program before the outer ones, unlike SkyScattering.
    return pack(reinterpret_cast<O*>(object), &O::render_state, &O::inner_draw_state, &O::outer_draw_state,
                &O::inner_program, &O::outer_program, &O::day_texture, &O::night_texture, &O::day_sampler,
                &O::night_sampler, &O::geometry, &O::uniform_buffer, &O::sun_direction);
  }
  if (PyObject_TypeCheck(object, globe_class.type)) {
    using O = AnalyticGlobeObject;
    return pack(reinterpret_cast<O*>(object), &O::outer_program, &O::inner_program, &O::vertex_buffer,
                &O::elementstore, &O::day_texture, &O::night_texture, &O::render_state, &O::vertex_array,
                &O::draw_state, &O::vertex_description);
  }
  PyErr_SetString(PyExc_TypeError, "not an Earth-group object");
  return nullptr;
}

// The CPU copy of a block object's 80 bytes.
PyObject* block_bytes(PyObject*, PyObject* object) {
  if (!PyObject_TypeCheck(object, block_class.type)) {
    PyErr_SetString(PyExc_TypeError, "not a SkyScatteringUniformBuffer");
    return nullptr;
  }
  // Reads the native block struct held in the object.
  const auto& block = reinterpret_cast<SkyScatteringUniformBufferObject*>(object)->block;
  // Copies the struct's raw bytes, sizeof block of them, into a new bytes object.
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(&block), sizeof block);
}

PyMethodDef functions[] = {
    {"update", update, METH_VARARGS, nullptr},
    {"draw", draw, METH_VARARGS, nullptr},
    {"globe", globe, METH_VARARGS, nullptr},
    {"members", members, METH_O, nullptr},
    {"block_bytes", block_bytes, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "earth_client", nullptr, -1, functions};

// This definition has no body, so loading only binds the classes.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.earth_client",
    .source_path = "vorn_probes\\earth_client.cpp",
    .definition = &definition,
    .import_classes = [](Module& m) {
      const char* scattering = "vorn.scene.renderable.sky_scattering";
      // The chain stops at the first failing binding; any classes after it stay unbound.
      if (vorn::import_class_with_table(block_class, scattering, "SkyScatteringUniformBuffer",
                                        sizeof(SkyScatteringUniformBufferObject)) < 0 ||
          vorn::import_class_with_table(shell_class, scattering, "SkyScattering", sizeof(SkyScatteringObject)) < 0 ||
          vorn::import_class_with_table(earth_class, "vorn.scene.renderable.earth", "Earth", sizeof(EarthObject)) < 0 ||
          vorn::import_class_with_table(globe_class, "vorn.scene.renderable.analytic_globe", "AnalyticGlobe",
                                        sizeof(AnalyticGlobeObject)) < 0 ||
          !(transform_class = vorn::import_class("tensik.transform", "Transform", sizeof(tensik::TransformObject)))) {
        // __LINE__ makes the failure report point at this line.
        return m.fail(__LINE__);
      }
      return 0;
    },
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_earth_client() { return module_state.load(); }
