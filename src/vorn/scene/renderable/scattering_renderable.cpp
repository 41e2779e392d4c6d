/*
 * Shared steps for the scattering renderables that draw a ClippedBallGeometry. They check the
 * members, refresh the sky-scattering block from the sun direction and camera eye, and pick the
 * outer or inner program and draw state by whether the eye lies beyond atmosphere_radius. They
 * then bind the scene-state and sky blocks, set the split world matrix and id uniforms, and draw
 * the geometry's indexed triangles. imports holds the classes and tables these steps test against
 * and call, and create_strings must run first.
 */
#include "vorn/scene/renderable/scattering_renderable.hpp"

#include "vorn/runtime/classes.hpp"
#include "vorn/scene/geometry/clipped_ball_geometry.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"

namespace vorn::scene::renderable::scattering {

// Filled while the module loads; the type checks and table calls below read it.
Imports imports;

namespace {

PyObject* str_camera;
PyObject* str_eye;
PyObject* str_to_float;
PyObject* str_magnitude;
PyObject* str_uniform_buffer;
PyObject* str_scene_state_block;
PyObject* str_sky_scattering_block;
PyObject* str_u_world_hi;
PyObject* str_u_world_lo;
PyObject* str_u_id;
// Made once by create_strings, so each draw compares against it without allocating a new float.
PyObject* atmosphere_radius_value;  // the host float compared with the camera's distance

const ModuleStringRecord strings[] = {
    identifier(&str_camera, "camera"),
    identifier(&str_eye, "eye"),
    identifier(&str_to_float, "to_float"),
    identifier(&str_magnitude, "magnitude"),
    identifier(&str_uniform_buffer, "uniform_buffer"),
    identifier(&str_scene_state_block, "SceneStateBlock"),
    identifier(&str_sky_scattering_block, "SkyScatteringBlock"),
    identifier(&str_u_world_hi, "u_world_hi"),
    identifier(&str_u_world_lo, "u_world_lo"),
    identifier(&str_u_id, "u_id"),
    {},
};

using geometry::ClippedBallGeometryObject;

ClippedBallGeometryObject* as_geometry(PyObject* object) {
  return reinterpret_cast<ClippedBallGeometryObject*>(object);
}

// `scene_state.camera.eye`, both looked up now. New reference or null.
PyObject* camera_eye(PyObject* scene_state) {
  Ref camera = Ref::steal(PyObject_GetAttr(scene_state, str_camera));
  return camera ? PyObject_GetAttr(camera.get(), str_eye) : nullptr;
}

}  // namespace

int create_strings() {
  if (create_module_strings(strings) < 0) return -1;
  // calls::create_strings runs last, so the shared names exist as well before any draw.
  atmosphere_radius_value = PyFloat_FromDouble(atmosphere_radius);
  return atmosphere_radius_value ? calls::create_strings() : -1;
}

// A wrong sun raises TypeError. A block or geometry of the wrong type raises RuntimeError that
// names the missing member: the geometry when the block passes, otherwise the scattering block.
int check_drawable(const char* class_name, PyObject* sun_direction, PyObject* block, PyObject* geometry) {
  if (!PyObject_TypeCheck(sun_direction, imports.vector3f)) {
    PyErr_Format(PyExc_TypeError, "%s.draw needs sun_direction to be a Vector3f, not %.200s", class_name,
                 Py_TYPE(sun_direction)->tp_name);
    return -1;
  }
  if (!PyObject_TypeCheck(block, imports.block) || !PyObject_TypeCheck(geometry, imports.geometry)) {
    PyErr_Format(PyExc_RuntimeError, "%s has no %s (its members were cleared)", class_name,
                 PyObject_TypeCheck(block, imports.block) ? "geometry" : "scattering block");
    return -1;
  }
  return 0;
}

// The sun is normalised before the eye is read. An eye whose to_float gives None is passed to
// update as a null camera position.
int refresh_block(PyObject* sun_direction, PyObject* scene_state, PyObject* block) {
  Ref held_sun = Ref::borrow(sun_direction);
  auto* sun = reinterpret_cast<tensik::Vector3fObject*>(sun_direction);
  Ref unit = Ref::steal(sun->table->normalize(sun, 0));
  Ref eye = Ref::steal(unit ? camera_eye(scene_state) : nullptr);
  Ref position = Ref::steal(eye ? calls::call_method(eye.get(), str_to_float) : nullptr);
  if (!position) return -1;
  if (position.get() != Py_None && !PyObject_TypeCheck(position.get(), imports.vector3f)) {
    return calls::cannot_convert(position.get(), imports.vector3f);
  }
  Ref held_block = Ref::borrow(block);
  auto* target = reinterpret_cast<SkyScatteringUniformBufferObject*>(block);
  auto* camera_position =
      position.get() == Py_None ? nullptr : reinterpret_cast<tensik::Vector3fObject*>(position.get());
  Ref result = Ref::steal(
      target->table->update(target, reinterpret_cast<tensik::Vector3fObject*>(unit.get()), camera_position, 0));
  return result ? 0 : -1;
}

// to_matrix4ds yields the hi/lo pair that set_world sends as two uniforms; a null result passes
// through.
PyObject* world_pair(tensik::TransformObject* transform) {
  Ref world = Ref::borrow(transform->world_matrix);
  Ref pair = Ref::steal(imports.to_matrix4ds(reinterpret_cast<tensik::Matrix4Object*>(world.get()), 0));
  if (pair && !PyObject_TypeCheck(pair.get(), imports.matrix4ds)) {
    calls::cannot_convert(pair.get(), imports.matrix4ds);
    return nullptr;
  }
  return pair.release();
}

int camera_outside(PyObject* scene_state, bool& outside) {
  Ref eye = Ref::steal(camera_eye(scene_state));
  Ref distance = Ref::steal(eye ? calls::call_method(eye.get(), str_magnitude) : nullptr);
  // The comparison is strict, so an eye exactly at the radius counts as inside. On any failure
  // outside stays false and -1 is returned.
  Ref compared = Ref::steal(distance ? PyObject_RichCompare(distance.get(), atmosphere_radius_value, Py_GT) : nullptr);
  const int truth = compared ? PyObject_IsTrue(compared.get()) : -1;
  outside = truth == 1;
  return truth < 0 ? -1 : 0;
}

int choose(PyObject* scene_state, tensik::TransformObject* transform, PyObject* outer_program,
           PyObject* outer_draw_state, PyObject* inner_program, PyObject* inner_draw_state, Choice& choice) {
  // The world pair is computed before the camera test; on failure, program and draw_state keep
  // their previous values.
  choice.pair = Ref::steal(world_pair(transform));
  bool outside = false;
  if (!choice.pair || camera_outside(scene_state, outside) < 0) return -1;
  choice.program = Ref::borrow(outside ? outer_program : inner_program);
  choice.draw_state = Ref::borrow(outside ? outer_draw_state : inner_draw_state);
  return 0;
}

// The scene-state block is bound before the sky block, and a failure of the first skips the
// second.
int bind_blocks(PyObject* program, PyObject* scene_state, PyObject* block) {
  Ref scene_buffer = Ref::steal(PyObject_GetAttr(scene_state, str_uniform_buffer));
  if (!scene_buffer || calls::bind_block(program, str_scene_state_block, scene_buffer.get()) < 0) return -1;
  Ref buffer = Ref::borrow(reinterpret_cast<SkyScatteringUniformBufferObject*>(block)->uniform_buffer);
  return calls::bind_block(program, str_sky_scattering_block, buffer.get());
}

int set_world(PyObject* program, PyObject* pair) {
  auto* halves = reinterpret_cast<tensik::Matrix4dsObject*>(pair);
  Ref hi = Ref::borrow(halves->hi);
  Ref lo = Ref::borrow(halves->lo);
  // hi is set before lo, and a failed hi leaves lo unchanged.
  if (calls::set_uniform(program, str_u_world_hi, hi.get()) < 0) return -1;
  return calls::set_uniform(program, str_u_world_lo, lo.get());
}

// The id is widened to double to use the host-float overload.
int set_id(PyObject* program, float id) { return calls::set_uniform(program, str_u_id, static_cast<double>(id)); }

int draw_geometry(PyObject* context, PyObject* geometry, PyObject* draw_state) {
  // The count that context_draw passes is the length of the geometry's element store.
  return calls::context_draw(context, GL_TRIANGLES, index_store(geometry), draw_state);
}

PyObject* vertex_array_of(PyObject* geometry) { return as_geometry(geometry)->vertex_array; }

PyObject* index_store(PyObject* geometry) { return as_geometry(geometry)->elementstore; }

int unbind_vertex_array(PyObject* geometry) {
  Ref array = Ref::borrow(as_geometry(geometry)->vertex_array);
  // The type test guards the cast and the table unbind against a cleared vertex array.
  if (!PyObject_TypeCheck(array.get(), imports.vertex_array)) {
    PyErr_SetString(PyExc_RuntimeError, "the geometry has no vertex array (its members were cleared)");
    return -1;
  }
  auto* vertex_array = reinterpret_cast<opengl::VertexArrayObject*>(array.get());
  Ref result = Ref::steal(imports.vertex_array_table->unbind(vertex_array, 0));
  return result ? 0 : -1;
}

PyObject* make_draw_state(PyObject* render_state, PyObject* program, PyObject* geometry) {
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(imports.draw_state), render_state, program,
                                      vertex_array_of(geometry), nullptr);
}

PyObject* make_geometry(double radius) {
  // The geometry takes eccentricity, radius and tessellation depth, and the result is type-checked
  // before it is returned.
  Ref geometry = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(imports.geometry), "ddi",
                                                  earth_eccentricity, radius, tessellation_depth));
  if (geometry && !PyObject_TypeCheck(geometry.get(), imports.geometry)) {
    calls::cannot_convert(geometry.get(), imports.geometry);
    return nullptr;
  }
  return geometry.release();
}

PyObject* make_default_sun() {
  // The default sun is the vector (0, 0, 1).
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(imports.vector3f), "iii", 0, 0, 1);
}

// Returns a new reference to the field, which may be None.
PyObject* get_sun_direction(PyObject* field) { return Py_NewRef(field); }

int set_sun_direction(PyObject*& field, PyObject* value, const char* qualified_property) {
  // Deletion arrives as a null value and is refused with NotImplementedError; None or any Vector3f
  // is accepted.
  if (!value) {
    PyErr_SetString(PyExc_NotImplementedError, "__del__");
  } else if (value != Py_None && !PyObject_TypeCheck(value, imports.vector3f)) {
    calls::cannot_convert(value, imports.vector3f);
  } else {
    assign_slot(field, value);
    return 0;
  }
  // The traceback entry names __set__ or __del__ by whether a value was given.
  this_module().add_traceback(qualified_property, value ? "__set__" : "__del__", __LINE__, __LINE__);
  return -1;
}

}  // namespace vorn::scene::renderable::scattering
