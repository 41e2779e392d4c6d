// The class of a shape-renderable module, built from the module's description: construction, the draw
// protocol, the `color` property, and the module's load steps.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tensik/double_single.hpp"
#include "vorn/opengl/drawing_imports.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/scene/renderable/renderable_calls.hpp"
#include "vorn/scene/renderable/shape_imports.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape {

namespace {

using ShapeClass = ExtensionClass<ShapeRenderableObject, &ShapeRenderableObject::program,
                                  &ShapeRenderableObject::render_state, &ShapeRenderableObject::geometry,
                                  &ShapeRenderableObject::draw_state, &ShapeRenderableObject::color>;

// Sizes parameter_names and construct's values array; init_cached_constants refuses a description
// with more parameters, so count + 1 names always fit.
constexpr std::size_t max_parameters = 9;  // the sensor volume's, before `color`

// Built once by init_classes. The c_str of constructor_path and draw_path go to traceback calls,
// and draw_doc's goes into the method table, so these strings must stay unchanged while the class
// exists.
std::string class_path;        // "vorn.scene.renderable.frustum.Frustum"
std::string constructor_path;  // traceback entries
std::string draw_path;
std::string draw_doc;
// Filled by init_cached_constants: the description's parameter names in order, then a new
// reference to "color" at index count. This is the order parse_arguments matches positional and
// keyword arguments against.
PyObject* parameter_names[max_parameters + 1];  // the constructor's, `color` last
// Built once and passed to every Program call in build, so each object's program is made from the
// same shader paths.
PyObject* program_arguments;                    // (vertex shader, fragment shader, None)
// The class's method table points into this vector: draw first, then the description's extra
// methods, then the pickle refusal and the null sentinel.
std::vector<PyMethodDef> methods;

PyObject* str_color;
PyObject* str_scene_state_block;
PyObject* str_uniform_buffer;
PyObject* str_u_world_hi;
PyObject* str_u_world_lo;
PyObject* str_u_color;
PyObject* str_u_id;
PyObject* str_enabled;
PyObject* str_winding_order;
PyObject* str_source_rgb_factor;
PyObject* str_destination_rgb_factor;
PyObject* str_source_alpha_factor;
PyObject* str_destination_alpha_factor;
PyObject* str_depth_mask;
PyObject* str_depth_clamp_enabled;

// Each record fills its pointer with the named string when the module loads; the empty record ends
// the list.
const ModuleStringRecord strings[] = {
    identifier(&str_color, "color"),
    identifier(&str_scene_state_block, "SceneStateBlock"),
    identifier(&str_uniform_buffer, "uniform_buffer"),
    identifier(&str_u_world_hi, "u_world_hi"),
    identifier(&str_u_world_lo, "u_world_lo"),
    identifier(&str_u_color, "u_color"),
    identifier(&str_u_id, "u_id"),
    identifier(&str_enabled, "enabled"),
    identifier(&str_winding_order, "winding_order"),
    identifier(&str_source_rgb_factor, "source_rgb_factor"),
    identifier(&str_destination_rgb_factor, "destination_rgb_factor"),
    identifier(&str_source_alpha_factor, "source_alpha_factor"),
    identifier(&str_destination_alpha_factor, "destination_alpha_factor"),
    identifier(&str_depth_mask, "depth_mask"),
    identifier(&str_depth_clamp_enabled, "depth_clamp_enabled"),
    {},
};

// Lets the imported class pointers be passed to the PyObject_Call family.
PyObject* as_object(void* object) { return static_cast<PyObject*>(object); }

// The geometry, which the collector may have replaced by None; null with RuntimeError then.
PyObject* geometry_of(ShapeRenderableObject* self) {
  // Type-checked against the bound geometry class (subclasses pass), so a member replaced by None
  // raises here instead of being cast.
  if (PyObject_TypeCheck(self->geometry, imports::geometry)) return self->geometry;
  PyErr_Format(PyExc_RuntimeError, "%s has no geometry (its members were cleared)", description.class_name);
  return nullptr;
}

// The geometry's vertex array, checked before its table is used. Borrowed.
opengl::VertexArrayObject* vertex_array_of(ShapeRenderableObject* self) {
  PyObject* geometry = geometry_of(self);
  if (!geometry) return nullptr;
  // The description's accessor reads the field of the concrete geometry type, and that field can
  // itself have been cleared, so the result is checked before its table is used.
  PyObject* array = description.members.vertex_array(geometry);
  if (PyObject_TypeCheck(array, imports::vertex_array.type)) {
    return reinterpret_cast<opengl::VertexArrayObject*>(array);
  }
  PyErr_Format(PyExc_RuntimeError, "%s's geometry has no vertex array (its members were cleared)",
               description.class_name);
  return nullptr;
}

// ----------------------------------------------------------------------------------------- construction

// A constructor argument as the new host object handed to the geometry.
Ref convert(PyObject* value, Conversion conversion) {
  // Each case returns a new Python object holding the converted host value. If the helper fails,
  // its exception stays pending and the Ref is empty, which stops construct.
  switch (conversion) {
    case Conversion::real: {
      double number;
      return Ref::steal(to_double(value, number) < 0 ? nullptr : PyFloat_FromDouble(number));
    }
    case Conversion::integer: {
      std::int32_t number;
      return Ref::steal(to_int32(value, number) < 0 ? nullptr : PyLong_FromLong(number));
    }
    case Conversion::truth: {
      bool truth;
      return Ref::steal(to_bool(value, truth) < 0 ? nullptr : PyBool_FromLong(truth));
    }
  }
  // Reached only with a Conversion value outside the three cases; the empty Ref stops construct.
  return Ref();
}

// Translucent blending over the scene; front faces run clockwise.
int configure(PyObject* render_state) {
  using calls::assign;
  using calls::str_blending;
  using calls::str_facet_culling;
  // Culling, the destination alpha factor, the depth mask and depth clamping come from the
  // description. For SensorVolume these are no culling, GL_ZERO and no depth writes. Blending on,
  // clockwise winding and SRC_ALPHA / ONE_MINUS_SRC_ALPHA colour factors with a ONE source alpha
  // are the same for every shape.
  const RenderSettings& settings = description.settings;
  // `||` stops at the first failing assign, so the settings after it keep the RenderState's own
  // values.
  if (assign(render_state, str_blending, str_enabled, PyBool_FromLong(1)) < 0 ||
      assign(render_state, str_facet_culling, str_enabled, PyBool_FromLong(settings.culling)) < 0 ||
      assign(render_state, str_facet_culling, str_winding_order, PyLong_FromLong(GL_CW)) < 0 ||
      assign(render_state, str_blending, str_source_rgb_factor, PyLong_FromLong(GL_SRC_ALPHA)) < 0 ||
      assign(render_state, str_blending, str_destination_rgb_factor, PyLong_FromLong(GL_ONE_MINUS_SRC_ALPHA)) < 0 ||
      assign(render_state, str_blending, str_source_alpha_factor, PyLong_FromLong(GL_ONE)) < 0 ||
      assign(render_state, str_blending, str_destination_alpha_factor,
             PyLong_FromUnsignedLong(settings.destination_alpha_factor)) < 0 ||
      assign(render_state, nullptr, str_depth_mask, PyBool_FromLong(settings.depth_mask)) < 0) {
    return -1;
  }
  // Depth clamping is only ever switched on, never written false, so with clamp_depth false the
  // RenderState keeps its default.
  return settings.clamp_depth ? assign(render_state, nullptr, str_depth_clamp_enabled, PyBool_FromLong(1)) : 0;
}

// Builds the members in order; each is stored as soon as it is made, so a failure releases what exists.
int build(ShapeRenderableObject* self, PyObject* geometry_arguments, PyObject* color) {
  // The order matters: the draw state needs the program, the render state and the geometry's
  // vertex array. The geometry comes first, and color is stored right after it.
  PyObject* geometry = PyObject_Call(as_object(imports::geometry), geometry_arguments, nullptr);
  if (!geometry) return -1;
  // Py_SETREF releases what the slot held before, so a repeated initialisation replaces the
  // members instead of leaking them.
  Py_SETREF(self->geometry, geometry);
  assign_slot(self->color, color);
  PyObject* program = PyObject_Call(as_object(imports::program), program_arguments, nullptr);
  if (!program) return -1;
  Py_SETREF(self->program, program);
  Ref render_state = Ref::steal(PyObject_CallNoArgs(as_object(imports::render_state)));
  // configure runs before the render state is stored, so on failure the Ref releases the partly
  // configured state and the member keeps its previous value.
  if (!render_state || configure(render_state.get()) < 0) return -1;
  assign_slot(self->render_state, render_state.get());
  // Read back through the stored geometry with its type checks, so a geometry class whose vertex
  // array field is not a VertexArray fails here with RuntimeError.
  opengl::VertexArrayObject* vertex_array = vertex_array_of(self);
  if (!vertex_array) return -1;
  // Built from the stored members, so the draw state refers to the same program whose uniforms the
  // draw later sets.
  PyObject* draw_state = PyObject_CallFunctionObjArgs(as_object(imports::draw_state), self->render_state,
                                                      self->program, as_object(vertex_array), nullptr);
  if (!draw_state) return -1;
  Py_SETREF(self->draw_state, draw_state);
  return 0;
}

// Every argument is converted and tested, in order, before anything is built.
int construct(ShapeRenderableObject* self, PyObject* args, PyObject* kwargs) {
  // For SensorVolume count is 9, so ten names are matched with color last, and values[9] is the
  // color.
  const std::size_t count = description.parameters.size();
  PyObject* values[max_parameters + 1];
  if (parse_arguments("__cinit__", args, kwargs, parameter_names, static_cast<Py_ssize_t>(count + 1), values) < 0) {
    return -1;
  }
  Ref geometry_arguments = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
  if (!geometry_arguments) return -1;
  // PyTuple_SET_ITEM steals the released reference. If a conversion fails, the remaining slots
  // stay null, which releasing the tuple tolerates.
  for (std::size_t i = 0; i < count; ++i) {
    Ref converted = convert(values[i], description.parameters[i].conversion);
    if (!converted) return -1;
    PyTuple_SET_ITEM(geometry_arguments.get(), static_cast<Py_ssize_t>(i), converted.release());
  }
  PyObject* color = values[count];
  // Checked only after every geometry argument has converted, and before anything is built, so a
  // bad color leaves the object untouched.
  if (check_argument_type(color, imports::vector4f, "color", true) < 0) return -1;
  return build(self, geometry_arguments.get(), color);
}

// Installed as the class's initialiser by init_classes. The __cinit__ traceback entry is added
// here once for every failure inside construct.
int initialise(ShapeRenderableObject* self, PyObject* args, PyObject* kwargs) {
  if (construct(self, args, kwargs) < 0) {
    VORN_TRACEBACK(constructor_path.c_str());
    return -1;
  }
  return 0;
}

// ------------------------------------------------------------------------------------------------ draw

// `program.uniforms[name].value = value`.
int set_uniform(ShapeRenderableObject* self, PyObject* name, PyObject* value) {
  // The program is held for the call, so it stays alive even if setting the uniform runs code that
  // replaces self->program.
  Ref program = Ref::borrow(self->program);
  return calls::set_uniform(program.get(), name, value);
}

// The double-single halves of the world matrix, hi for "u_world_hi" and lo for "u_world_lo": the Matrix4f
// objects of to_matrix4ds. A uniform of exactly the Mat4Uniform class only reads a matrix while it
// converts it, so when the world matrix is exactly a Matrix4 it is handed the same halves as matrices on
// the stack; anything else that could keep them gets the real objects, converted when first needed.
class WorldHalves {
 public:
  // Only an exact Matrix4, not a subclass, takes the stack path. Any other world matrix leaves
  // on_stack_ false, and prepare converts it through to_matrix4ds.
  explicit WorldHalves(PyObject* world) : world_(Ref::borrow(world)) {
    if (!Py_IS_TYPE(world, imports::matrix4)) return;
    const double* m = reinterpret_cast<tensik::Matrix4Object*>(world)->m;
    // Each stack half gets its object header by hand, with Matrix4f's type and table, so it passes
    // as a Matrix4f to the uniform's conversion.
    for (tensik::Matrix4fObject& half : stack_) {
      Py_SET_REFCNT(reinterpret_cast<PyObject*>(&half), 1);  // never released: it lives on the stack
      Py_SET_TYPE(reinterpret_cast<PyObject*>(&half), imports::matrix4f.type);
      half.table = imports::matrix4f.table;
    }
    for (int i = 0; i < 16; ++i) {
      // Entry by entry, the hi part goes to stack_[0] and the lo part to stack_[1], as
      // split_double divides it.
      const tensik::DoubleSingleSplit split = tensik::split_double(m[i]);
      stack_[0].m[i] = split.hi;
      stack_[1].m[i] = split.lo;
    }
    // Set only once both halves are complete; set relies on it to choose the stack objects.
    on_stack_ = true;
  }
  WorldHalves(const WorldHalves&) = delete;
  WorldHalves& operator=(const WorldHalves&) = delete;

  // Converts up front where the halves cannot be on the stack, as the draw converts before it sets them.
  int prepare() { return on_stack_ ? 0 : convert(); }

  // `program.uniforms[name].value = half`, half 0 (hi) or 1 (lo).
  int set(ShapeRenderableObject* self, PyObject* name, int half) {
    Ref program = Ref::borrow(self->program);
    Ref uniform = calls::find_uniform(program.get(), name);
    if (!uniform) return -1;
    // Only an exact Mat4Uniform gets a stack object. Any other uniform class, including a
    // subclass, gets the converted Matrix4ds halves, so it can never keep a pointer into the
    // stack.
    if (on_stack_ && Py_IS_TYPE(uniform.get(), imports::mat4_uniform)) {
      return calls::assign_value(uniform.get(), reinterpret_cast<PyObject*>(&stack_[half]));
    }
    // Converts here when prepare skipped it. The lo call then reuses pair_ rather than converting
    // twice.
    if (!pair_ && convert() < 0) return -1;
    auto* halves = reinterpret_cast<tensik::Matrix4dsObject*>(pair_.get());
    return calls::assign_value(uniform.get(), half == 0 ? halves->hi : halves->lo);
  }

 private:
  int convert() {
    // The imported function's result is type-checked before its hi and lo fields are read. On a
    // mismatch pair_ is reset, so a later call does not reuse it.
    pair_ = Ref::steal(imports::to_matrix4ds(reinterpret_cast<tensik::Matrix4Object*>(world_.get()), 0));
    if (!pair_) return -1;
    if (!PyObject_TypeCheck(pair_.get(), imports::matrix4ds)) {
      calls::cannot_convert(pair_.get(), imports::matrix4ds);
      pair_ = Ref();
      return -1;
    }
    return 0;
  }

  Ref world_;
  // Index 0 is hi and 1 is lo, matching set's `half`. They live only as long as this object, which
  // draw_steps keeps for the whole draw.
  tensik::Matrix4fObject stack_[2]{};
  bool on_stack_ = false;
  Ref pair_;  // the Matrix4ds, once converted
};

// Sets "u_color" to the stored color, held for the call.
int set_color(ShapeRenderableObject* self) {
  Ref color = Ref::borrow(self->color);
  return set_uniform(self, str_u_color, color.get());
}

// `program.uniform_blocks["SceneStateBlock"].bind(scene_state.uniform_buffer)`.
int bind_scene_block(ShapeRenderableObject* self, PyObject* scene_state) {
  Ref program = Ref::borrow(self->program);
  return calls::bind_block(program.get(), str_scene_state_block, scene_state, str_uniform_buffer);
}

// `context.draw(primitive, n, draw_state)` over all indices of the geometry's store, counted now.
int context_draw(ShapeRenderableObject* self, PyObject* context, GLenum primitive) {
  // The geometry is looked up when the draw runs, so a geometry cleared since construction raises
  // RuntimeError instead of being read.
  auto store_of = [](void* shape) -> PyObject* {
    PyObject* geometry = geometry_of(static_cast<ShapeRenderableObject*>(shape));
    return geometry ? description.members.elementstore(geometry) : nullptr;
  };
  Ref draw_state = Ref::borrow(self->draw_state);
  return calls::context_draw(context, primitive, store_of, self, draw_state.get());
}

int unbind_vertex_array(ShapeRenderableObject* self) {
  opengl::VertexArrayObject* vertex_array = vertex_array_of(self);
  if (!vertex_array) return -1;
  // Holds the vertex array across the unbind call through its table; a null result from unbind
  // becomes -1.
  Ref held = Ref::borrow(as_object(vertex_array));
  Ref result = Ref::steal(vertex_array->table->unbind(vertex_array, 0));
  return result ? 0 : -1;
}

// The steps of a draw; the ones before a failure stay done.
int draw_steps(ShapeRenderableObject* self, PyObject* context, PyObject* scene_state,
               tensik::TransformObject* transform, float id) {
  // The scene block is bound first. The color is set before the world matrix only when color_first
  // is true; otherwise it comes after both halves.
  if (bind_scene_block(self, scene_state) < 0) return -1;
  if (description.color_first && set_color(self) < 0) return -1;
  // Kept until draw_steps returns, so the stack halves outlive both uniform assignments.
  WorldHalves world(transform->world_matrix);
  if (world.prepare() < 0 || world.set(self, str_u_world_hi, 0) < 0 || world.set(self, str_u_world_lo, 1) < 0) {
    return -1;
  }
  if (!description.color_first && set_color(self) < 0) return -1;
  // The float id is boxed as a Python float for the "u_id" uniform.
  Ref id_value = Ref::steal(PyFloat_FromDouble(id));
  if (!id_value || set_uniform(self, str_u_id, id_value.get()) < 0) return -1;
  // The same indices and draw state are drawn twice: first as triangles for the translucent solid,
  // then as lines for the outlines. A failing triangle draw skips the lines and the unbind.
  if (context_draw(self, context, GL_TRIANGLES) < 0 || context_draw(self, context, GL_LINES) < 0) return -1;
  return unbind_vertex_array(self);
}

// Declared ahead because draw hands its address to draw_entry.
PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

// Used both by the table slot and, through draw_wrapper, by Python calls. draw_entry receives the
// wrapper's address, skip_override, the Transform class and the traceback path, and runs the steps
// below; draw_wrapper passes 1 for skip_override.
PyObject* draw(ShapeRenderableObject* self, PyObject* context, PyObject* scene_state,
               tensik::TransformObject* transform, float id, int skip_override) {
  const calls::DrawSteps steps = [](PyObject* shape, PyObject* c, PyObject* s, tensik::TransformObject* t, float i) {
    return draw_steps(ShapeClass::cast(shape), c, s, t, i);
  };
  return calls::draw_entry(as_object(self), reinterpret_cast<void*>(draw_wrapper), steps, draw_path.c_str(),
                           imports::transform, context, scene_state, transform, id, skip_override);
}

// The one-slot table, installed on the class by init_classes.
const ShapeRenderableTable table = {draw};

PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* values[4];
  float id;
  // A parse failure never reaches draw, so the draw's traceback entry is added here.
  if (calls::parse_draw(args, kwargs, imports::transform, values, id) < 0) {
    VORN_TRACEBACK(draw_path.c_str());
    return nullptr;
  }
  return draw(ShapeClass::cast(self), values[0], values[1], reinterpret_cast<tensik::TransformObject*>(values[2]), id,
              1);
}

// A new reference to the stored color. The property has no setter, so color can only change
// through another initialisation.
PyObject* get_color(PyObject* self, void*) { return Py_NewRef(ShapeClass::cast(self)->color); }

PyGetSetDef properties[] = {
    {"color", get_color, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------ load steps

int init_cached_constants(Module& m) {
  const auto& parameters = description.parameters;
  // Checked before anything is interned, so the fixed arrays always hold count + 1 names.
  if (parameters.size() > max_parameters) {
    PyErr_SetString(PyExc_SystemError, "too many constructor parameters");
    return m.fail(__LINE__);
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!(parameter_names[i] = PyUnicode_InternFromString(parameters[i].name))) return m.fail(__LINE__);
  }
  // str_color must already have been filled from `strings` when this runs.
  parameter_names[parameters.size()] = Py_NewRef(str_color);
  // "(ssO)" builds (vertex shader, fragment shader, None), taking a new reference to None.
  program_arguments = Py_BuildValue("(ssO)", description.vertex_shader, description.fragment_shader, Py_None);
  if (!program_arguments || calls::create_strings() < 0) return m.fail(__LINE__);
  // A module's own constants step, when its description has one.
  return description.init_constants ? description.init_constants(m) : 0;
}

int init_classes(Module& m) {
  // For SensorVolume this gives "vorn.scene.renderable.sensor_volume.SensorVolume". The
  // constructor and draw paths append ".__cinit__" and ".draw" to it.
  class_path = std::string(description.module_name) + "." + description.class_name;
  constructor_path = class_path + ".__cinit__";
  draw_path = class_path + ".draw";
  draw_doc = std::string(description.class_name) + ".draw(self, context, scene_state, Transform transform, float id)";
  // Assigning replaces the whole vector, so the list always starts with draw.
  methods = {{"draw", method(draw_wrapper), METH_VARARGS | METH_KEYWORDS, draw_doc.c_str()}};
  methods.insert(methods.end(), description.methods.begin(), description.methods.end());
  const PyMethodDef closing[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};
  methods.insert(methods.end(), std::begin(closing), std::end(closing));
  // Both must be set before ready builds the class.
  ShapeClass::table = &table;
  ShapeClass::initialise = initialise;
  return ready<ShapeClass>(m, class_path.c_str(), description.class_name, sizeof(ShapeRenderableObject),
                           methods.data(), properties, true, nullptr, description.doc) < 0
             ? m.fail(__LINE__)
             : 0;
}

}  // namespace

PyObject* load_module(const char* source_path) {
  // The short module name is the text after the last dot, for example "sensor_volume"; without a
  // dot it is the whole name.
  const char* dot = std::strrchr(description.module_name, '.');
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT, dot ? dot + 1 : description.module_name,
                                   description.module_doc, -1, nullptr};
  static const ModuleDefinition module_definition{
      .dotted_name = description.module_name,
      .source_path = source_path,
      .definition = &definition,
      .strings = strings,
      .init_cached_constants = init_cached_constants,
      .init_classes = init_classes,
      .import_classes = imports::import_classes,
      .import_variables = opengl::import_enum_map_step,
      .import_functions = imports::import_functions,
  };
  // The definition and the Module are static, so they are made on the first call only; a later
  // call reuses them with the first source_path.
  static Module module{module_definition};
  return module.load();
}

// The class built by init_classes, for use outside this file.
PyTypeObject* shape_type() { return &ShapeClass::type; }
// The imported Vector4f class, null until import_classes has run.
PyTypeObject* color_type() { return imports::vector4f; }

}  // namespace vorn::scene::renderable::shape
