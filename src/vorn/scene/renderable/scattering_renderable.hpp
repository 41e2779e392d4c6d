// What SkyScattering and Earth share: both draw a ClippedBallGeometry with one of two programs chosen by
// the camera's distance from the Earth's centre, refresh a scattering block with the sun direction and the
// camera position first, and bind "SceneStateBlock" and "SkyScatteringBlock". Built into both modules; each
// module fills `imports` while it loads.
#pragma once
#include <Python.h>

#include "tensik/double_single.hpp"
#include "tensik/transform.hpp"
#include "tensik/vector.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"
#include "vorn/scene/renderable/sky_scattering.hpp"

namespace vorn::scene::renderable::scattering {

// The atmosphere's radius in km, the double product of the Earth's equatorial radius and 1.025: the shell's
// size and the distance beyond which the camera is outside (strictly greater).
inline constexpr double earth_radius = 6378.137;
inline constexpr double atmosphere_radius = earth_radius * 1.025;
static_assert(atmosphere_radius == 6537.590424999999);
inline constexpr double earth_eccentricity = 0.081819190842622;  // WGS-84
inline constexpr int tessellation_depth = 6;

struct Imports {
  PyTypeObject* vector3f = nullptr;
  const tensik::Vector3fTable* vector3f_table = nullptr;
  PyTypeObject* transform = nullptr;
  PyTypeObject* matrix4ds = nullptr;
  tensik::ToMatrix4ds to_matrix4ds = nullptr;
  PyTypeObject* render_state = nullptr;
  PyTypeObject* program = nullptr;
  PyTypeObject* draw_state = nullptr;
  PyTypeObject* geometry = nullptr;  // ClippedBallGeometry
  PyTypeObject* vertex_array = nullptr;
  const opengl::VertexArrayTable* vertex_array_table = nullptr;
  PyTypeObject* block = nullptr;     // SkyScatteringUniformBuffer
  const SkyScatteringUniformBufferTable* block_table = nullptr;
};
extern Imports imports;

// Interns the names used below. -1 with an exception pending.
int create_strings();

// Before a draw touches anything: the sun direction must be a Vector3f, and the members read directly (the
// block object and the geometry) must be there, which a collector clear undoes. -1 with an exception.
int check_drawable(const char* class_name, PyObject* sun_direction, PyObject* block, PyObject* geometry);

// Normalises the sun direction, reads the camera position in single precision and hands both to the
// block's `update` through its table.
int refresh_block(PyObject* sun_direction, PyObject* scene_state, PyObject* block);

// The transform's world matrix as a Matrix4ds (hi, lo). New reference or null.
PyObject* world_pair(tensik::TransformObject* transform);

// Whether `scene_state.camera.eye.magnitude()` is greater than the atmosphere radius.
int camera_outside(PyObject* scene_state, bool& outside);

// What a draw uses after its block is refreshed: the world matrix's pair (converted first), then the program
// and draw state of the side of the atmosphere the camera is on.
struct Choice {
  Ref pair;
  Ref program;
  Ref draw_state;
};
int choose(PyObject* scene_state, tensik::TransformObject* transform, PyObject* outer_program,
           PyObject* outer_draw_state, PyObject* inner_program, PyObject* inner_draw_state, Choice& choice);

// "SceneStateBlock" to the scene's uniform buffer, then "SkyScatteringBlock" to the block object's.
int bind_blocks(PyObject* program, PyObject* scene_state, PyObject* block);

// "u_world_hi" and "u_world_lo" from the pair; "u_id" from the identifier.
int set_world(PyObject* program, PyObject* pair);
int set_id(PyObject* program, float id);

// `context.draw(GL_TRIANGLES, n, draw_state)` over the geometry's n indices.
int draw_geometry(PyObject* context, PyObject* geometry, PyObject* draw_state);

// The geometry's vertex array and index store (borrowed), and the unbind of its vertex array through its table.
PyObject* vertex_array_of(PyObject* geometry);
PyObject* index_store(PyObject* geometry);
int unbind_vertex_array(PyObject* geometry);

// DrawState(render_state, program, geometry.vertex_array). New reference or null.
PyObject* make_draw_state(PyObject* render_state, PyObject* program, PyObject* geometry);

// ClippedBallGeometry(eccentricity, radius, depth) of host values (TypeError if the class gives something
// else); a Vector3f (0, 0, 1). New references, or null with an exception pending.
PyObject* make_geometry(double radius);
PyObject* make_default_sun();

// Property `sun_direction`: a Vector3f (subclasses pass) or None, stored as given; deleting is refused.
// `qualified_property` ("vorn.scene.renderable.earth.Earth.sun_direction") names the traceback entries.
PyObject* get_sun_direction(PyObject* field);
int set_sun_direction(PyObject*& field, PyObject* value, const char* qualified_property);

// The host-facing part of a scattering renderable class: its typed draw (table slot 0, a Python override
// honoured), the draw's host wrapper and the `sun_direction` property. `steps` is the body of the draw;
// `draw_path` and `property_path` name the traceback entries.
template <class Object, int (*steps)(Object*, PyObject*, PyObject*, tensik::TransformObject*, float),
          const char* draw_path, const char* property_path, PyObject* Object::*sun_direction>
struct Protocol {
  static PyObject* draw(Object* self, PyObject* context, PyObject* scene_state, tensik::TransformObject* transform,
                        float id, int skip_override) {
    const calls::DrawSteps typed_steps = [](PyObject* object, PyObject* c, PyObject* s, tensik::TransformObject* t,
                                            float i) { return steps(reinterpret_cast<Object*>(object), c, s, t, i); };
    return calls::draw_entry(reinterpret_cast<PyObject*>(self), reinterpret_cast<void*>(wrapper), typed_steps,
                             draw_path, imports.transform, context, scene_state, transform, id, skip_override);
  }

  static PyObject* wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* values[4];
    float id;
    if (calls::parse_draw(args, kwargs, imports.transform, values, id) < 0) {
      this_module().add_traceback(draw_path, __LINE__, __LINE__);
      return nullptr;
    }
    return draw(reinterpret_cast<Object*>(self), values[0], values[1],
                reinterpret_cast<tensik::TransformObject*>(values[2]), id, 1);
  }

  static PyObject* get_sun(PyObject* self, void*) {
    return get_sun_direction(reinterpret_cast<Object*>(self)->*sun_direction);
  }
  static int set_sun(PyObject* self, PyObject* value, void*) {
    return set_sun_direction(reinterpret_cast<Object*>(self)->*sun_direction, value, property_path);
  }
};

}  // namespace vorn::scene::renderable::scattering
