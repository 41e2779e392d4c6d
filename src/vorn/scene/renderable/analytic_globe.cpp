// vorn.scene.renderable.analytic_globe: AnalyticGlobe. The fragment stages cast each pixel's ray against the
// Earth and atmosphere ellipsoids; this module gives them a box around the atmosphere to rasterise and the
// constants and camera values they need.
#include "vorn/scene/renderable/analytic_globe.hpp"

#include <cmath>
#include <iterator>

#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/element_store.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/opengl/scene_state_include.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/renderable/atmosphere_include.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::scene::renderable::AnalyticGlobeObject;
using vorn::scene::renderable::AnalyticGlobeTable;
namespace calls = vorn::scene::renderable::calls;
namespace gl = vorn::opengl;

using GlobeClass =
    vorn::ExtensionClass<AnalyticGlobeObject, &AnalyticGlobeObject::outer_program, &AnalyticGlobeObject::inner_program,
                         &AnalyticGlobeObject::vertex_buffer, &AnalyticGlobeObject::elementstore,
                         &AnalyticGlobeObject::day_texture, &AnalyticGlobeObject::night_texture,
                         &AnalyticGlobeObject::render_state, &AnalyticGlobeObject::vertex_array,
                         &AnalyticGlobeObject::draw_state, &AnalyticGlobeObject::vertex_description>;

// Used twice: as the class part of every traceback entry that failed() adds, and as the dotted
// path handed to vorn::ready when the class is made ready.
constexpr const char* class_path = "vorn.scene.renderable.analytic_globe.AnalyticGlobe";

// ------------------------------------------------------------------------------------------------ constants

// The globe's own constants, 32-bit floats made once at load. A "float product" is rounded to 32 bits; the
// squares, reciprocals and 4 pi products are taken in double from the 32-bit values and rounded once.
struct Constants {
  // Outer radii are the inner ones times atmosphere_scale. For example, 6378.137 × 1.025 gives an
  // equatorial outer radius of about 6537.59 km, and the polar outer radius is about 6515.67 km.
  float inner_radius, inner_polar_radius, atmosphere_scale, outer_radius, outer_polar_radius;
  float a2, b2, outer_a2, outer_b2;
  float wavelength[3];
  // Worked values: kr_4pi = 0.0025 × 4π ≈ 0.031416, km_4pi ≈ 0.012566, kr_esun = 0.05, km_esun =
  // 0.02, and g2 = 0.9801.
  float kr, kr_4pi, km, km_4pi, sun_brightness, kr_esun, km_esun, g, g2;
  float scale, scale_depth, scale_over_scale_depth;
  float inverse_a2, inverse_outer_a2, inverse_b2, inverse_outer_b2;
};
// The single instance of the constants, with static storage, so it is all zero until body() runs
// compute_constants. add_box, send_constants and the module's vector values all read it
// afterwards.
Constants c;

// Squaring drops the sign. For example, g = -0.99 gives g2 ≈ 0.9801.
float squared(float value) { return static_cast<float>(std::pow(static_cast<double>(value), 2.0)); }
// Every caller here passes a positive value, so the result stays finite.
float reciprocal(float value) { return static_cast<float>(1.0 / static_cast<double>(value)); }

// The order matters. The outer radii must exist before their squares are taken, and the thickness
// before its reciprocal. Moving a line above the one it reads from would pick up the zero that c
// starts with.
void compute_constants() {
  constexpr double pi = 3.141592653589793;
  c.inner_radius = 6378.137f;               // WGS-84 equatorial radius, km
  c.inner_polar_radius = 6356.752314245f;   // WGS-84 polar radius, km
  c.atmosphere_scale = 1.025f;
  // A plain float product, rounded to 32 bits; it is not formed in double.
  c.outer_radius = c.inner_radius * c.atmosphere_scale;
  c.outer_polar_radius = c.inner_polar_radius * c.atmosphere_scale;
  c.a2 = squared(c.inner_radius);
  c.b2 = squared(c.inner_polar_radius);
  c.outer_a2 = squared(c.outer_radius);
  c.outer_b2 = squared(c.outer_polar_radius);
  c.wavelength[0] = 0.65f, c.wavelength[1] = 0.57f, c.wavelength[2] = 0.475f;  // micrometres
  c.kr = 0.0025f;
  // The product is formed in double from the 32-bit kr and rounded once. km_4pi below is made the
  // same way.
  c.kr_4pi = static_cast<float>(static_cast<double>(c.kr) * 4.0 * pi);
  c.km = 0.001f;
  c.km_4pi = static_cast<float>(static_cast<double>(c.km) * 4.0 * pi);
  c.sun_brightness = 20.0f;
  // Both ESun products are 32-bit float products: 0.0025 × 20 = 0.05 and 0.001 × 20 = 0.02.
  c.kr_esun = c.kr * c.sun_brightness;
  c.km_esun = c.km * c.sun_brightness;
  c.g = -0.99f;
  c.g2 = squared(c.g);
  // The thickness uses the equatorial radii only: about 6537.59 − 6378.137 ≈ 159.45 km. So scale ≈
  // 1 / 159.45 ≈ 0.006271 per km, and the polar thickness is never used.
  const float thickness = c.outer_radius - c.inner_radius;
  c.scale = reciprocal(thickness);
  c.scale_depth = 0.25f;
  // Worked value: 0.006271 / 0.25 ≈ 0.02509.
  c.scale_over_scale_depth = c.scale / c.scale_depth;
  // For example, 1 / 6378.137² ≈ 1 / 40680631.6 ≈ 2.458e-8. The polar inverse works out to about
  // 2.475e-8.
  c.inverse_a2 = reciprocal(c.a2);
  c.inverse_outer_a2 = reciprocal(c.outer_a2);
  c.inverse_b2 = reciprocal(c.b2);
  c.inverse_outer_b2 = reciprocal(c.outer_b2);
}

// The module's vector constants, handed to the uniforms themselves on every draw. None until made.
PyObject* inverse_wavelength;      // 1 / wavelength (the shaders raise it to the 4th power)
// x and y both carry the equatorial term and z carries the polar one, so the ellipsoid's polar
// axis lies along z.
PyObject* ellipsoid_radii;         // 1 / a^2, 1 / a^2, 1 / b^2 of the Earth
PyObject* ellipsoid_outer_radii;   // the same of the atmosphere

// Each of these holds no reference until the strings table is loaded. They serve three purposes:
// as names looked up for Python overrides, as attribute names read from the camera and state
// objects, and as uniform names sent to the programs.
PyObject* str_build_mesh_data;
PyObject* str_set_uniform_constants;
PyObject* str_set_uniform_variable;
PyObject* str_draw;
PyObject* str_program;
PyObject* str_orbit_camera;
PyObject* str_context;
PyObject* str_eye;
PyObject* str_magnitude;
PyObject* str_to_float;
PyObject* str_logz_fcoef;
PyObject* str_projection;
PyObject* str_view;
PyObject* str_multiply;
PyObject* str_x;
PyObject* str_y;
PyObject* str_z;
PyObject* str_facet_culling;
PyObject* str_enabled;
PyObject* str_day_image;
PyObject* str_night_image;
PyObject* str_in_texture1;
PyObject* str_in_texture2;
PyObject* str_v3_inv_wavelength;
PyObject* str_outer_radius;
PyObject* str_inner_radius;
PyObject* str_kr_esun;
PyObject* str_km_esun;
PyObject* str_kr_4pi;
PyObject* str_km_4pi;
PyObject* str_scale;
PyObject* str_scale_depth;
PyObject* str_scale_over_scale_depth;
PyObject* str_g;
PyObject* str_g2;
PyObject* str_ellipsoid_radii;
PyObject* str_ellipsoid_outer_radii;
PyObject* str_logz;
PyObject* str_wvp;
PyObject* str_light;
PyObject* str_u_eye;
PyObject* str_u_eye_squared;
// Each is a tuple of a vertex shader path, a fragment shader path and None, built in
// init_cached_constants. build passes the whole tuple as the positional arguments of Program.
PyObject* outer_program_arguments;
PyObject* inner_program_arguments;
// Made in body from c.outer_radius, so it is the equatorial outer radius. For example, an eye 6520
// km from the centre above a pole counts as inside, even though that is beyond the polar outer
// radius of about 6515.67 km.
PyObject* outer_radius_value;  // the host float the camera's distance is compared with
// A host float, so each squared eye component comes back as a float.
PyObject* two;                 // the exponent of the eye's squares

// Pairs each global above with its text. The empty record at the end terminates the table. The two
// image paths are made with plain_text rather than identifier.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_build_mesh_data, "_build_mesh_data"),
    vorn::identifier(&str_set_uniform_constants, "_set_uniform_constants"),
    vorn::identifier(&str_set_uniform_variable, "_set_uniform_variable"),
    vorn::identifier(&str_draw, "draw"),
    vorn::identifier(&str_program, "program"),
    vorn::identifier(&str_orbit_camera, "orbit_camera"),
    vorn::identifier(&str_context, "context"),
    vorn::identifier(&str_eye, "eye"),
    vorn::identifier(&str_magnitude, "magnitude"),
    vorn::identifier(&str_to_float, "to_float"),
    vorn::identifier(&str_logz_fcoef, "logz_fcoef"),
    vorn::identifier(&str_projection, "projection"),
    vorn::identifier(&str_view, "view"),
    vorn::identifier(&str_multiply, "multiply"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_z, "z"),
    vorn::identifier(&str_facet_culling, "facet_culling"),
    vorn::identifier(&str_enabled, "enabled"),
    vorn::plain_text(&str_day_image, "earth\\day_8192.png"),
    vorn::plain_text(&str_night_image, "earth\\night_8192.png"),
    vorn::identifier(&str_in_texture1, "in_texture1"),
    vorn::identifier(&str_in_texture2, "in_texture2"),
    vorn::identifier(&str_v3_inv_wavelength, "v3InvWavelength"),
    vorn::identifier(&str_outer_radius, "fOuterRadius"),
    vorn::identifier(&str_inner_radius, "fInnerRadius"),
    vorn::identifier(&str_kr_esun, "fKrESun"),
    vorn::identifier(&str_km_esun, "fKmESun"),
    vorn::identifier(&str_kr_4pi, "fKr4PI"),
    vorn::identifier(&str_km_4pi, "fKm4PI"),
    vorn::identifier(&str_scale, "fScale"),
    vorn::identifier(&str_scale_depth, "fScaleDepth"),
    vorn::identifier(&str_scale_over_scale_depth, "fScaleOverScaleDepth"),
    vorn::identifier(&str_g, "g"),
    vorn::identifier(&str_g2, "g2"),
    vorn::identifier(&str_ellipsoid_radii, "u_ellipsoid_radii"),
    vorn::identifier(&str_ellipsoid_outer_radii, "u_ellipsoid_outer_radii"),
    vorn::identifier(&str_logz, "u_logz_fcoef"),
    vorn::identifier(&str_wvp, "u_wvp"),
    vorn::identifier(&str_light, "v3LightPos"),
    vorn::identifier(&str_u_eye, "u_eye"),
    vorn::identifier(&str_u_eye_squared, "u_eye_squared"),
    {},
};

// Filled by import_classes through the keep() bindings. Every constructor call in this file goes
// through these type objects.
PyTypeObject* vector3f_class;
// Lets add_box and send_camera call multiply_scalar and normalize directly on Vector3f objects,
// without looking up a host attribute.
const tensik::Vector3fTable* vector3f_table;
PyTypeObject* program_class;
PyTypeObject* render_state_class;
PyTypeObject* draw_state_class;
PyTypeObject* texture2d_class;
PyTypeObject* vertex_attribute_class;
PyTypeObject* vertex_array_class;
const gl::VertexArrayTable* vertex_array_table;
PyTypeObject* vertex_description_class;
const gl::VertexDescriptionTable* vertex_description_table;
PyTypeObject* pos_vertex_buffer_class;
PyTypeObject* int_element_store_class;

// Type objects are passed through here so that they can be called as constructors.
PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }

// Calls the Vector3f class with three doubles. Returns a new reference, or null with an exception
// set.
PyObject* vector3f(double x, double y, double z) {
  return PyObject_CallFunction(as_object(vector3f_class), "ddd", x, y, z);
}

// -1 with a traceback entry for `operation` of the class; for `return failed("draw");`.
int failed(const char* operation, int line) {
  // The same line number is given as both line arguments of the traceback entry.
  vorn::this_module().add_traceback(class_path, operation, line, line);
  return -1;
}
// Expands at the call site, so each traceback entry records the line of the step that failed
// rather than the line inside failed().
#define GLOBE_FAILED(operation) failed(operation, __LINE__)

// -------------------------------------------------------------------------------------------- the box

// The corners of the cube of half-side fOuterRadius, and its faces as two triangles each, counter-clockwise
// seen from inside.
constexpr int corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
// Twelve triangles, two per face. For example, 0,1,2 and 2,1,3 cover the four corners with z = -1.
// build switches facet culling off, so this winding only matters if culling is turned back on.
constexpr std::uint32_t box_indices[36] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                           2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};

// Declared early because build_mesh_data hands this wrapper's address to dispatch_object together
// with the method name.
PyObject* build_mesh_data_wrapper(PyObject* self, PyObject*);

// Fills the two box buffers in a fixed order: the eight corners are added, the vertex buffer is
// uploaded, then the 36 indices are added and the element store is uploaded. Returns 0, or -1 with
// an exception set at the first step that fails.
int add_box(AnalyticGlobeObject* self) {
  Ref buffer_object = Ref::borrow(self->vertex_buffer);
  Ref store_object = Ref::borrow(self->elementstore);
  // The members are None before build stores them, so the type check comes before either cast.
  // PyObject_TypeCheck also accepts subclasses.
  if (!PyObject_TypeCheck(buffer_object.get(), pos_vertex_buffer_class) ||
      !PyObject_TypeCheck(store_object.get(), int_element_store_class)) {
    PyErr_SetString(PyExc_RuntimeError, "AnalyticGlobe has no box buffers (its members were cleared)");
    return -1;
  }
  // These casts are only valid because of the type check just above.
  auto* buffer = reinterpret_cast<gl::PosVertexBufferObject*>(buffer_object.get());
  auto* store = reinterpret_cast<gl::IntElementStoreObject*>(store_object.get());
  for (const auto& corner : corners) {
    // Each corner is built from integers, for example (1, -1, 1).
    Ref unit = Ref::steal(PyObject_CallFunction(as_object(vector3f_class), "iii", corner[0], corner[1], corner[2]));
    if (!unit) return -1;
    auto* direction = reinterpret_cast<tensik::Vector3fObject*>(unit.get());
    // The corner is scaled by the equatorial outer radius. For example, (1, -1, 1) becomes about
    // (6537.59, -6537.59, 6537.59). This cube's half-side is at least every outer radius, so it
    // encloses the atmosphere ellipsoid.
    Ref position = Ref::steal(vector3f_table->multiply_scalar(direction, c.outer_radius, 0));
    // A null position skips the add and leaves null, so the single check below covers both the
    // scaling and the add.
    Ref added = Ref::steal(position ? gl::table_of(buffer)->add(buffer, position.get(), 0) : nullptr);
    if (!added) return -1;
  }
  // Uploaded once, after all eight corners are in. The indices follow only after this succeeds.
  if (!Ref::steal(gl::table_of(buffer)->buffer_data(buffer, 0))) return -1;
  for (const std::uint32_t index : box_indices) {
    if (!Ref::steal(gl::table_of(store)->add(store, index, 0))) return -1;
  }
  return Ref::steal(store->table->buffer_data(store, 0)) ? 0 : -1;
}

// If skip_override is 0 and dispatch_object reports the call handled, the override's result is
// returned as it is. A null result gets a traceback entry. Otherwise the box is built natively and
// None is returned.
PyObject* build_mesh_data(AnalyticGlobeObject* self, int skip_override) {
  PyObject* result = nullptr;
  // The wrappers pass 1 here, so the native method does not dispatch back into itself when it is
  // called from the host.
  if (!skip_override && vorn::dispatch_object(as_object(self), str_build_mesh_data,
                                              reinterpret_cast<void*>(build_mesh_data_wrapper),
                                              result) == vorn::Dispatch::handled) {
    // The null from the override is kept; the exception it set stays pending, and only a traceback
    // entry is added.
    if (!result) GLOBE_FAILED("_build_mesh_data");
    return result;
  }
  if (add_box(self) < 0) {
    GLOBE_FAILED("_build_mesh_data");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// skip_override is 1, so a host call runs the native body directly.
PyObject* build_mesh_data_wrapper(PyObject* self, PyObject*) { return build_mesh_data(GlobeClass::cast(self), 1); }

// ------------------------------------------------------------------------------------------- uniforms

PyObject* set_uniform_constants_wrapper(PyObject* self, PyObject* program);

// Sends every constant uniform to one program, stopping at the first failure. Uniforms sent before
// a failure stay set. The float rows go out in table order after the texture units and the inverse
// wavelength.
int send_constants(PyObject* program) {
  using calls::set_uniform;
  const struct {
    PyObject* name;
    float value;
  } floats[] = {
      {str_outer_radius, c.outer_radius}, {str_inner_radius, c.inner_radius}, {str_kr_esun, c.kr_esun},
      {str_km_esun, c.km_esun}, {str_kr_4pi, c.kr_4pi}, {str_km_4pi, c.km_4pi}, {str_scale, c.scale},
      {str_scale_depth, c.scale_depth}, {str_scale_over_scale_depth, c.scale_over_scale_depth}, {str_g, c.g},
      {str_g2, c.g2},
  };
  // Units 0 and 1 match the units that draw_steps gives the day and night textures.
  if (set_uniform(program, str_in_texture1, 0L) < 0 || set_uniform(program, str_in_texture2, 1L) < 0 ||
      set_uniform(program, str_v3_inv_wavelength, inverse_wavelength) < 0) {
    return -1;
  }
  for (const auto& row : floats) {
    // Widening a float to double is exact, so the program receives the 32-bit rounded constant.
    if (set_uniform(program, row.name, static_cast<double>(row.value)) < 0) return -1;
  }
  // The last call's own result is returned: 0, or negative on failure.
  return set_uniform(program, str_ellipsoid_radii, ellipsoid_radii) < 0
             ? -1
             : set_uniform(program, str_ellipsoid_outer_radii, ellipsoid_outer_radii);
}

// Follows the same override dispatch as build_mesh_data, with program passed on to the override.
PyObject* set_uniform_constants(AnalyticGlobeObject* self, PyObject* program, int skip_override) {
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(self), str_set_uniform_constants,
                                              reinterpret_cast<void*>(set_uniform_constants_wrapper), result,
                                              program) == vorn::Dispatch::handled) {
    if (!result) GLOBE_FAILED("_set_uniform_constants");
    return result;
  }
  if (send_constants(program) < 0) {
    GLOBE_FAILED("_set_uniform_constants");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* set_uniform_constants_wrapper(PyObject* self, PyObject* program) {
  return set_uniform_constants(GlobeClass::cast(self), program, 1);
}

PyObject* set_uniform_variable_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// `orbit_camera.eye.<component> ** 2.0`, the eye looked up anew. New reference or null.
PyObject* eye_component_squared(PyObject* orbit_camera, PyObject* component) {
  Ref eye = Ref::steal(PyObject_GetAttr(orbit_camera, str_eye));
  Ref value = Ref::steal(eye ? PyObject_GetAttr(eye.get(), component) : nullptr);
  return value ? PyNumber_Power(value.get(), two, Py_None) : nullptr;
}

// Sends the camera uniforms in a fixed order, stopping at the first failure and leaving earlier
// uniforms set. The order is: the log-depth coefficient, projection.multiply(view) converted with
// to_float, the light, the eye converted with to_float, and finally a Vector3f of the eye's
// component squares.
int send_camera(PyObject* program, PyObject* orbit_camera) {
  using calls::set_uniform;
  Ref logz = Ref::steal(PyObject_GetAttr(orbit_camera, str_logz_fcoef));
  if (!logz || set_uniform(program, str_logz, logz.get()) < 0) return -1;
  Ref projection = Ref::steal(PyObject_GetAttr(orbit_camera, str_projection));
  // Each step runs only if the one before it gave a value, so a null carries through to the single
  // check after wvp.
  Ref multiply = Ref::steal(projection ? PyObject_GetAttr(projection.get(), str_multiply) : nullptr);
  Ref view = Ref::steal(multiply ? PyObject_GetAttr(orbit_camera, str_view) : nullptr);
  // The projection is on the left of the product: projection.multiply(view).
  Ref product = Ref::steal(view ? PyObject_CallOneArg(multiply.get(), view.get()) : nullptr);
  Ref wvp = Ref::steal(product ? calls::call_method(product.get(), str_to_float) : nullptr);
  if (!wvp || set_uniform(program, str_wvp, wvp.get()) < 0) return -1;
  // A fixed direction on every draw. Normalised, it is about (-0.7071, 0.7071, 0).
  Ref direction = Ref::steal(vector3f(-1, 1, 0));
  if (!direction) return -1;
  auto* light_direction = reinterpret_cast<tensik::Vector3fObject*>(direction.get());
  Ref light = Ref::steal(vector3f_table->normalize(light_direction, 0));
  if (!light || set_uniform(program, str_light, light.get()) < 0) return -1;
  Ref eye = Ref::steal(PyObject_GetAttr(orbit_camera, str_eye));
  Ref eye_float = Ref::steal(eye ? calls::call_method(eye.get(), str_to_float) : nullptr);
  if (!eye_float || set_uniform(program, str_u_eye, eye_float.get()) < 0) return -1;
  // The squares are taken from the eye's own components in host arithmetic, not from the to_float
  // copy. For example, an eye of (7000, 0, 0) gives (49000000.0, 0.0, 0.0).
  Ref x = Ref::steal(eye_component_squared(orbit_camera, str_x));
  Ref y = Ref::steal(x ? eye_component_squared(orbit_camera, str_y) : nullptr);
  Ref z = Ref::steal(y ? eye_component_squared(orbit_camera, str_z) : nullptr);
  Ref squares = Ref::steal(
      z ? PyObject_CallFunctionObjArgs(as_object(vector3f_class), x.get(), y.get(), z.get(), nullptr) : nullptr);
  return squares ? set_uniform(program, str_u_eye_squared, squares.get()) : -1;
}

// Follows the same override dispatch as the other methods, with program and orbit_camera passed on
// to the override.
PyObject* set_uniform_variable(AnalyticGlobeObject* self, PyObject* program, PyObject* orbit_camera,
                               int skip_override) {
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(self), str_set_uniform_variable,
                                              reinterpret_cast<void*>(set_uniform_variable_wrapper), result, program,
                                              orbit_camera) == vorn::Dispatch::handled) {
    if (!result) GLOBE_FAILED("_set_uniform_variable");
    return result;
  }
  if (send_camera(program, orbit_camera) < 0) {
    GLOBE_FAILED("_set_uniform_variable");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* set_uniform_variable_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Both arguments may be given by position or by keyword, in this order.
  PyObject* names[] = {str_program, str_orbit_camera};
  PyObject* values[2];
  if (vorn::parse_arguments("_set_uniform_variable", args, kwargs, names, 2, values) < 0) {
    GLOBE_FAILED("_set_uniform_variable");
    return nullptr;
  }
  return set_uniform_variable(GlobeClass::cast(self), values[0], values[1], 1);
}

// ----------------------------------------------------------------------------------------------- draw

PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// `draw_state.program`, read back from the draw state. New reference or null.
PyObject* chosen_program(AnalyticGlobeObject* self) { return PyObject_GetAttr(self->draw_state, str_program); }

// Checks the member's type before the cast, as add_box does, and returns -1 with a RuntimeError if
// the member is not a VertexArray.
int unbind_vertex_array(AnalyticGlobeObject* self) {
  Ref array = Ref::borrow(self->vertex_array);
  if (!PyObject_TypeCheck(array.get(), vertex_array_class)) {
    PyErr_SetString(PyExc_RuntimeError, "AnalyticGlobe has no vertex array (its members were cleared)");
    return -1;
  }
  return Ref::steal(vertex_array_table->unbind(reinterpret_cast<gl::VertexArrayObject*>(array.get()), 0)) ? 0 : -1;
}

int draw_steps(AnalyticGlobeObject* self, PyObject* context, PyObject* orbit_camera) {
  Ref eye = Ref::steal(PyObject_GetAttr(orbit_camera, str_eye));
  Ref distance = Ref::steal(eye ? calls::call_method(eye.get(), str_magnitude) : nullptr);
  // A strict greater-than. For example, an eye at (7000, 0, 0) has magnitude 7000 > 6537.59 and
  // gets the outer program, while a distance exactly equal to the radius gets the inner program.
  Ref compared = Ref::steal(distance ? PyObject_RichCompare(distance.get(), outer_radius_value, Py_GT) : nullptr);
  // A failed comparison and a failed truth test both give -1 here.
  const int outside = compared ? PyObject_IsTrue(compared.get()) : -1;
  if (outside < 0) return -1;
  Ref draw_state = Ref::borrow(self->draw_state);
  if (PyObject_SetAttr(draw_state.get(), str_program, outside ? self->outer_program : self->inner_program) < 0) {
    return -1;
  }
  Ref program = Ref::steal(chosen_program(self));
  // Called through self->table with skip_override 0, so a host override of _set_uniform_constants
  // is honoured.
  if (!program || !Ref::steal(self->table->set_uniform_constants(self, program.get(), 0))) return -1;
  program = Ref::steal(chosen_program(self));
  if (!program || !Ref::steal(self->table->set_uniform_variable(self, program.get(), orbit_camera, 0))) return -1;
  Ref day = Ref::borrow(self->day_texture);
  Ref night = Ref::borrow(self->night_texture);
  // The day texture goes to unit 0 and the night texture to unit 1, matching in_texture1 and
  // in_texture2 in send_constants.
  if (calls::texture_units_call(context, calls::str_set_texture, 0, day.get()) < 0 ||
      calls::texture_units_call(context, calls::str_set_texture, 1, night.get()) < 0 ||
      calls::context_draw(context, GL_TRIANGLES, self->elementstore, draw_state.get()) < 0) {
    return -1;
  }
  // Runs only after a successful draw. A failure earlier in this method returns before the vertex
  // array is unbound.
  return unbind_vertex_array(self);
}

// Follows the same override dispatch as the other methods, with context and orbit_camera passed on
// to the override.
PyObject* draw(AnalyticGlobeObject* self, PyObject* context, PyObject* orbit_camera, int skip_override) {
  PyObject* result = nullptr;
  if (!skip_override && vorn::dispatch_object(as_object(self), str_draw, reinterpret_cast<void*>(draw_wrapper), result,
                                              context, orbit_camera) == vorn::Dispatch::handled) {
    if (!result) GLOBE_FAILED("draw");
    return result;
  }
  if (draw_steps(self, context, orbit_camera) < 0) {
    GLOBE_FAILED("draw");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_context, str_orbit_camera};
  PyObject* values[2];
  if (vorn::parse_arguments("draw", args, kwargs, names, 2, values) < 0) {
    GLOBE_FAILED("draw");
    return nullptr;
  }
  return draw(GlobeClass::cast(self), values[0], values[1], 1);
}

// The entries must follow the order of the fields in AnalyticGlobeTable. init_classes installs
// this table as the class's table.
const AnalyticGlobeTable table = {build_mesh_data, set_uniform_constants, set_uniform_variable, draw};

// ---------------------------------------------------------------------------------------- construction

int add_position_attribute(AnalyticGlobeObject* self) {
  // Returns cannot_convert's result when the member is not a VertexDescription, before any
  // attribute is made.
  if (!PyObject_TypeCheck(self->vertex_description, vertex_description_class)) {
    return calls::cannot_convert(self->vertex_description, vertex_description_class);
  }
  Ref attribute = Ref::steal(PyObject_CallFunction(as_object(vertex_attribute_class), "OiiIOi", self->vertex_buffer,
                                                   0, 3, GL_FLOAT, Py_False, 0));
  if (!attribute) return -1;
  auto* description = reinterpret_cast<gl::VertexDescriptionObject*>(self->vertex_description);
  Ref held = Ref::borrow(self->vertex_description);
  return Ref::steal(vertex_description_table->add_attribute(description, attribute.get(), 0)) ? 0 : -1;
}

// The order is forced by what each step reads. build_mesh_data needs both buffers, the attribute
// needs vertex_buffer and vertex_description, the vertex array needs the description and the
// element store, and draw_state needs the render state, a program and the vertex array. The first
// failure stops the sequence, and members already stored keep their values.
int build(AnalyticGlobeObject* self) {
  using calls::store;
  Module& module = vorn::this_module();
  PyObject* program = as_object(program_class);
  // build_mesh_data goes through self->table with skip_override 0, so a host override of
  // _build_mesh_data runs during construction.
  if (store(self->outer_program, PyObject_Call(program, outer_program_arguments, nullptr)) < 0 ||
      store(self->inner_program, PyObject_Call(program, inner_program_arguments, nullptr)) < 0 ||
      store(self->vertex_buffer, PyObject_CallNoArgs(as_object(pos_vertex_buffer_class))) < 0 ||
      store(self->elementstore, PyObject_CallNoArgs(as_object(int_element_store_class))) < 0 ||
      !Ref::steal(self->table->build_mesh_data(self, 0)) ||
      store(self->day_texture, calls::load_texture(module, texture2d_class, str_day_image)) < 0 ||
      store(self->night_texture, calls::load_texture(module, texture2d_class, str_night_image)) < 0 ||
      store(self->vertex_description, PyObject_CallNoArgs(as_object(vertex_description_class))) < 0 ||
      add_position_attribute(self) < 0 ||
      store(self->vertex_array, PyObject_CallFunctionObjArgs(as_object(vertex_array_class), self->vertex_description,
                                                             self->elementstore, nullptr)) < 0) {
    return -1;
  }
  Ref render_state = Ref::steal(PyObject_CallNoArgs(as_object(render_state_class)));
  // Facet culling is disabled, so the box's faces are drawn whichever side the camera sees them
  // from, including from inside the box.
  if (!render_state || calls::assign(render_state.get(), str_facet_culling, str_enabled, PyBool_FromLong(0)) < 0) {
    return -1;
  }
  // Stored before draw_state is made, because draw_state is built from self->render_state.
  vorn::assign_slot(self->render_state, render_state.get());
  // draw_state starts out with outer_program. draw_steps replaces it on every draw.
  return store(self->draw_state, PyObject_CallFunctionObjArgs(as_object(draw_state_class), self->render_state,
                                                              self->outer_program, self->vertex_array, nullptr));
}

// The positional and keyword arguments are not read.
int initialise(AnalyticGlobeObject* self, PyObject*, PyObject*) {
  if (build(self) < 0) {
    GLOBE_FAILED("__cinit__");
    return -1;
  }
  return 0;
}

// _build_mesh_data takes no arguments and _set_uniform_constants takes one object. The two methods
// with several arguments take keywords and go through vorn::method.
PyMethodDef methods[] = {
    {"_build_mesh_data", build_mesh_data_wrapper, METH_NOARGS, "AnalyticGlobe._build_mesh_data(self)"},
    {"_set_uniform_constants", set_uniform_constants_wrapper, METH_O,
     "AnalyticGlobe._set_uniform_constants(self, program)"},
    {"_set_uniform_variable", vorn::method(set_uniform_variable_wrapper), METH_VARARGS | METH_KEYWORDS,
     "AnalyticGlobe._set_uniform_variable(self, program, orbit_camera)"},
    {"draw", vorn::method(draw_wrapper), METH_VARARGS | METH_KEYWORDS,
     "AnalyticGlobe.draw(self, context, orbit_camera)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------- module

int init_cached_constants(Module& m) {
  // The three vectors start as None so that body's Py_SETREF has a valid reference to drop when it
  // replaces them.
  outer_program_arguments = Py_BuildValue("(ssO)", "earth_ray_traced\\earth_ray_outer_vs.glsl",
                                          "earth_ray_traced\\earth_ray_outer_fs.glsl", Py_None);
  inner_program_arguments = Py_BuildValue("(ssO)", "earth_ray_traced\\earth_ray_inner_vs.glsl",
                                          "earth_ray_traced\\earth_ray_inner_fs.glsl", Py_None);
  two = PyFloat_FromDouble(2.0);
  inverse_wavelength = Py_NewRef(Py_None);
  ellipsoid_radii = Py_NewRef(Py_None);
  ellipsoid_outer_radii = Py_NewRef(Py_None);
  // A null from any of the three builds, or a nonzero create_strings, fails the load at this line.
  return outer_program_arguments && inner_program_arguments && two && calls::create_strings() == 0 ? 0
                                                                                                   : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_analytic_globe =
    "AnalyticGlobe()\n"
    "\n"
    "The Earth and its atmosphere ray-traced per pixel inside a box around them, drawn with draw(context,\n"
    "orbit_camera); its sun is fixed. Needs a current GL context; takes no arguments.";

// The table and the initialiser are installed before vorn::ready makes the class available.
int init_classes(Module& m) {
  GlobeClass::table = &table;
  GlobeClass::initialise = initialise;
  const int ready =
      vorn::ready<GlobeClass>(m, class_path, "AnalyticGlobe", sizeof(AnalyticGlobeObject), methods, nullptr, true,
                              nullptr, doc_analytic_globe);
  return ready < 0 ? m.fail(__LINE__) : 0;
}

// keep() records a class pointer, and optionally a fetched table pointer, during
// vorn::import_classes. The tables are cast only after the whole import succeeds.
int import_classes(Module& m) {
  namespace c = vorn::opengl::catalogue;
  const void* vector3f_fetched = nullptr;
  const void* vertex_array_fetched = nullptr;
  const void* vertex_description_fetched = nullptr;
  // In load order; only some are used, the rest are bound so that a mismatch stops the load.
  const vorn::ClassBinding classes[] = {
      c::vector2, c::quaternionf, c::matrix4f, c::vector3f.keep(&vector3f_class, &vector3f_fetched), c::vector4f,
      c::vector4, c::quaternion, c::matrix4, c::vector3, c::blending, c::color_mask, c::depth_range, c::depth_test,
      c::facet_culling, c::primitive_restart, c::rectanglei, c::scissor_test, c::stencil_test_face, c::stencil_test,
      c::render_state.keep(&render_state_class), c::vertex_buffer, c::element_store,
      c::int_element_store.keep(&int_element_store_class),
      c::vertex_description.keep(&vertex_description_class, &vertex_description_fetched),
      c::vertex_attribute.keep(&vertex_attribute_class),
      c::vertex_array.keep(&vertex_array_class, &vertex_array_fetched), c::glsl_message, c::shader, c::vector2f,
      c::uniform, c::float_uniform, c::int_uniform, c::vec2_uniform, c::vec3_uniform, c::vec4_uniform, c::mat4_uniform,
      c::uniform_buffer, c::uniform_block, c::uniform_block_member, c::shader_attribute,
      c::program.keep(&program_class), c::draw_state.keep(&draw_state_class),
      c::pos_vertex_buffer.keep(&pos_vertex_buffer_class), c::pos_col_vertex_buffer, c::pos_nor_tex_vertex_buffer,
      c::texture, c::texture_2d.keep(&texture2d_class), c::texture_array_2d, c::texture_parameter_2d,
      c::texture_parameters_2d,
  };
  // Catches a binding being added to or dropped from the list at compile time.
  static_assert(std::size(classes) == 50);
  if (vorn::import_classes(classes) < 0) return m.fail(__LINE__);
  vector3f_table = static_cast<const tensik::Vector3fTable*>(vector3f_fetched);
  vertex_array_table = static_cast<const gl::VertexArrayTable*>(vertex_array_fetched);
  vertex_description_table = static_cast<const gl::VertexDescriptionTable*>(vertex_description_fetched);
  return 0;
}

// The texture presets and the resource module as module attributes (construction looks both up there),
// the scattering library "atmosphere.glsl" the globe's shaders include, then the constants and the three
// vectors.
int body(Module& m) {
  // The first failing step fails the load at this line, and compute_constants does not run.
  if (vorn::import_from(m, "vorn.opengl.texture", calls::str_texture_parameters) < 0 ||
      vorn::import_from(m, "vorn", calls::str_resource) < 0 ||
      vorn::opengl::register_include_text(vorn::scene::atmosphere_include_name,
                                          vorn::scene::atmosphere_include_text) < 0) {
    return m.fail(__LINE__);
  }
  // Runs before any value derived from c is made below, and before any AnalyticGlobe can be
  // constructed.
  compute_constants();
  outer_radius_value = PyFloat_FromDouble(c.outer_radius);
  if (!outer_radius_value) return m.fail(__LINE__);
  // Worked values: 1/0.65 ≈ 1.538, 1/0.57 ≈ 1.754 and 1/0.475 ≈ 2.105. Each comes from the 32-bit
  // wavelength widened to double.
  Py_SETREF(inverse_wavelength, vector3f(1.0 / static_cast<double>(c.wavelength[0]),
                                         1.0 / static_cast<double>(c.wavelength[1]),
                                         1.0 / static_cast<double>(c.wavelength[2])));
  if (!inverse_wavelength) return m.fail(__LINE__);
  // Worked values: about (2.458e-8, 2.458e-8, 2.475e-8). Py_SETREF drops the None placeholder.
  Py_SETREF(ellipsoid_radii, vector3f(c.inverse_a2, c.inverse_a2, c.inverse_b2));
  if (!ellipsoid_radii) return m.fail(__LINE__);
  // The atmosphere's inverse squared radii, each about 1/1.025² of the Earth's values above.
  Py_SETREF(ellipsoid_outer_radii, vector3f(c.inverse_outer_a2, c.inverse_outer_a2, c.inverse_outer_b2));
  return ellipsoid_outer_radii ? 0 : m.fail(__LINE__);
}

// m_size is -1, so the module keeps no per-interpreter state, and it declares no module-level
// functions.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "analytic_globe",
                          "The Earth and its air ray-traced per pixel inside a box.",
                          -1, nullptr};

// Wires this file's load steps into the module loader under the module's dotted name.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.renderable.analytic_globe",
    .source_path = "vorn\\scene\\renderable\\analytic_globe.cpp",
    .definition = &definition,
    .strings = strings,
    .init_cached_constants = init_cached_constants,
    .init_classes = init_classes,
    .import_classes = import_classes,
    .import_variables = vorn::opengl::import_enum_map_step,
    .import_functions = vorn::opengl::import_drawing_functions_step,  // none is called
    .body = body,
};
// Holds the definition; load() runs its steps when the module is imported.
Module module_state{module_definition};

}  // namespace

// The extension's import entry point. It returns whatever module_state.load() gives back.
PyMODINIT_FUNC PyInit_analytic_globe() { return module_state.load(); }
