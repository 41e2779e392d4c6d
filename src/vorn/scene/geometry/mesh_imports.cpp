/*
 * Binds, at module load, the classes and the one function the mesh modules take from other
 * extension modules. import_classes hands the class_imports list to vorn::import_classes, whose
 * keep entries write type pointers and untyped table addresses. Only after the whole list succeeds
 * are those addresses cast into the typed tables. import_functions then fetches the double-single
 * split's address the same way. new_vector3 calls the stored vector3 class, so it needs
 * import_classes to have succeeded first.
 */
#include "vorn/scene/geometry/mesh_imports.hpp"

#include <iterator>

#include "vorn/opengl/load_catalogue.hpp"

namespace vorn::scene::geometry::imports {

ImportedClass<opengl::IntElementStoreTable> int_element_store;
ImportedClass<opengl::VertexDescriptionTable> vertex_description;
PyTypeObject* vertex_attribute = nullptr;
PyTypeObject* vertex_array = nullptr;
PyTypeObject* vector3 = nullptr;
const tensik::Vector3Table* vector3_table = nullptr;
tensik::ToDoubleSingle3 to_double_single3 = nullptr;

namespace {

namespace c = opengl::catalogue;

// Untyped slots that keep fills during the import; they are read only after the whole list has
// loaded.
const void* int_element_store_table;
const void* vertex_description_table;
const void* vector3_fetched_table;

// In load order. The classes this subsystem never uses are verified all the same, so a mismatch in
// any of them stops the load.
const ClassBinding class_imports[] = {
    c::element_store, c::int_element_store.keep(&int_element_store.type, &int_element_store_table),
    c::vertex_description.keep(&vertex_description.type, &vertex_description_table),
    c::vertex_attribute.keep(&vertex_attribute), c::vertex_array.keep(&vertex_array), c::vector2, c::quaternionf,
    c::matrix4f, c::vector3f, c::vector4f, c::vector4, c::quaternion, c::matrix4,
    c::vector3.keep(&vector3, &vector3_fetched_table), c::double_single, c::vector4ds, c::vector3ds, c::matrix4ds,
};

}  // namespace

int import_classes(Module& m) {
  if (vorn::import_classes(class_imports) < 0) return m.fail(__LINE__);
  // Reached only on success, so a failed import leaves the typed tables as they were.
  int_element_store.table = static_cast<const opengl::IntElementStoreTable*>(int_element_store_table);
  vertex_description.table = static_cast<const opengl::VertexDescriptionTable*>(vertex_description_table);
  vector3_table = static_cast<const tensik::Vector3Table*>(vector3_fetched_table);
  return 0;
}

int import_functions(Module& m) {
  void* address = nullptr;
  // The address stays local and reaches to_double_single3 only if the import succeeds.
  const FunctionBinding functions[] = {c::to_double_single3.keep(&address)};
  if (vorn::import_functions(functions) < 0) return m.fail(__LINE__);
  to_double_single3 = reinterpret_cast<tensik::ToDoubleSingle3>(address);
  return 0;
}

PyObject* new_vector3(double x, double y, double z) {
  Ref components[3] = {Ref::steal(PyFloat_FromDouble(x)), Ref::steal(PyFloat_FromDouble(y)),
                       Ref::steal(PyFloat_FromDouble(z))};
  // PyFloat_FromDouble leaves its exception set on failure, so returning null here passes that
  // error on.
  if (!components[0] || !components[1] || !components[2]) return nullptr;
  PyObject* arguments[] = {components[0].get(), components[1].get(), components[2].get()};
  // Calls the class object with three positional arguments and no keyword names; the call borrows
  // the argument array.
  return PyObject_Vectorcall(reinterpret_cast<PyObject*>(vector3), arguments, std::size(arguments), nullptr);
}

}  // namespace vorn::scene::geometry::imports
