// BillboardPass.add_sprite and add_glyph_line: a point of the scene is projected once, on the CPU, with the
// camera's view-projection matrix; pixel sizes and offsets become device units with the viewport size. The
// records leave here in device coordinates, with the anchor's clip w as their depth.
//
// Every number is computed in double precision in the order written, and narrowed to 32 bits only when a
// record field is filled (this file is built without contracted multiply-adds).
#include <array>
#include <bit>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/vec4.hpp>

#include "tensik/matrix.hpp"
#include "tensik/rectangle.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/scene/camera_matrices.hpp"
#include "vorn/scene/sprites/billboard_pass_module.hpp"

namespace vorn::scene::billboard {
namespace {

using opengl::Operation;
using opengl::fail;
using opengl::traced;
using tensik::Vector2Object;
using tensik::Vector3Object;
using tensik::Vector4fObject;

PyObject *str_sprite, *str_gl, *str_orbit_camera, *str_position, *str_pixel_offset, *str_color, *str_outline,
    *str_glow, *str_scale, *str_layer, *str_id, *str_x, *str_y, *str_z, *str_view_projection, *str_viewport,
    *str_width, *str_height, *str_sprite_bounds_min, *str_sprite_bounds_max, *str_add_sprite, *str_add_glyph_line,
    *float_two;

const ModuleStringRecord strings[] = {
    identifier(&str_sprite, "sprite"),
    identifier(&str_gl, "gl"),
    identifier(&str_orbit_camera, "orbit_camera"),
    identifier(&str_position, "position"),
    identifier(&str_pixel_offset, "pixel_offset"),
    identifier(&str_color, "color"),
    identifier(&str_outline, "outline"),
    identifier(&str_glow, "glow"),
    identifier(&str_scale, "scale"),
    identifier(&str_layer, "layer"),
    identifier(&str_id, "id"),
    identifier(&str_x, "x"),
    identifier(&str_y, "y"),
    identifier(&str_z, "z"),
    identifier(&str_view_projection, "view_projection"),
    identifier(&str_viewport, "viewport"),
    identifier(&str_width, "width"),
    identifier(&str_height, "height"),
    identifier(&str_sprite_bounds_min, "sprite_bounds_min"),
    identifier(&str_sprite_bounds_max, "sprite_bounds_max"),
    identifier(&str_add_sprite, "add_sprite"),
    identifier(&str_add_glyph_line, "add_glyph_line"),
    {},
};

#define PASS_PATH "vorn.scene.sprites.billboard_pass.BillboardPass"
const Operation op_add_sprite{&str_add_sprite, opengl::wrapper_address(add_sprite_wrapper), PASS_PATH ".add_sprite"};
const Operation op_add_glyph_line{&str_add_glyph_line, opengl::wrapper_address(add_glyph_line_wrapper),
                                  PASS_PATH ".add_glyph_line"};

PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }

// ------------------------------------------------------------------------------------------ host numbers

// `object.<name>` as a number.
int number_attribute(PyObject* object, PyObject* name, double& out) {
  Ref value = Ref::steal(PyObject_GetAttr(object, name));
  return value ? to_double(value.get(), out) : -1;
}

// The x and y of a position-like object, read as host attributes; the math package's own vectors are read
// directly when no subclass could change what their attributes give.
int read_xy(PyObject* object, double& x, double& y) {
  if (Py_IS_TYPE(object, imports::vector2)) {
    const auto* v = reinterpret_cast<const Vector2Object*>(object);
    x = v->x;
    y = v->y;
    return 0;
  }
  if (Py_IS_TYPE(object, imports::vector2f)) {
    const auto* v = reinterpret_cast<const tensik::Vector2fObject*>(object);
    x = v->x;
    y = v->y;
    return 0;
  }
  return number_attribute(object, str_x, x) < 0 || number_attribute(object, str_y, y) < 0 ? -1 : 0;
}

int read_xyz(PyObject* object, double& x, double& y, double& z) {
  if (Py_IS_TYPE(object, imports::vector3)) {
    const auto* v = reinterpret_cast<const Vector3Object*>(object);
    x = v->x;
    y = v->y;
    z = v->z;
    return 0;
  }
  return number_attribute(object, str_x, x) < 0 || number_attribute(object, str_y, y) < 0 ||
                 number_attribute(object, str_z, z) < 0
             ? -1
             : 0;
}

// 2.0 / extent: in double precision for a host float or integer (0 gives +infinity), by the host's true
// division for anything else.
int pixel_factor(PyObject* extent, double& out) {
  if (PyFloat_Check(extent)) {
    out = 2.0 / PyFloat_AS_DOUBLE(extent);
    return 0;
  }
  if (PyLong_Check(extent)) {
    const double value = PyLong_AsDouble(extent);
    if (value == -1.0 && PyErr_Occurred()) return -1;
    out = 2.0 / value;
    return 0;
  }
  Ref quotient = Ref::steal(PyNumber_TrueDivide(float_two, extent));
  return quotient ? to_double(quotient.get(), out) : -1;
}

// ---------------------------------------------------------------------------------------------- placing

// Where a record's pixels land: the projected anchor, its depth, and pixels to device units.
struct Placement {
  double ax, ay;  // the anchor in device coordinates
  float depth;    // the anchor's clip w, narrowed
  double sx, sy;  // device units per pixel
  double ox, oy;  // the pixel offset in device units
};

// Every number a Camera's view-projection matrix is made of, bit for bit.
using CameraNumbers = std::array<std::uint64_t, 16>;

CameraNumbers camera_numbers(const CameraObject& camera) {
  const auto* viewport = reinterpret_cast<const tensik::RectanglefObject*>(camera.viewport);
  const glm::dvec3 eye = camera_vector(camera.eye), target = camera_vector(camera.target),
                   up = camera_vector(camera.up);
  const double numbers[16] = {eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z,
                              viewport->min_x, viewport->min_y, viewport->max_x, viewport->max_y,
                              camera.vertical_fov, camera.near_distance, camera.far_distance};
  return std::bit_cast<CameraNumbers>(numbers);
}

// The matrix last made, with the numbers it was made of. The sprites and labels of a frame are placed with
// one camera, so the matrix is made once a frame rather than once a record; any change of a number (a
// member replaced or changed in place, another camera) makes it anew.
struct LastViewProjection {
  bool made = false;
  CameraNumbers numbers;
  glm::dmat4 matrix;
} last_view_projection;

// The package's own Camera, whose view_projection attribute would compute this matrix from its members
// and hand it over in a new Matrix4: computed here the same way. False when the attribute is to be read
// (any other camera, or members the attribute would refuse).
bool own_view_projection(PyObject* orbit_camera, glm::dmat4& out) {
  if (!Py_IS_TYPE(orbit_camera, imports::camera)) return false;
  const auto& camera = *reinterpret_cast<const CameraObject*>(orbit_camera);
  for (PyObject* vector : {camera.eye, camera.target, camera.up}) {
    if (!PyObject_TypeCheck(vector, imports::vector3)) return false;
  }
  if (!PyObject_TypeCheck(camera.viewport, imports::rectanglef)) return false;
  const CameraNumbers numbers = camera_numbers(camera);
  LastViewProjection& last = last_view_projection;
  if (last.made && last.numbers == numbers) {
    out = last.matrix;
    return true;
  }
  glm::dmat4 view;
  if (!camera_view(camera, view)) return false;
  out = camera_projection(camera) * view;
  last = {true, numbers, out};
  return true;
}

// The camera's view-projection matrix: a Matrix4 or a subclass.
int view_projection(PyObject* orbit_camera, glm::dmat4& out) {
  if (own_view_projection(orbit_camera, out)) return 0;
  Ref matrix = Ref::steal(PyObject_GetAttr(orbit_camera, str_view_projection));
  if (!matrix) return -1;
  if (!PyObject_TypeCheck(matrix.get(), imports::matrix4)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(matrix.get())->tp_name,
                 imports::matrix4->tp_name);
    return -1;
  }
  out = glm::make_mat4(reinterpret_cast<const tensik::Matrix4Object*>(matrix.get())->m);
  return 0;
}

// The anchor's clip coordinates through the camera's view-projection matrix, and its device position.
int project(PyObject* orbit_camera, PyObject* position, Placement& out) {
  double x, y, z;
  glm::dmat4 matrix;
  if (read_xyz(position, x, y, z) < 0 || view_projection(orbit_camera, matrix) < 0) return -1;
  // What Vector4(x, y, z, 1).multiply_matrix(view_projection) gives, without making the vector.
  const glm::dvec4 clip = matrix * glm::dvec4(x, y, z, 1.0);
  if (clip.w == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
    return -1;
  }
  out.ax = clip.x / clip.w;
  out.ay = clip.y / clip.w;
  out.depth = narrow_to_float(clip.w);
  return 0;
}

// sx, sy from the camera's viewport (width, then height).
int pixel_factors(PyObject* orbit_camera, Placement& out) {
  // The package's Camera gives its viewport member.
  Ref viewport = Py_IS_TYPE(orbit_camera, imports::camera)
                     ? Ref::borrow(reinterpret_cast<const CameraObject*>(orbit_camera)->viewport)
                     : Ref::steal(PyObject_GetAttr(orbit_camera, str_viewport));
  if (viewport && Py_IS_TYPE(viewport.get(), imports::rectanglef)) {
    // The extents its width and height attributes give: differences of the corners, in double.
    const auto* r = reinterpret_cast<const tensik::RectanglefObject*>(viewport.get());
    out.sx = 2.0 / (static_cast<double>(r->max_x) - static_cast<double>(r->min_x));
    out.sy = 2.0 / (static_cast<double>(r->max_y) - static_cast<double>(r->min_y));
    return 0;
  }
  Ref width = Ref::steal(viewport ? PyObject_GetAttr(viewport.get(), str_width) : nullptr);
  if (!width || pixel_factor(width.get(), out.sx) < 0) return -1;
  Ref height = Ref::steal(PyObject_GetAttr(viewport.get(), str_height));
  return height && pixel_factor(height.get(), out.sy) == 0 ? 0 : -1;
}

int pixel_offsets(PyObject* pixel_offset, Placement& out) {
  double px, py;
  if (read_xy(pixel_offset, px, py) < 0) return -1;
  out.ox = px * out.sx;
  out.oy = py * out.sy;
  return 0;
}

// `sprite.<name>`: the atlas Sprite's own attribute gives its member; a subclass is asked by name.
Ref sprite_attribute(SpriteObject* sprite, PyObject* SpriteObject::*member, PyObject* name) {
  if (Py_IS_TYPE(as_object(sprite), imports::sprite)) return Ref::borrow(sprite->*member);
  return Ref::steal(PyObject_GetAttr(as_object(sprite), name));
}

tensik::float4 components(const Vector4fObject* v) { return {v->x, v->y, v->z, v->w}; }

int place_sprite(BillboardPassObject* self, SpriteObject* sprite, PyObject* orbit_camera, Vector3Object* position,
                 Vector2Object* pixel_offset, Vector4fObject* color, Vector4fObject* outline, Vector4fObject* glow,
                 double scale, float layer, float id) {
  Placement p;
  if (project(orbit_camera, as_object(position), p) < 0) return -1;
  double min_x, min_y, max_x, max_y;
  Ref bounds_min = sprite_attribute(sprite, &SpriteObject::sprite_bounds_min, str_sprite_bounds_min);
  if (!bounds_min || read_xy(bounds_min.get(), min_x, min_y) < 0) return -1;
  Ref bounds_max = sprite_attribute(sprite, &SpriteObject::sprite_bounds_max, str_sprite_bounds_max);
  if (!bounds_max || read_xy(bounds_max.get(), max_x, max_y) < 0) return -1;
  // Half extents, negative for a well-formed rectangle: they move the rectangle's centre onto the anchor.
  const double hw = ((max_x - min_x) * -0.5) * scale;
  const double hh = ((max_y - min_y) * -0.5) * scale;
  if (pixel_factors(orbit_camera, p) < 0) return -1;
  const double bx0 = min_x * scale, by0 = min_y * scale, bx1 = max_x * scale, by1 = max_y * scale;
  if (pixel_offsets(as_object(pixel_offset), p) < 0) return -1;
  const double x0 = (bx0 + hw) * p.sx + p.ax + p.ox;
  const double y0 = (by0 + hh) * p.sy + p.ay + p.oy;
  const double x1 = (bx1 + hw) * p.sx + p.ax + p.ox;
  const double y1 = (by1 + hh) * p.sy + p.ay + p.oy;
  double s0, t0, s1, t1;
  Ref texture_min = Ref::borrow(sprite->texture_bounds_min);
  Ref texture_max = Ref::borrow(sprite->texture_bounds_max);
  if (read_xy(texture_min.get(), s0, t0) < 0 || read_xy(texture_max.get(), s1, t1) < 0) return -1;
  const SpriteVertex vertex{{narrow_to_float(x0), narrow_to_float(y0)},
                            {narrow_to_float(x1), narrow_to_float(y1)},
                            {narrow_to_float(s0), narrow_to_float(t0)},
                            {narrow_to_float(s1), narrow_to_float(t1)},
                            components(color),
                            components(outline),
                            components(glow),
                            p.depth,
                            narrow_to_float(scale),
                            layer,
                            id};
  return queue_record(self, vertex);
}

// One record per glyph entry; those queued before a failing entry stay queued.
int place_glyphs(BillboardPassObject* self, GlyphLineObject* gl, PyObject* orbit_camera, Vector3Object* position,
                 Vector2Object* pixel_offset, float layer, float id) {
  Placement p;
  if (project(orbit_camera, as_object(position), p) < 0 || pixel_factors(orbit_camera, p) < 0 ||
      pixel_offsets(as_object(pixel_offset), p) < 0) {
    return -1;
  }
  const double origin_x = gl->origin_x, origin_y = gl->origin_y;
  float depth = p.depth;
  auto place = [&](PyObject* entry) {
    SpriteVertex g;
    if (sprite_vertex_from_dict(entry, g) < 0) return -1;
    const double x0 = (static_cast<double>(g._pos_min.x) - origin_x) * p.sx + p.ax + p.ox;
    const double y0 = (static_cast<double>(g._pos_min.y) - origin_y) * p.sy + p.ay + p.oy;
    const double x1 = (static_cast<double>(g._pos_max.x) - origin_x) * p.sx + p.ax + p.ox;
    const double y1 = (static_cast<double>(g._pos_max.y) - origin_y) * p.sy + p.ay + p.oy;
    g._pos_min = {narrow_to_float(x0), narrow_to_float(y0)};
    g._pos_max = {narrow_to_float(x1), narrow_to_float(y1)};
    g._depth = depth;
    g._layer = layer;
    g._id = id;
    if (queue_record(self, g) < 0) return -1;
    // Each later glyph sorts before the ones it follows.
    depth = narrow_to_float(static_cast<double>(depth) + 0.001);
    return 0;
  };
  Ref entries = Ref::borrow(gl->glyph_vertices);
  if (PyList_Check(entries.get())) {
    // The list may change under the walk (an add_vertex override can reach it): its length is read anew.
    for (Py_ssize_t n = 0; n < PyList_GET_SIZE(entries.get()); ++n) {
      Ref entry = Ref::borrow(PyList_GET_ITEM(entries.get(), n));
      if (place(entry.get()) < 0) return -1;
    }
    return 0;
  }
  Ref iterator = Ref::steal(PyObject_GetIter(entries.get()));
  if (!iterator) return -1;
  while (Ref entry = Ref::steal(PyIter_Next(iterator.get()))) {
    if (place(entry.get()) < 0) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

}  // namespace

PyObject* add_sprite(BillboardPassObject* self, SpriteObject* sprite, PyObject* orbit_camera, Vector3Object* position,
                     Vector2Object* pixel_offset, Vector4fObject* color, Vector4fObject* outline, Vector4fObject* glow,
                     double scale, float layer, float id, int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_add_sprite, skip_override, self, result, as_object(sprite), orbit_camera,
                         as_object(position), as_object(pixel_offset), as_object(color), as_object(outline),
                         as_object(glow), scale, layer, id)) {
    return traced(op_add_sprite, result);
  }
  if (place_sprite(self, sprite, orbit_camera, position, pixel_offset, color, outline, glow, scale, layer, id) < 0) {
    return fail(op_add_sprite);
  }
  Py_RETURN_NONE;
}

PyObject* add_glyph_line(BillboardPassObject* self, GlyphLineObject* gl, PyObject* orbit_camera,
                         Vector3Object* position, Vector2Object* pixel_offset, float layer, float id,
                         int skip_override) {
  PyObject* result = nullptr;
  if (opengl::overridden(op_add_glyph_line, skip_override, self, result, as_object(gl), orbit_camera,
                         as_object(position), as_object(pixel_offset), layer, id)) {
    return traced(op_add_glyph_line, result);
  }
  if (place_glyphs(self, gl, orbit_camera, position, pixel_offset, layer, id) < 0) return fail(op_add_glyph_line);
  Py_RETURN_NONE;
}

// Arguments are checked in order: the count and keywords, the numbers, then each typed object.
PyObject* add_sprite_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* names[] = {str_sprite, str_orbit_camera, str_position, str_pixel_offset, str_color, str_outline,
                       str_glow,   str_scale,        str_layer,    str_id};
  PyObject* v[10];
  double scale;
  float layer, id;
  if (parse_arguments("add_sprite", args, nargs, kwnames, names, 10, v) < 0 || to_double(v[7], scale) < 0 ||
      to_float(v[8], layer) < 0 || to_float(v[9], id) < 0 ||
      check_argument_type(v[0], imports::sprite, "sprite", false) < 0 ||
      check_argument_type(v[2], imports::vector3, "position", false) < 0 ||
      check_argument_type(v[3], imports::vector2, "pixel_offset", false) < 0 ||
      check_argument_type(v[4], imports::vector4f, "color", false) < 0 ||
      check_argument_type(v[5], imports::vector4f, "outline", false) < 0 ||
      check_argument_type(v[6], imports::vector4f, "glow", false) < 0) {
    return fail(op_add_sprite);
  }
  auto* pass = reinterpret_cast<BillboardPassObject*>(self);
  auto* sprite = reinterpret_cast<SpriteObject*>(v[0]);
  auto* position = reinterpret_cast<Vector3Object*>(v[2]);
  auto* offset = reinterpret_cast<Vector2Object*>(v[3]);
  auto color = [&](int i) { return reinterpret_cast<Vector4fObject*>(v[i]); };
  return traced(op_add_sprite,
                add_sprite(pass, sprite, v[1], position, offset, color(4), color(5), color(6), scale, layer, id, 1));
}

PyObject* add_glyph_line_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* names[] = {str_gl, str_orbit_camera, str_position, str_pixel_offset, str_layer, str_id};
  PyObject* v[6];
  float layer, id;
  if (parse_arguments("add_glyph_line", args, nargs, kwnames, names, 6, v) < 0 || to_float(v[4], layer) < 0 ||
      to_float(v[5], id) < 0 || check_argument_type(v[0], imports::glyph_line, "gl", false) < 0 ||
      check_argument_type(v[2], imports::vector3, "position", false) < 0 ||
      check_argument_type(v[3], imports::vector2, "pixel_offset", false) < 0) {
    return fail(op_add_glyph_line);
  }
  return traced(op_add_glyph_line,
                add_glyph_line(reinterpret_cast<BillboardPassObject*>(self), reinterpret_cast<GlyphLineObject*>(v[0]),
                               v[1], reinterpret_cast<Vector3Object*>(v[2]), reinterpret_cast<Vector2Object*>(v[3]),
                               layer, id, 1));
}

int init_placement_strings(Module& m) {
  if (create_module_strings(strings) < 0 || !(float_two = PyFloat_FromDouble(2.0))) return m.fail(__LINE__);
  return 0;
}

}  // namespace vorn::scene::billboard
