// Vectors and matrices of an imported tensik class made from double values (each rounded to the class's
// precision), for the modules that produce instances of another module's classes.
#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <type_traits>

#include "tensik/typed_class.hpp"

namespace tensik {

template <class Object, class Table, int N>
PyObject* new_vector(const vorn::ImportedClass<Table>& imported, const glm::vec<N, double>& v) {
  Object* self = allocate_instance<Object>(imported);
  if (!self) return nullptr;
  using Real = std::remove_reference_t<decltype(self->x)>;
  self->x = narrow<Real>(v[0]);
  self->y = narrow<Real>(v[1]);
  if constexpr (N > 2) self->z = narrow<Real>(v[2]);
  if constexpr (N > 3) self->w = narrow<Real>(v[3]);
  return reinterpret_cast<PyObject*>(self);
}

template <class Object, class Table>
PyObject* new_matrix(const vorn::ImportedClass<Table>& imported, const glm::dmat4& m) {
  Object* self = allocate_instance<Object>(imported);
  if (!self) return nullptr;
  using Real = std::remove_reference_t<decltype(self->m[0])>;
  for (int i = 0; i < 16; ++i) self->m[i] = narrow<Real>(glm::value_ptr(m)[i]);
  return reinterpret_cast<PyObject*>(self);
}

}  // namespace tensik
