/*
 * Binds the Python classes and the one native function that the geometry code needs from the
 * OpenGL and tensik modules, and publishes them as globals. import_classes walks class_imports in
 * order: each kept type goes into its global and each fetched table goes into an untyped holder,
 * and the holders are then cast to their typed tables. import_functions fetches to_double_single3
 * and checks it against its signature text. These globals are written only by the two import
 * steps, so both must succeed before new_vector3 or any table is used.
 */
#include "vorn/scene/geometry/mesh_imports.hpp"

#include <iterator>

#include "tensik/matrix.hpp"
#include "tensik/quaternion.hpp"
#include "tensik/vector.hpp"
#include "vorn/runtime/names.hpp"

namespace vorn::scene::geometry::imports {

// The type and the typed table are both filled by import_classes. The table holds a value only
// after that call returns 0.
ImportedClass<opengl::IntElementStoreTable> int_element_store;
ImportedClass<opengl::VertexDescriptionTable> vertex_description;
PyTypeObject* vertex_attribute = nullptr;
PyTypeObject* vertex_array = nullptr;
// Set by import_classes. new_vector3 calls this type as a constructor, so it must not run before
// that.
PyTypeObject* vector3 = nullptr;
const tensik::Vector3Table* vector3_table = nullptr;
// Written only when import_functions succeeds.
tensik::ToDoubleSingle3 to_double_single3 = nullptr;

namespace {

// Untyped slots that the class import writes through. import_classes casts each one into its typed
// global after every binding has succeeded.
const void* int_element_store_table;
const void* vertex_description_table;
const void* vector3_fetched_table;

// In load order. The classes this subsystem never uses are verified all the same, so a mismatch in
// any of them stops the load.
const ClassBinding class_imports[] = {
    {"vorn.opengl.buffers.element_store", "ElementStore", sizeof(opengl::ElementStoreObject), true, nullptr, nullptr},
    {"vorn.opengl.buffers.element_store", "IntElementStore", sizeof(opengl::IntElementStoreObject), true,
     &int_element_store.type, &int_element_store_table},
    {"vorn.opengl.vertex_array", "VertexDescription", sizeof(opengl::VertexDescriptionObject), true,
     &vertex_description.type, &vertex_description_table},
    {"vorn.opengl.vertex_array", "VertexAttribute", sizeof(opengl::VertexAttributeObject), true, &vertex_attribute,
     nullptr},
    {"vorn.opengl.vertex_array", "VertexArray", sizeof(opengl::VertexArrayObject), true, &vertex_array, nullptr},
    {"tensik.vector", "Vector2", sizeof(tensik::Vector2Object), true, nullptr, nullptr},
    {"tensik.quaternion", "Quaternionf", sizeof(tensik::QuaternionfObject), true, nullptr, nullptr},
    {"tensik.matrix", "Matrix4f", sizeof(tensik::Matrix4fObject), true, nullptr, nullptr},
    {"tensik.vector", "Vector3f", sizeof(tensik::Vector3fObject), true, nullptr, nullptr},
    {"tensik.vector", "Vector4f", sizeof(tensik::Vector4fObject), true, nullptr, nullptr},
    {"tensik.vector", "Vector4", sizeof(tensik::Vector4Object), true, nullptr, nullptr},
    {"tensik.quaternion", "Quaternion", sizeof(tensik::QuaternionObject), true, nullptr, nullptr},
    {"tensik.matrix", "Matrix4", sizeof(tensik::Matrix4Object), true, nullptr, nullptr},
    {"tensik.vector", "Vector3", sizeof(tensik::Vector3Object), true, &vector3, &vector3_fetched_table},
    {"tensik.double_single", "DoubleSingle", sizeof(tensik::DoubleSingleObject), true, nullptr, nullptr},
    {"tensik.double_single", "Vector4ds", sizeof(tensik::Vector4dsObject), false, nullptr, nullptr},
    {"tensik.double_single", "Vector3ds", sizeof(tensik::Vector3dsObject), false, nullptr, nullptr},
    {"tensik.double_single", "Matrix4ds", sizeof(tensik::Matrix4dsObject), false, nullptr, nullptr},
};

}  // namespace

int import_classes(Module& m) {
  // A failure anywhere in class_imports returns before any typed table is assigned.
  if (vorn::import_classes(class_imports) < 0) return m.fail(__LINE__);
  int_element_store.table = static_cast<const opengl::IntElementStoreTable*>(int_element_store_table);
  vertex_description.table = static_cast<const opengl::VertexDescriptionTable*>(vertex_description_table);
  vector3_table = static_cast<const tensik::Vector3Table*>(vector3_fetched_table);
  return 0;
}

int import_functions(Module& m) {
  void* address = nullptr;
  // The signature text goes with the name, so a function whose signature differs fails here
  // instead of being called later.
  if (import_function("tensik.double_single", "to_double_single3", &address, signatures::to_double_single3) < 0) {
    return m.fail(__LINE__);
  }
  to_double_single3 = reinterpret_cast<tensik::ToDoubleSingle3>(address);
  return 0;
}

// Calls the Vector3 class with three Python floats. Returns a new reference, or null with an
// exception pending.
PyObject* new_vector3(double x, double y, double z) {
  Ref components[3] = {Ref::steal(PyFloat_FromDouble(x)), Ref::steal(PyFloat_FromDouble(y)),
                       Ref::steal(PyFloat_FromDouble(z))};
  // A failed float conversion leaves its exception set. The constructor call is skipped so that
  // this exception reaches the caller.
  if (!components[0] || !components[1] || !components[2]) return nullptr;
  PyObject* arguments[] = {components[0].get(), components[1].get(), components[2].get()};
  // Three positional arguments and no keywords. For example, new_vector3(1, 2, 3) calls
  // Vector3(1.0, 2.0, 3.0).
  return PyObject_Vectorcall(reinterpret_cast<PyObject*>(vector3), arguments, std::size(arguments), nullptr);
}

}  // namespace vorn::scene::geometry::imports
