// BillboardPass: construction (render state, program, vertex layout, sampler), queueing records that the
// caller built, and the one draw call per frame.
#include <iterator>

#include "vorn/opengl/operation.hpp"
#include "vorn/scene/sprites/billboard_pass_module.hpp"

namespace vorn::scene::billboard {
namespace {

using opengl::Operation;
using opengl::fail;
using opengl::traced;
using PassClass = ExtensionClass<BillboardPassObject, &BillboardPassObject::draw_state,
                                 &BillboardPassObject::render_state, &BillboardPassObject::program,
                                 &BillboardPassObject::vertex_array, &BillboardPassObject::vertex_description,
                                 &BillboardPassObject::vertex_buffer, &BillboardPassObject::texture_sampler>;

// Dotted path of the class; each Operation below appends a method name to it, so a failure is
// reported under a name such as the draw method's full path.
#define PASS_PATH "vorn.scene.sprites.billboard_pass.BillboardPass"

// Interned method, attribute and keyword names, filled by create_module_strings from the table
// below; each pointer stays null until that has run.
PyObject *str_add_sprite, *str_add_glyph_line, *str_add_sprite_vertex, *str_draw, *str_context, *str_orbit_camera,
    *str_texture, *str_blending, *str_facet_culling, *str_enabled, *str_source_alpha_factor, *str_source_rgb_factor,
    *str_destination_rgb_factor, *str_destination_alpha_factor, *str_depth_mask, *str_depth_clamp_enabled,
    *str_logz_fcoef, *str_near, *str_u_logz_fcoef, *str_u_logz_near, *str_uniforms, *str_value, *str_texture_units,
    *str_set_texture_sampler, *str_set_texture, *str_buffer_data, *str_unbind, *str_add_vertex,
    *str_u_viewport_size;

// Each record pairs one global above with its text; the empty record at the end marks where the
// table stops.
const ModuleStringRecord strings[] = {
    identifier(&str_add_sprite, "add_sprite"),
    identifier(&str_add_glyph_line, "add_glyph_line"),
    identifier(&str_add_sprite_vertex, "add_sprite_vertex"),
    identifier(&str_draw, "draw"),
    identifier(&str_context, "context"),
    identifier(&str_orbit_camera, "orbit_camera"),
    identifier(&str_texture, "texture"),
    identifier(&str_blending, "blending"),
    identifier(&str_facet_culling, "facet_culling"),
    identifier(&str_enabled, "enabled"),
    identifier(&str_source_alpha_factor, "source_alpha_factor"),
    identifier(&str_source_rgb_factor, "source_rgb_factor"),
    identifier(&str_destination_rgb_factor, "destination_rgb_factor"),
    identifier(&str_destination_alpha_factor, "destination_alpha_factor"),
    identifier(&str_depth_mask, "depth_mask"),
    identifier(&str_depth_clamp_enabled, "depth_clamp_enabled"),
    identifier(&str_logz_fcoef, "logz_fcoef"),
    identifier(&str_near, "near"),
    identifier(&str_u_logz_fcoef, "u_logz_fcoef"),
    identifier(&str_u_logz_near, "u_logz_near"),
    identifier(&str_uniforms, "uniforms"),
    identifier(&str_value, "value"),
    identifier(&str_texture_units, "texture_units"),
    identifier(&str_set_texture_sampler, "set_texture_sampler"),
    identifier(&str_set_texture, "set_texture"),
    identifier(&str_buffer_data, "buffer_data"),
    identifier(&str_unbind, "unbind"),
    identifier(&str_add_vertex, "add_vertex"),
    identifier(&str_u_viewport_size, "u_viewport_size"),
    {},
};

// Made once at load: the numbers of the vertex layout and the render state, the program's shader files and
// the sampler's settings.
PyObject* integers[97];  // 0 to 96; the locations, component counts and offsets of the layout
// Python int copies of GL enum values, made once by init_pass_constants and passed to Python calls
// as they are: GL_FLOAT is the component type of every layout field.
PyObject* int_gl_float;
// The blend factors that configure gives both the colour and the alpha channels.
PyObject* int_src_alpha;
PyObject* int_one_minus_src_alpha;
PyObject* program_arguments;        // the three shader files: vertex, fragment, geometry
PyObject* sampler_arguments;        // trilinear minification, linear magnification, clamped, anisotropy 1

// Location, components and byte offset of each record field.
struct AttributeLayout {
  // Location is the shader input index, components the count of floats, offset the byte distance
  // from the start of a record.
  int location, components, offset;
};
// The fields lie back to back: four of two floats, three of four, then four single floats, so a
// record spans 96 bytes; location 4 starts at 32, after four fields of 8 bytes, and location 7 at
// 80, after three more of 16.
constexpr AttributeLayout layout[] = {{0, 2, 0},  {1, 2, 8},  {2, 2, 16}, {3, 2, 24}, {4, 4, 32}, {5, 4, 48},
                                      {6, 4, 64}, {7, 1, 80}, {8, 1, 84}, {9, 1, 88}, {10, 1, 92}};

// Declared ahead of their definitions because the Operation records below take their addresses.
PyObject* add_sprite_vertex_wrapper(PyObject* self, PyObject* record);
PyObject* draw_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Each Operation pairs a method name with its wrapper's address and the dotted name used when a
// call fails; the override checks in add_sprite_vertex and draw are given it.
const Operation op_add_sprite_vertex{&str_add_sprite_vertex, opengl::wrapper_address(add_sprite_vertex_wrapper),
                                     PASS_PATH ".add_sprite_vertex"};
const Operation op_draw{&str_draw, opengl::wrapper_address(draw_wrapper), PASS_PATH ".draw"};
// No name and no wrapper: initialise never checks for a Python override, and this record only
// names its failures.
const Operation op_init{nullptr, nullptr, PASS_PATH ".__cinit__"};

PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }
BillboardPassObject* cast(PyObject* self) { return PassClass::cast(self); }

// A member that a native operation reads, which the collector may have replaced by None: the standard
// AttributeError for `attribute` then, as the same read from Python would give.
PyObject* member(PyObject* value, PyTypeObject* type, PyObject* attribute) {
  // The value is returned borrowed when it is of `type`; a vertex_buffer replaced by None and read
  // for buffer_data raises "'NoneType' object has no attribute 'buffer_data'".
  if (PyObject_TypeCheck(value, type)) return value;
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%U'", Py_TYPE(value)->tp_name, attribute);
  return nullptr;
}

// `attribute` only names the operation in the error; draw and queue_record hold the returned
// buffer in a Ref before calling into it.
DynamicSpriteVertexBufferObject* buffer_of(BillboardPassObject* self, PyObject* attribute) {
  return reinterpret_cast<DynamicSpriteVertexBufferObject*>(
      member(self->vertex_buffer, sprite_vertex_buffer_type(), attribute));
}

// ----------------------------------------------------------------------------------------- construction

// `render_state.<component>.<attribute> = value`, the component fetched anew (none: the state itself).
int assign(PyObject* render_state, PyObject* component, PyObject* attribute, PyObject* value) {
  // GetAttr gives a new reference, which the Ref owns, while the state itself is only borrowed; a
  // failed fetch keeps its exception pending and returns -1 without trying the set.
  Ref target = component ? Ref::steal(PyObject_GetAttr(render_state, component)) : Ref::borrow(render_state);
  return target ? PyObject_SetAttr(target.get(), attribute, value) : -1;
}

// Blended over what is already drawn, both faces, depth tested but not written.
int configure(PyObject* render_state) {
  // The && chain stops at the first failed assignment, leaving that exception pending. Source
  // alpha against one minus source alpha on both colour and alpha is the usual over blend, and
  // with depth writes off these quads never hide what is drawn after them.
  const bool ok = assign(render_state, str_blending, str_enabled, Py_True) == 0 &&
                  assign(render_state, str_facet_culling, str_enabled, Py_False) == 0 &&
                  assign(render_state, str_blending, str_source_alpha_factor, int_src_alpha) == 0 &&
                  assign(render_state, str_blending, str_source_rgb_factor, int_src_alpha) == 0 &&
                  assign(render_state, str_blending, str_destination_rgb_factor, int_one_minus_src_alpha) == 0 &&
                  assign(render_state, str_blending, str_destination_alpha_factor, int_one_minus_src_alpha) == 0 &&
                  assign(render_state, nullptr, str_depth_mask, Py_False) == 0 &&
                  assign(render_state, nullptr, str_depth_clamp_enabled, Py_False) == 0;
  return ok ? 0 : -1;
}

// The eleven record fields as attributes of the buffer, in location order; the stride is the buffer's.
int describe_records(PyObject* description, PyObject* buffer) {
  // The description's native table is called directly, so `description` must be the vertex
  // description that build has just made.
  auto* target = reinterpret_cast<opengl::VertexDescriptionObject*>(description);
  for (const AttributeLayout& field : layout) {
    // Each call is vertex_attribute(buffer, location, components, GL_FLOAT, False, offset); the
    // field {5, 4, 48} passes the ints 5, 4 and 48. add_attribute's result is only tested for
    // null.
    Ref attribute = Ref::steal(PyObject_CallFunctionObjArgs(as_object(imports::vertex_attribute), buffer,
                                                            integers[field.location], integers[field.components],
                                                            int_gl_float, Py_False, integers[field.offset], nullptr));
    if (!attribute || !Ref::steal(target->table->add_attribute(target, attribute.get(), 0))) return -1;
  }
  return 0;
}

// Builds the members in order; each is stored as soon as it exists, so a failure releases what was made.
int build(BillboardPassObject* self) {
  // The order follows the dependencies: the buffer exists before records are described on it, the
  // description before the vertex array made from it, and render state, program and vertex array
  // before the draw state that takes all three. Py_SETREF drops any member that an earlier
  // initialisation left.
  PyObject* render_state = PyObject_CallNoArgs(as_object(imports::render_state));
  if (!render_state) return -1;
  Py_SETREF(self->render_state, render_state);
  if (configure(render_state) < 0) return -1;
  PyObject* program = PyObject_Call(as_object(imports::program), program_arguments, nullptr);
  if (!program) return -1;
  Py_SETREF(self->program, program);
  PyObject* buffer = PyObject_CallNoArgs(as_object(sprite_vertex_buffer_type()));
  if (!buffer) return -1;
  Py_SETREF(self->vertex_buffer, buffer);
  PyObject* description = PyObject_CallNoArgs(as_object(imports::vertex_description.type));
  if (!description) return -1;
  Py_SETREF(self->vertex_description, description);
  if (describe_records(description, buffer) < 0) return -1;
  PyObject* vertex_array =
      PyObject_CallFunctionObjArgs(as_object(imports::vertex_array.type), description, Py_None, nullptr);
  if (!vertex_array) return -1;
  Py_SETREF(self->vertex_array, vertex_array);
  PyObject* draw_state = PyObject_CallFunctionObjArgs(as_object(imports::draw_state), render_state, program,
                                                      vertex_array, nullptr);
  if (!draw_state) return -1;
  Py_SETREF(self->draw_state, draw_state);
  PyObject* sampler = PyObject_Call(as_object(imports::texture_sampler), sampler_arguments, nullptr);
  if (!sampler) return -1;
  Py_SETREF(self->texture_sampler, sampler);
  return 0;
}

// Any arguments are ignored.
int initialise(BillboardPassObject* self, PyObject*, PyObject*) {
  // fail with op_init reports the failure under the class's __cinit__ path; the exception raised
  // by build's failed step is the one the caller sees.
  if (build(self) < 0) {
    fail(op_init);
    return -1;
  }
  return 0;
}

// ------------------------------------------------------------------------------------ add_sprite_vertex

PyObject* add_sprite_vertex(BillboardPassObject* self, SpriteVertex vertex, int skip_override) {
  PyObject* result = nullptr;
  // When a Python redefinition of add_sprite_vertex ran, its result or pending error is returned
  // as it is and nothing is queued here.
  if (record_overridden(op_add_sprite_vertex, skip_override, self, vertex, result)) {
    return traced(op_add_sprite_vertex, result);
  }
  // A -1 from queue_record keeps its exception, such as the AttributeError raised when the buffer
  // member is no longer a sprite vertex buffer.
  if (queue_record(self, vertex) < 0) return fail(op_add_sprite_vertex);
  Py_RETURN_NONE;
}

PyObject* add_sprite_vertex_wrapper(PyObject* self, PyObject* record) {
  SpriteVertex vertex;
  // The single METH_O argument is the record in dict form; a dict that sprite_vertex_from_dict
  // rejects fails before anything is queued.
  if (sprite_vertex_from_dict(record, vertex) < 0) return fail(op_add_sprite_vertex);
  return traced(op_add_sprite_vertex, add_sprite_vertex(cast(self), vertex, 1));
}

// --------------------------------------------------------------------------------------------------- draw

// `program.uniforms[name].value = camera.<attribute>`, the value passed on as it is.
int set_camera_uniform(BillboardPassObject* self, PyObject* orbit_camera, PyObject* attribute, PyObject* name) {
  // The camera attribute is read first and each later step fails with its own exception pending,
  // such as the error uniforms[name] raises when the program lacks that uniform.
  Ref value = Ref::steal(PyObject_GetAttr(orbit_camera, attribute));
  if (!value) return -1;
  // Held in a Ref so the program stays alive while its uniforms are read, even if that read
  // replaces the member.
  Ref program = Ref::borrow(self->program);
  Ref uniforms = Ref::steal(PyObject_GetAttr(program.get(), str_uniforms));
  Ref uniform = Ref::steal(uniforms ? PyObject_GetItem(uniforms.get(), name) : nullptr);
  return uniform ? PyObject_SetAttr(uniform.get(), str_value, value.get()) : -1;
}

// `program.uniforms["u_viewport_size"].value = Vector2f(width, height)` of GL's viewport, where the program has
// that uniform: the geometry stage works out each quad's texels per pixel with it, the level its colour is read
// at.
int set_viewport_uniform(BillboardPassObject* self) {
  Ref program = Ref::borrow(self->program);
  Ref uniforms = Ref::steal(PyObject_GetAttr(program.get(), str_uniforms));
  if (!uniforms) return -1;
  // PySequence_Contains gives -1 on error, 0 when absent, 1 when present; -1 and 0 both return at
  // once, so a program without the uniform costs no GL query and counts as success.
  const int present = PySequence_Contains(uniforms.get(), str_u_viewport_size);
  if (present <= 0) return present;
  GLint viewport[4] = {0, 0, 0, 0};
  // GL_VIEWPORT yields x, y, width and height; a viewport of 0, 0, 1280, 720 sets the uniform to
  // Vector2f(1280.0, 720.0).
  glGetIntegerv(GL_VIEWPORT, viewport);
  Ref size = Ref::steal(PyObject_CallFunction(as_object(imports::vector2f), "dd", static_cast<double>(viewport[2]),
                                              static_cast<double>(viewport[3])));
  // The item is fetched only once the vector exists; a failed constructor returns -1 with its
  // error.
  Ref uniform = Ref::steal(size ? PyObject_GetItem(uniforms.get(), str_u_viewport_size) : nullptr);
  return uniform ? PyObject_SetAttr(uniform.get(), str_value, size.get()) : -1;
}

// `context.texture_units.<method>(*arguments)`, the units fetched anew.
int call_texture_units(PyObject* context, PyObject* method, PyObject* unit, PyObject* value) {
  Ref units = Ref::steal(PyObject_GetAttr(context, str_texture_units));
  if (!units) return -1;
  // arguments[0] is the units object as self, so the method receives (unit, value); the count of 3
  // includes it.
  PyObject* arguments[] = {units.get(), unit, value};
  return Ref::steal(PyObject_VectorcallMethod(method, arguments, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr))
             ? 0
             : -1;
}

// `context.draw(GL_POINTS, count, draw_state)`
int draw_points(BillboardPassObject* self, PyObject* context, std::int32_t count) {
  // Each record is drawn as one point; count is what was uploaded, not the buffer's count at this
  // moment.
  Ref count_value = Ref::steal(PyLong_FromLong(count));
  if (!count_value) return -1;
  Ref draw_state = Ref::borrow(self->draw_state);
  // integers[0] is the int 0, the value OpenGL gives GL_POINTS, passed as the draw mode; the
  // context is the draw method's self.
  PyObject* arguments[] = {context, integers[0], count_value.get(), draw_state.get()};
  return Ref::steal(PyObject_VectorcallMethod(str_draw, arguments, 4 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr))
             ? 0
             : -1;
}

int unbind_vertex_array(BillboardPassObject* self) {
  PyObject* array = member(self->vertex_array, imports::vertex_array.type, str_unbind);
  if (!array) return -1;
  // Held so that the array outlives the unbind call, even if the member is replaced while it runs.
  Ref held = Ref::borrow(array);
  auto* vertex_array = reinterpret_cast<opengl::VertexArrayObject*>(array);
  return Ref::steal(vertex_array->table->unbind(vertex_array, 0)) ? 0 : -1;
}

// The steps of a draw of `buffer`'s records (held by the caller); a failure leaves the queued records queued,
// but for a MemoryError (see `draw`).
int draw_steps(BillboardPassObject* self, DynamicSpriteVertexBufferObject* buffer, PyObject* context,
               PyObject* orbit_camera, PyObject* texture) {
  // What is uploaded now is what is drawn and then taken out of use. Records queued while the draw runs
  // (by code the context or the camera calls back into) wait for the next draw.
  const std::int32_t uploaded = buffer->count;
  // The sampler is held for the whole draw. The steps stop at the first failure: upload, camera
  // uniforms, viewport, sampler and texture on unit 0, draw, unbind, then the sampler taken off
  // unit 0.
  Ref sampler = Ref::borrow(self->texture_sampler);
  if (!Ref::steal(table_of(buffer)->buffer_data(buffer, 0)) ||
      set_camera_uniform(self, orbit_camera, str_logz_fcoef, str_u_logz_fcoef) < 0 ||
      set_camera_uniform(self, orbit_camera, str_near, str_u_logz_near) < 0 || set_viewport_uniform(self) < 0 ||
      call_texture_units(context, str_set_texture_sampler, integers[0], sampler.get()) < 0 ||
      call_texture_units(context, str_set_texture, integers[0], texture) < 0 ||
      draw_points(self, context, uploaded) < 0 || unbind_vertex_array(self) < 0 ||
      call_texture_units(context, str_set_texture_sampler, integers[0], Py_None) < 0) {
    return -1;
  }
  // flush is used only when every record present was uploaded. Otherwise the newcomers stay: 10
  // uploaded and 3 queued by callbacks give a count of 13, and retiring 10 moves those 3 to the
  // front for the next draw.
  if (buffer->count == uploaded) return Ref::steal(table_of(buffer)->flush(buffer, 0)) ? 0 : -1;
  retire_records(buffer, uploaded);
  return 0;
}

PyObject* draw(BillboardPassObject* self, PyObject* context, PyObject* orbit_camera, PyObject* texture,
               int skip_override) {
  PyObject* result = nullptr;
  // When a Python redefinition of draw ran, its result stands in for this one and nothing is
  // uploaded.
  if (opengl::overridden(op_draw, skip_override, self, result, context, orbit_camera, texture)) {
    return traced(op_draw, result);
  }
  // A failed member read returns before anything is uploaded or retired; the Ref keeps the
  // retirements below on this buffer even if drawing replaces the member.
  DynamicSpriteVertexBufferObject* buffer = buffer_of(self, str_buffer_data);
  if (!buffer) return fail(op_draw);
  Ref held = Ref::borrow(as_object(buffer));
  // The count before the draw is what a MemoryError retires; records queued while the failed draw
  // ran are kept.
  const std::int32_t queued = buffer->count;
  if (draw_steps(self, buffer, context, orbit_camera, texture) < 0) {
    // Records there is no memory for would fail every later draw too, and the pass would never draw again:
    // they go as after a draw that succeeds, and the error still tells the caller that they were not drawn.
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
      vorn::KeptError kept;
      retire_records(buffer, queued);
    }
    return fail(op_draw);
  }
  Py_RETURN_NONE;
}

PyObject* draw_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The three arguments by position or keyword, in this order.
  PyObject* names[] = {str_context, str_orbit_camera, str_texture};
  PyObject* values[3];
  if (parse_arguments("draw", args, nargs, kwnames, names, 3, values) < 0) return fail(op_draw);
  return traced(op_draw, draw(cast(self), values[0], values[1], values[2], 1));
}

// The class's native entry points in the table's field order; add_sprite and add_glyph_line are
// defined with the placement operations.
const BillboardPassTable pass_table{add_sprite, add_glyph_line, add_sprite_vertex, draw};

// Each docstring gives the Python signature; add_sprite_vertex takes its one dict through METH_O,
// the others take fastcall arguments with keywords.
PyMethodDef methods[] = {
    {"add_sprite", method(add_sprite_wrapper), METH_FASTCALL | METH_KEYWORDS,
     "BillboardPass.add_sprite(self, Sprite sprite, orbit_camera, Vector3 position, Vector2 pixel_offset, "
     "Vector4f color, Vector4f outline, Vector4f glow, double scale, float layer, float id)"},
    {"add_glyph_line", method(add_glyph_line_wrapper), METH_FASTCALL | METH_KEYWORDS,
     "BillboardPass.add_glyph_line(self, GlyphLine gl, orbit_camera, Vector3 position, Vector2 pixel_offset, "
     "float layer, float id)"},
    {"add_sprite_vertex", add_sprite_vertex_wrapper, METH_O, "BillboardPass.add_sprite_vertex(self, SpriteVertex v)"},
    {"draw", method(draw_wrapper), METH_FASTCALL | METH_KEYWORDS,
     "BillboardPass.draw(self, context, orbit_camera, texture)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int queue_record(BillboardPassObject* self, const SpriteVertex& vertex) {
  DynamicSpriteVertexBufferObject* buffer = buffer_of(self, str_add_vertex);
  if (!buffer) return -1;
  // Held so that the buffer outlives add_vertex even if the member is replaced during the call; a
  // null result gives -1 with its exception pending.
  Ref held = Ref::borrow(as_object(buffer));
  return Ref::steal(table_of(buffer)->add_vertex(buffer, vertex, 0)) ? 0 : -1;
}

int init_pass_constants(Module& m) {
  if (create_module_strings(strings) < 0) return m.fail(__LINE__);
  // A number used more than once is made once: 2 is location 2 and the component count of four
  // fields, and 4 is a location and a count, so the null test skips the repeats.
  for (const AttributeLayout& field : layout) {
    for (int value : {field.location, field.components, field.offset}) {
      if (!integers[value] && !(integers[value] = PyLong_FromLong(value))) return m.fail(__LINE__);
    }
  }
  // These five are tested together below: a failed PyLong_FromLong or Py_BuildValue leaves null
  // with its exception, and any null fails the whole step.
  int_gl_float = PyLong_FromLong(GL_FLOAT);
  int_src_alpha = PyLong_FromLong(GL_SRC_ALPHA);
  int_one_minus_src_alpha = PyLong_FromLong(GL_ONE_MINUS_SRC_ALPHA);
  program_arguments = Py_BuildValue("(sss)", "billboard_pass\\signed_depth_field_vs.glsl",
                                    "billboard_pass\\signed_depth_field_fs.glsl",
                                    "billboard_pass\\signed_depth_field_gs.glsl");
  // The "k" codes pass each enum as an unsigned long and "d" the anisotropy as a float, in the
  // order the sampler's constructor takes them.
  sampler_arguments =
      Py_BuildValue("(kkkkd)", static_cast<unsigned long>(GL_LINEAR_MIPMAP_LINEAR), static_cast<unsigned long>(GL_LINEAR),
                    static_cast<unsigned long>(GL_CLAMP), static_cast<unsigned long>(GL_CLAMP), 1.0);
  const bool ok = int_gl_float && int_src_alpha && int_one_minus_src_alpha && program_arguments && sampler_arguments;
  return ok ? 0 : m.fail(__LINE__);
}

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_billboard_pass =
    "BillboardPass()\n"
    "\n"
    "Draws sprites and text lines placed at scene points, facing the viewer at a size in pixels:\n"
    "add_sprite and add_glyph_line add records for the next draw, and draw(context, orbit_camera,\n"
    "texture) draws the records added since the last one, depth-sorted, with fill, outline and glow, from\n"
    "one texture array (an atlas's or a font's: one draw for each). Needs a current GL context; takes no\n"
    "arguments.";

int ready_billboard_pass(Module& m) {
  // Set before ready, so the readied type already carries the native table and the initialiser
  // that runs build.
  PassClass::table = &pass_table;
  PassClass::initialise = initialise;
  return ready<PassClass>(m, PASS_PATH, "BillboardPass", sizeof(BillboardPassObject), methods, nullptr, true, nullptr,
                          doc_billboard_pass) < 0
             ? m.fail(__LINE__)
             : 0;
}

}  // namespace vorn::scene::billboard
