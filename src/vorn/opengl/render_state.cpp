// vorn.opengl.render_state: RenderState and its components. Plain settings objects: the Context reads them
// when it applies a draw state; nothing here calls GL.
#include "vorn/opengl/render_state.hpp"

#include <cstddef>
#include <span>

#include "vorn/runtime/classes.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::opengl;

// ------------------------------------------------------------------------------------ setting fields

// How one 32-bit setting converts from and to the host. `allowed` lists the valid enumeration values.
enum class Kind { flag, enumeration, int32, uint32, non_negative, real };
// One Field per attribute, passed to Python as the getset closure so that get_field and set_field
// serve every setting of every class here. offset is the byte position of the value inside the
// Python object, taken with offsetof in the FIELD macros below.
struct Field {
  Kind kind;
  std::size_t offset;
  const char* what;  // names the setting in messages ("blend factor")
  // Empty except for enumeration fields, and set_field only looks at it for Kind::enumeration.
  std::span<const GLenum> allowed;
};

// Reinterprets the bytes at field.offset inside the object as a T. The caller picks T to match the
// field's kind: int32_t for flags, int32 and non_negative, uint32_t for uint32 and enumeration,
// GLfloat for real. The getter and setter use the same pairing, so a value is always read back the
// way it was stored.
template <class T>
T& at(PyObject* self, const Field& field) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(self) + field.offset);
}

// Getter shared by all settings: turns the stored 32 bits into a Python bool, int or float
// according to the kind. Flags are stored as 0 or 1 and come back as False or True. uint32 and
// enumeration fall into the default branch and are read unsigned.
PyObject* get_field(PyObject* self, void* closure) {
  const Field& field = *static_cast<const Field*>(closure);
  switch (field.kind) {
    case Kind::flag: return PyBool_FromLong(at<std::int32_t>(self, field));
    case Kind::int32:
    case Kind::non_negative: return PyLong_FromLong(at<std::int32_t>(self, field));
    case Kind::real: return PyFloat_FromDouble(at<GLfloat>(self, field));
    default: return PyLong_FromUnsignedLong(at<std::uint32_t>(self, field));
  }
}

// Setter shared by all settings: converts with the runtime's to_* helpers and checks the kind's
// range before storing anything, so a rejected value leaves the old setting untouched. Returns 0,
// or -1 with an exception set, as the getset protocol expects.
int set_field(PyObject* self, PyObject* value, void* closure) {
  const Field& field = *static_cast<const Field*>(closure);
  // Python passes a null value for del. The settings live inside the object and always exist, so
  // deletion is refused.
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "render-state settings cannot be deleted");
    return -1;
  }
  switch (field.kind) {
    case Kind::flag: {
      bool flag;
      if (vorn::to_bool(value, flag) < 0) return -1;
      at<std::int32_t>(self, field) = flag;
      return 0;
    }
    case Kind::int32:
    case Kind::non_negative: {
      std::int32_t number;
      if (vorn::to_int32(value, number) < 0) return -1;
      // int32 and non_negative share one conversion; only non_negative rejects values below zero.
      // For example, setting a scissor width of -1 raises ValueError naming "scissor width", and
      // the stored width keeps its old value.
      if (field.kind == Kind::non_negative && number < 0) {
        PyErr_Format(PyExc_ValueError, "%s must not be negative (got %d)", field.what, number);
        return -1;
      }
      at<std::int32_t>(self, field) = number;
      return 0;
    }
    case Kind::real: {
      double number;
      if (vorn::to_double(value, number) < 0) return -1;
      // The range test is written negated so that NaN, which fails both comparisons, is rejected
      // too. 0.0 and 1.0 pass, while 1.5 and -0.1 raise. The double is narrowed to GLfloat only
      // after it has passed the check.
      if (!(number >= 0.0 && number <= 1.0)) {
        PyErr_Format(PyExc_ValueError, "%s must lie in [0, 1] (got %R)", field.what, value);
        return -1;
      }
      at<GLfloat>(self, field) = static_cast<GLfloat>(number);
      return 0;
    }
    case Kind::uint32:
    case Kind::enumeration: {
      std::uint32_t number;
      // Both unsigned kinds convert the same way. A uint32 field, such as a stencil mask or the
      // restart index, takes any 32-bit value, while an enumeration goes on to the list check
      // below.
      if (vorn::to_uint32(value, "GLenum", number) < 0) return -1;
      if (field.kind == Kind::enumeration) {
        bool valid = false;
        // Linear scan of the field's own list. The longest list is blend_factors with 15 entries,
        // so each assignment costs at most 15 comparisons.
        for (GLenum allowed : field.allowed) valid = valid || allowed == number;
        // An invalid value would only show up later, as a GL error at draw time.
        if (!valid) {
          // Shows the rejected value in hex padded to at least four digits, followed by the
          // field's noun, e.g. "0x0001 is not a valid blend equation".
          PyErr_Format(PyExc_ValueError, "0x%04x is not a valid %s", number, field.what);
          return -1;
        }
      }
      at<std::uint32_t>(self, field) = number;
      return 0;
    }
  }
  // Each of the six kinds returns inside the switch, so this is reached only if kind holds a value
  // outside the enumeration.
  return 0;
}

// Value lists for the enumeration fields. Each Field keeps a span over one of these arrays, and
// the arrays are namespace-scope, so they live as long as the Fields that point at them.
const GLenum comparisons[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum stencil_operations[] = {GL_KEEP, GL_ZERO,      GL_REPLACE, GL_INCR,
                                     GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};
const GLenum blend_factors[] = {GL_ZERO,
                                GL_ONE,
                                GL_SRC_COLOR,
                                GL_ONE_MINUS_SRC_COLOR,
                                GL_DST_COLOR,
                                GL_ONE_MINUS_DST_COLOR,
                                GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_ALPHA,
                                GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA,
                                GL_CONSTANT_COLOR,
                                GL_ONE_MINUS_CONSTANT_COLOR,
                                GL_CONSTANT_ALPHA,
                                GL_ONE_MINUS_CONSTANT_ALPHA,
                                GL_SRC_ALPHA_SATURATE};
const GLenum blend_equations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
const GLenum culled_faces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
const GLenum windings[] = {GL_CW, GL_CCW};

// FIELD leaves allowed empty, which suits every kind except enumeration. ENUM_FIELD passes the
// array itself, from which the span takes its length.
#define FIELD(T, member, kind, what) \
  Field { Kind::kind, offsetof(T, member), what, {} }
#define ENUM_FIELD(T, member, what, allowed) \
  Field { Kind::enumeration, offsetof(T, member), what, allowed }
// One PyGetSetDef entry: the attribute name, the shared getter and setter, no docstring, and the
// Field as closure. The closure slot is a plain void*, which cannot hold a pointer to const, so
// the cast removes const. get_field and set_field only read the Field, never write it.
#define SETTING(name, field) {name, get_field, set_field, nullptr, const_cast<Field*>(&field)}
// Sentinel that ends each table: Python stops scanning at the null name.
#define END_SETTINGS {nullptr, nullptr, nullptr, nullptr, nullptr}

// An empty "what" does no harm here. Only non_negative, real and enumeration fields print it, and
// flag, int32 and uint32 fields never reach those messages.
const Field restart_enabled = FIELD(PrimitiveRestartObject, enabled, flag, "");
const Field restart_index = FIELD(PrimitiveRestartObject, index, uint32, "");
PyGetSetDef primitive_restart_settings[] = {SETTING("enabled", restart_enabled), SETTING("index", restart_index),
                                            END_SETTINGS};

const Field culling_enabled = FIELD(FacetCullingObject, enabled, flag, "");
const Field culling_face = ENUM_FIELD(FacetCullingObject, face, "culled face", culled_faces);
const Field culling_winding = ENUM_FIELD(FacetCullingObject, winding_order, "winding order", windings);
PyGetSetDef facet_culling_settings[] = {SETTING("enabled", culling_enabled), SETTING("face", culling_face),
                                        SETTING("winding_order", culling_winding), END_SETTINGS};

const Field scissor_enabled = FIELD(ScissorTestObject, enabled, flag, "");
const Field scissor_x = FIELD(ScissorTestObject, x, int32, "");
const Field scissor_y = FIELD(ScissorTestObject, y, int32, "");
const Field scissor_width = FIELD(ScissorTestObject, width, non_negative, "scissor width");
const Field scissor_height = FIELD(ScissorTestObject, height, non_negative, "scissor height");
PyGetSetDef scissor_test_settings[] = {SETTING("enabled", scissor_enabled), SETTING("x", scissor_x),
                                       SETTING("y", scissor_y), SETTING("width", scissor_width),
                                       SETTING("height", scissor_height), END_SETTINGS};

// All three stencil operations share one list and one noun. An error therefore says "stencil
// operation" without naming which of the three was set.
const Field face_stencil_fail =
    ENUM_FIELD(StencilTestFaceObject, stencil_fail_operation, "stencil operation", stencil_operations);
const Field face_depth_fail =
    ENUM_FIELD(StencilTestFaceObject, depth_fail_stencil_pass_operation, "stencil operation", stencil_operations);
const Field face_depth_pass =
    ENUM_FIELD(StencilTestFaceObject, depth_pass_stencil_pass_operation, "stencil operation", stencil_operations);
const Field face_function = ENUM_FIELD(StencilTestFaceObject, function, "comparison function", comparisons);
// The reference value is signed and checked only for fitting in 32 bits. The mask is unsigned, so
// all 32 bits can be set.
const Field face_reference = FIELD(StencilTestFaceObject, reference_value, int32, "");
const Field face_mask = FIELD(StencilTestFaceObject, mask, uint32, "");
PyGetSetDef stencil_test_face_settings[] = {
    SETTING("stencil_fail_operation", face_stencil_fail),
    SETTING("depth_fail_stencil_pass_operation", face_depth_fail),
    SETTING("depth_pass_stencil_pass_operation", face_depth_pass),
    SETTING("function", face_function),
    SETTING("reference_value", face_reference),
    SETTING("mask", face_mask),
    END_SETTINGS};

const Field stencil_enabled = FIELD(StencilTestObject, enabled, flag, "");

const Field depth_test_enabled = FIELD(DepthTestObject, enabled, flag, "");
const Field depth_test_function = ENUM_FIELD(DepthTestObject, function, "comparison function", comparisons);
PyGetSetDef depth_test_settings[] = {SETTING("enabled", depth_test_enabled),
                                     SETTING("function", depth_test_function), END_SETTINGS};

// Each end is kept in [0, 1] on its own. Nothing here makes near lie below far, so near 0.9 with
// far 0.1 is accepted.
const Field range_near = FIELD(DepthRangeObject, near_value, real, "depth range near");
const Field range_far = FIELD(DepthRangeObject, far_value, real, "depth range far");
PyGetSetDef depth_range_settings[] = {SETTING("near", range_near), SETTING("far", range_far), END_SETTINGS};

const Field mask_red = FIELD(ColorMaskObject, red, flag, "");
const Field mask_green = FIELD(ColorMaskObject, green, flag, "");
const Field mask_blue = FIELD(ColorMaskObject, blue, flag, "");
const Field mask_alpha = FIELD(ColorMaskObject, alpha, flag, "");
PyGetSetDef color_mask_settings[] = {SETTING("red", mask_red), SETTING("green", mask_green),
                                     SETTING("blue", mask_blue), SETTING("alpha", mask_alpha), END_SETTINGS};

// One equation covers both colour and alpha, while colour and alpha each have their own source and
// destination factors.
const Field blend_equation = ENUM_FIELD(BlendingObject, equation, "blend equation", blend_equations);
const Field blend_enabled = FIELD(BlendingObject, enabled, flag, "");
const Field blend_source_rgb = ENUM_FIELD(BlendingObject, source_rgb_factor, "blend factor", blend_factors);
const Field blend_source_alpha = ENUM_FIELD(BlendingObject, source_alpha_factor, "blend factor", blend_factors);
const Field blend_destination_rgb =
    ENUM_FIELD(BlendingObject, destination_rgb_factor, "blend factor", blend_factors);
const Field blend_destination_alpha =
    ENUM_FIELD(BlendingObject, destination_alpha_factor, "blend factor", blend_factors);
PyGetSetDef blending_settings[] = {SETTING("equation", blend_equation),
                                   SETTING("enabled", blend_enabled),
                                   SETTING("source_rgb_factor", blend_source_rgb),
                                   SETTING("source_alpha_factor", blend_source_alpha),
                                   SETTING("destination_rgb_factor", blend_destination_rgb),
                                   SETTING("destination_alpha_factor", blend_destination_alpha),
                                   END_SETTINGS};

// RenderState's own flags, stored beside its component members and served by the same getter and
// setter.
const Field state_depth_mask = FIELD(RenderStateObject, depth_mask, flag, "");
const Field state_depth_clamp = FIELD(RenderStateObject, depth_clamp_enabled, flag, "");

// ------------------------------------------------------------------------------------------- classes

using PrimitiveRestartClass = vorn::ExtensionClass<PrimitiveRestartObject>;
using FacetCullingClass = vorn::ExtensionClass<FacetCullingObject>;
using ScissorTestClass = vorn::ExtensionClass<ScissorTestObject>;
using StencilTestFaceClass = vorn::ExtensionClass<StencilTestFaceObject>;
using StencilTestClass =
    vorn::ExtensionClass<StencilTestObject, &StencilTestObject::front_face, &StencilTestObject::back_face>;
using DepthTestClass = vorn::ExtensionClass<DepthTestObject>;
using DepthRangeClass = vorn::ExtensionClass<DepthRangeObject>;
using ColorMaskClass = vorn::ExtensionClass<ColorMaskObject>;
using BlendingClass = vorn::ExtensionClass<BlendingObject>;
using RenderStateClass =
    vorn::ExtensionClass<RenderStateObject, &RenderStateObject::primitive_restart, &RenderStateObject::facet_culling,
                         &RenderStateObject::scissor_test, &RenderStateObject::stencil_test,
                         &RenderStateObject::depth_test, &RenderStateObject::depth_range,
                         &RenderStateObject::color_mask, &RenderStateObject::blending>;

// Constructors take no argument; they set the defaults of GL (the depth test excepted, see the header).
int no_arguments(PyObject* args, PyObject* kwargs, const char* qualified_name) {
  // parse_arguments gets no parameter names (nullptr with a count of 0), so the only call it
  // accepts is one with no arguments. On a failure the caller's qualified name goes to
  // VORN_TRACEBACK and -1 is returned.
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0) {
    VORN_TRACEBACK(qualified_name);
    return -1;
  }
  return 0;
}

// Calls the class with no arguments, so its initialiser sets the defaults, then stores the new
// object in slot. Py_SETREF releases whatever slot held only after storing, so a second call
// replaces the old object rather than leaking it. If the call fails, slot keeps its old value and
// -1 is returned with the exception set.
int create(PyTypeObject& type, PyObject*& slot) {
  PyObject* object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&type));
  if (!object) return -1;
  Py_SETREF(slot, object);
  return 0;
}

// Defaults are written before the argument check, so the fields hold defined values even when
// construction then fails.
int initialise_primitive_restart(PrimitiveRestartObject* self, PyObject* args, PyObject* kwargs) {
  self->enabled = 0;
  self->index = 0;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.PrimitiveRestart.__cinit__");
}

int initialise_facet_culling(FacetCullingObject* self, PyObject* args, PyObject* kwargs) {
  self->enabled = 0;
  self->face = GL_BACK;
  self->winding_order = GL_CCW;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.FacetCulling.__cinit__");
}

int initialise_scissor_test(ScissorTestObject* self, PyObject* args, PyObject* kwargs) {
  // The chained assignment zeroes enabled and the whole box. A width and height of 0 are within
  // what the non_negative check allows.
  self->enabled = self->x = self->y = self->width = self->height = 0;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.ScissorTest.__cinit__");
}

int initialise_stencil_test_face(StencilTestFaceObject* self, PyObject* args, PyObject* kwargs) {
  self->stencil_fail_operation = GL_KEEP;
  self->depth_fail_stencil_pass_operation = GL_KEEP;
  self->depth_pass_stencil_pass_operation = GL_KEEP;
  self->function = GL_ALWAYS;
  self->reference_value = 0;
  // All 32 mask bits are set. Because the getter reads it unsigned, Python sees 4294967295 rather
  // than -1.
  self->mask = 0xFFFFFFFFu;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.StencilTestFace.__cinit__");
}

int initialise_stencil_test(StencilTestObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.render_state.StencilTest.__cinit__";
  self->enabled = 0;
  if (no_arguments(args, kwargs, name) < 0) return -1;
  // The faces are created only after the argument check succeeds. The || chain stops at the first
  // failure, so if the front face fails, the back face is never created.
  if (create(StencilTestFaceClass::type, self->front_face) < 0 ||
      create(StencilTestFaceClass::type, self->back_face) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  return 0;
}

int initialise_depth_test(DepthTestObject* self, PyObject* args, PyObject* kwargs) {
  self->enabled = 1;
  self->function = GL_LESS;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.DepthTest.__cinit__");
}

int initialise_depth_range(DepthRangeObject* self, PyObject* args, PyObject* kwargs) {
  // The defaults sit exactly on the bounds that set_field allows for real fields.
  self->near_value = 0.0f;
  self->far_value = 1.0f;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.DepthRange.__cinit__");
}

int initialise_color_mask(ColorMaskObject* self, PyObject* args, PyObject* kwargs) {
  // All four colour channels start writable.
  self->red = self->green = self->blue = self->alpha = 1;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.ColorMask.__cinit__");
}

int initialise_blending(BlendingObject* self, PyObject* args, PyObject* kwargs) {
  self->equation = GL_FUNC_ADD;
  self->enabled = 0;
  // A source factor of ONE and a destination factor of ZERO under FUNC_ADD give src*1 + dst*0.
  // Enabling blending without changing the factors therefore writes the source colour unchanged.
  self->source_rgb_factor = GL_ONE;
  self->source_alpha_factor = GL_ONE;
  self->destination_rgb_factor = GL_ZERO;
  self->destination_alpha_factor = GL_ZERO;
  return no_arguments(args, kwargs, "vorn.opengl.render_state.Blending.__cinit__");
}

int initialise_render_state(RenderStateObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.render_state.RenderState.__cinit__";
  self->depth_mask = 1;
  self->depth_clamp_enabled = 0;
  if (no_arguments(args, kwargs, name) < 0) return -1;
  // The eight components are created in declaration order. The || chain stops at the first
  // failure, so later components are not created.
  if (create(PrimitiveRestartClass::type, self->primitive_restart) < 0 ||
      create(FacetCullingClass::type, self->facet_culling) < 0 ||
      create(ScissorTestClass::type, self->scissor_test) < 0 ||
      create(StencilTestClass::type, self->stencil_test) < 0 ||
      create(DepthTestClass::type, self->depth_test) < 0 ||
      create(DepthRangeClass::type, self->depth_range) < 0 ||
      create(ColorMaskClass::type, self->color_mask) < 0 ||
      create(BlendingClass::type, self->blending) < 0) {
    VORN_TRACEBACK(name);
    return -1;
  }
  return 0;
}

// Component members are read-only: each call returns the owner's own component object.
template <std::size_t Offset>
PyObject* get_member(PyObject* self, void*) {
  // Offset is a template argument taken from offsetof, so each component attribute gets its own
  // getter instantiation and needs no closure. Py_NewRef gives the caller a new reference while
  // the owner keeps its own.
  return Py_NewRef(*reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + Offset));
}
// The null setter makes the attribute read-only, so assigning to it raises AttributeError.
#define COMPONENT(T, name) {#name, get_member<offsetof(T, name)>, nullptr, nullptr, nullptr}

// Built here, apart from stencil_enabled, because COMPONENT needs get_member, which is defined
// just above.
PyGetSetDef stencil_test_settings[] = {SETTING("enabled", stencil_enabled),
                                       COMPONENT(StencilTestObject, front_face),
                                       COMPONENT(StencilTestObject, back_face), END_SETTINGS};

PyGetSetDef render_state_settings[] = {COMPONENT(RenderStateObject, primitive_restart),
                                       COMPONENT(RenderStateObject, facet_culling),
                                       COMPONENT(RenderStateObject, scissor_test),
                                       COMPONENT(RenderStateObject, stencil_test),
                                       COMPONENT(RenderStateObject, depth_test),
                                       COMPONENT(RenderStateObject, depth_range),
                                       COMPONENT(RenderStateObject, color_mask),
                                       COMPONENT(RenderStateObject, blending),
                                       SETTING("depth_mask", state_depth_mask),
                                       SETTING("depth_clamp_enabled", state_depth_clamp),
                                       END_SETTINGS};

// The one method table shared by all ten classes: the pickle refusal entry and the terminator.
PyMethodDef refusing_methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_primitive_restart =
    "PrimitiveRestart()\n"
    "\n"
    "Part of a RenderState, primitive restart: enabled, and the index that restarts a strip, each a\n"
    "setting read and written as an attribute. Takes no arguments.";
constexpr const char* doc_facet_culling =
    "FacetCulling()\n"
    "\n"
    "Part of a RenderState, face culling: enabled, the face culled and the winding order of front faces,\n"
    "each a setting read and written as an attribute. Takes no arguments.";
constexpr const char* doc_scissor_test =
    "ScissorTest()\n"
    "\n"
    "Part of a RenderState, the scissor test: enabled, and the box x, y, width, height, each a setting\n"
    "read and written as an attribute. Takes no arguments.";
constexpr const char* doc_stencil_test_face =
    "StencilTestFace()\n"
    "\n"
    "Part of a RenderState, the stencil test of one face: function, reference value, mask and the three\n"
    "operations, each a setting read and written as an attribute. Takes no arguments.";
constexpr const char* doc_stencil_test =
    "StencilTest()\n"
    "\n"
    "Part of a RenderState, the stencil test: enabled, and a StencilTestFace for the front and one for\n"
    "the back faces, each a setting read and written as an attribute. Takes no arguments.";
constexpr const char* doc_depth_test =
    "DepthTest()\n"
    "\n"
    "Part of a RenderState, the depth test: enabled, and its function, each a setting read and written as\n"
    "an attribute. Takes no arguments.";
constexpr const char* doc_depth_range =
    "DepthRange()\n"
    "\n"
    "Part of a RenderState, the depth range: near and far, each a setting read and written as an\n"
    "attribute. Takes no arguments.";
constexpr const char* doc_color_mask =
    "ColorMask()\n"
    "\n"
    "Part of a RenderState, the colour writes: red, green, blue and alpha, each a setting read and\n"
    "written as an attribute. Takes no arguments.";
constexpr const char* doc_blending =
    "Blending()\n"
    "\n"
    "Part of a RenderState, blending: enabled, its equation and its source and destination factors for\n"
    "colour and alpha, each a setting read and written as an attribute. Takes no arguments.";
constexpr const char* doc_render_state =
    "RenderState()\n"
    "\n"
    "The GL render state one draw runs with: its parts (primitive_restart, facet_culling, scissor_test,\n"
    "stencil_test, depth_test, depth_range, color_mask, blending), depth_mask and depth_clamp_enabled. A\n"
    "Context sets it at each draw. Takes no arguments.";

// Stores the initialiser in the Glue class's static member, then passes the rest to vorn::ready.
// sizeof(T) fixes the instance size, which the offsets in the Field and component tables index
// into.
template <class Glue, class T>
int ready_component(Module& m, const char* name, const char* short_name, int (*initialise)(T*, PyObject*, PyObject*),
                    PyGetSetDef* settings, bool collectable, const char* doc) {
  Glue::initialise = initialise;
  return vorn::ready<Glue>(m, name, short_name, sizeof(T), refusing_methods, settings, collectable, nullptr, doc);
}

// StencilTestFace is readied before StencilTest, and every component before RenderState, because
// those initialisers create instances of the earlier types. Only StencilTest and RenderState pass
// collectable as true; they are the only two holding references to other Python objects.
int init_classes(Module& m) {
  if (ready_component<PrimitiveRestartClass>(m, "vorn.opengl.render_state.PrimitiveRestart", "PrimitiveRestart",
                                             initialise_primitive_restart, primitive_restart_settings, false,
                                             doc_primitive_restart) < 0 ||
      ready_component<FacetCullingClass>(m, "vorn.opengl.render_state.FacetCulling", "FacetCulling",
                                         initialise_facet_culling, facet_culling_settings, false,
                                         doc_facet_culling) < 0 ||
      ready_component<ScissorTestClass>(m, "vorn.opengl.render_state.ScissorTest", "ScissorTest",
                                        initialise_scissor_test, scissor_test_settings, false, doc_scissor_test) < 0 ||
      ready_component<StencilTestFaceClass>(m, "vorn.opengl.render_state.StencilTestFace", "StencilTestFace",
                                            initialise_stencil_test_face, stencil_test_face_settings, false,
                                            doc_stencil_test_face) < 0 ||
      ready_component<StencilTestClass>(m, "vorn.opengl.render_state.StencilTest", "StencilTest",
                                        initialise_stencil_test, stencil_test_settings, true, doc_stencil_test) < 0 ||
      ready_component<DepthTestClass>(m, "vorn.opengl.render_state.DepthTest", "DepthTest", initialise_depth_test,
                                      depth_test_settings, false, doc_depth_test) < 0 ||
      ready_component<DepthRangeClass>(m, "vorn.opengl.render_state.DepthRange", "DepthRange",
                                       initialise_depth_range, depth_range_settings, false, doc_depth_range) < 0 ||
      ready_component<ColorMaskClass>(m, "vorn.opengl.render_state.ColorMask", "ColorMask", initialise_color_mask,
                                      color_mask_settings, false, doc_color_mask) < 0 ||
      ready_component<BlendingClass>(m, "vorn.opengl.render_state.Blending", "Blending", initialise_blending,
                                     blending_settings, false, doc_blending) < 0 ||
      ready_component<RenderStateClass>(m, "vorn.opengl.render_state.RenderState", "RenderState",
                                        initialise_render_state, render_state_settings, true, doc_render_state) < 0) {
    // The || chain stops at the first class that fails to ready, so no class after it is readied.
    return m.fail(__LINE__);
  }
  return 0;
}

// An m_size of -1 tells Python the module keeps its state in globals, here module_state, rather
// than in per-module memory.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "render_state",
                          "Render states: depth, stencil, blending, culling, scissor and colour writes of a draw.",
                          -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.render_state",
    .source_path = "vorn\\opengl\\render_state.cpp",
    .definition = &definition,
    .init_classes = init_classes,
};
// Single namespace-scope Module holding the definition above; the entry point below loads through
// it.
Module module_state{module_definition};

}  // namespace

// Python finds this entry point by the last component of the module's name, render_state, and
// returns whatever module_state.load gives it.
PyMODINIT_FUNC PyInit_render_state() { return module_state.load(); }
