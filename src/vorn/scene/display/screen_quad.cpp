/*
 * Builds and drives the one-point screen quad for a module that passes in the classes it bound and
 * its own member slots. build_screen_quad makes, in dependency order, the program, a position
 * buffer holding one origin, that buffer's description, a vertex array over the description, a
 * render state with opaque-copy blending, and finally a draw state that ties the render state,
 * program and vertex array together. Each object goes into its slot as soon as it exists. At draw
 * time, set_uniform writes a uniform through program.uniforms, quad_position_count gives the draw
 * count, and unbind_quad releases the vertex array. Every helper type-checks the member it reads
 * before casting, so a slot that no longer holds the expected class yields TypeError.
 */
#include "vorn/scene/display/screen_quad.hpp"

#include <GL/glew.h>

#include <climits>

#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/render_state.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::scene::display {

// Interned by each module that compiles this in, through its own string table, before set_uniform
// can run.
PyObject* str_uniforms;
PyObject* str_value;

namespace {

// Type objects are callable, so the helpers build instances by calling the bound class.
PyObject* as_object(PyTypeObject* type) { return reinterpret_cast<PyObject*>(type); }

// `object` when it is an instance of `type`, else null with TypeError.
template <class T>
T* checked(PyObject* object, PyTypeObject* type) {
  // PyObject_TypeCheck also accepts subclasses of type.
  if (PyObject_TypeCheck(object, type)) return reinterpret_cast<T*>(object);
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(object)->tp_name, type->tp_name);
  return nullptr;
}

// Stores a new reference in a member slot; -1 when the call that made it failed.
int store(PyObject*& slot, PyObject* made) {
  if (!made) return -1;
  // Py_SETREF stores the new reference and then releases the old one, so a slot that held None, or
  // an earlier object, does not leak.
  Py_SETREF(slot, made);
  return 0;
}

int add_position(const ScreenQuadClasses& classes, PyObject* buffer_object, PyObject* origin_arguments) {
  auto* buffer = checked<opengl::PosVertexBufferObject>(buffer_object, classes.pos_vertex_buffer);
  if (!buffer) return -1;
  // Holds the buffer for the calls below, independent of the member slot.
  Ref keep = Ref::borrow(buffer_object);
  // For frame_blit, (0.0, 0.0, 0.0) becomes Vector3f(0, 0, 0), the quad's only position.
  Ref origin = Ref::steal(PyObject_Call(as_object(classes.vector3f), origin_arguments, nullptr));
  // The position is appended before buffer_data so that the upload includes it.
  if (!origin || !Ref::steal(opengl::table_of(buffer)->add(buffer, origin.get(), 0))) return -1;
  return Ref::steal(opengl::table_of(buffer)->buffer_data(buffer, 0)) ? 0 : -1;
}

// Location 0: three 32-bit floats at byte 0 of the buffer's records.
int describe_position(const ScreenQuadClasses& classes, PyObject* description_object, PyObject* buffer) {
  auto* description = checked<opengl::VertexDescriptionObject>(description_object, classes.vertex_description);
  if (!description) return -1;
  Ref keep = Ref::borrow(description_object);
  // GL_FLOAT is passed through the unsigned "I" code because it is an enum value, not a Python
  // int.
  Ref attribute = Ref::steal(PyObject_CallFunction(as_object(classes.vertex_attribute), "OiiIOi", buffer, 0, 3,
                                                   unsigned{GL_FLOAT}, Py_False, 0));
  return attribute && Ref::steal(description->table->add_attribute(description, attribute.get(), 0)) ? 0 : -1;
}

// The source colour replaces the target's and the target keeps its alpha; a window's quad also keeps the
// far end of the depth range at 1.0.
int configure(const ScreenQuadClasses& classes, PyObject* render_state_object, bool far_depth) {
  auto* render_state = checked<opengl::RenderStateObject>(render_state_object, classes.render_state);
  // When render_state fails its check, blending is not read, and the -1 below carries checked's
  // TypeError.
  auto* blending = render_state ? checked<opengl::BlendingObject>(render_state->blending, classes.blending) : nullptr;
  if (!blending) return -1;
  opengl::set_opaque_copy(blending);
  // frame_blit passes false and returns here, leaving the depth range unchanged.
  if (!far_depth) return 0;
  auto* depth_range = checked<opengl::DepthRangeObject>(render_state->depth_range, classes.depth_range);
  if (!depth_range) return -1;
  // Written directly into the depth range object's field.
  depth_range->far_value = 1.0f;
  return 0;
}

}  // namespace

int build_screen_quad(const ScreenQuadClasses& classes, PyObject* program_arguments, PyObject* origin_arguments,
                      const ScreenQuadMembers& members, bool far_depth) {
  // Each step needs the one before it: add_position fills the stored buffer, describe_position
  // refers to it, and the vertex array is built over the stored description. Evaluation stops at
  // the first failure, and slots already filled keep their objects.
  if (store(members.program, PyObject_Call(as_object(classes.program), program_arguments, nullptr)) < 0 ||
      store(members.vertex_buffer, PyObject_CallNoArgs(as_object(classes.pos_vertex_buffer))) < 0 ||
      add_position(classes, members.vertex_buffer, origin_arguments) < 0 ||
      store(members.vertex_description, PyObject_CallNoArgs(as_object(classes.vertex_description))) < 0 ||
      describe_position(classes, members.vertex_description, members.vertex_buffer) < 0 ||
      store(members.vertex_array, PyObject_CallFunctionObjArgs(as_object(classes.vertex_array),
                                                               members.vertex_description, Py_None, nullptr)) < 0) {
    return -1;
  }
  // Held locally until configure succeeds, so the member never receives a render state without its
  // blending set.
  Ref render_state = Ref::steal(PyObject_CallNoArgs(as_object(classes.render_state)));
  if (!render_state || configure(classes, render_state.get(), far_depth) < 0) return -1;
  // release hands the reference to the slot, and Py_SETREF drops the slot's previous value.
  Py_SETREF(members.render_state, render_state.release());
  // Made last because it takes the finished render state, program and vertex array.
  return store(members.draw_state, PyObject_CallFunctionObjArgs(as_object(classes.draw_state), members.render_state,
                                                                members.program, members.vertex_array, nullptr));
}

int set_uniform(PyObject* program, PyObject* name, PyObject* value) {
  Ref held = Ref::borrow(program);
  // Looked up again on every call rather than cached.
  Ref uniforms = Ref::steal(PyObject_GetAttr(held.get(), str_uniforms));
  Ref uniform = Ref::steal(uniforms ? PyObject_GetItem(uniforms.get(), name) : nullptr);
  // The uniform's value attribute is set; PyObject_SetAttr returns 0 or -1.
  return uniform ? PyObject_SetAttr(uniform.get(), str_value, value) : -1;
}

int quad_position_count(const ScreenQuadClasses& classes, PyObject* vertex_buffer) {
  auto* buffer = checked<opengl::PosVertexBufferObject>(vertex_buffer, classes.pos_vertex_buffer);
  if (!buffer) return -1;
  const std::size_t count = buffer->vertices.size();
  // Clamped so the size fits in a GL draw count. For the frame blit's buffer, size 1 gives a count
  // of 1.
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

int unbind_quad(const ScreenQuadClasses& classes, PyObject* vertex_array) {
  auto* array = checked<opengl::VertexArrayObject>(vertex_array, classes.vertex_array);
  if (!array) return -1;
  Ref keep = Ref::borrow(vertex_array);
  // The returned object is released at once; only whether it is non-null decides success.
  return Ref::steal(array->table->unbind(array, 0)) ? 0 : -1;
}

}  // namespace vorn::scene::display
