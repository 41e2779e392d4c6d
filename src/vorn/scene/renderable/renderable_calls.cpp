/*
 * Helpers behind the renderable draw protocol that reach a program's uniforms and uniform blocks,
 * a context's draw and texture units, render-state components and texture loading through host
 * attribute lookup. Where fast_paths names the exact class, or the exact native method or
 * descriptor, they call the native table directly. Steps are chained with Ref::steal(previous ?
 * next : nullptr), so the first failure leaves its exception pending and skips the rest. The
 * interned names are made by create_strings and must exist before any call.
 */
#include "vorn/scene/renderable/renderable_calls.hpp"

#include <cstdint>

#include "vorn/opengl/context.hpp"
#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/glsl/uniform_block.hpp"
#include "vorn/runtime/args.hpp"
#include "vorn/runtime/classes.hpp"

namespace vorn::scene::renderable::calls {

// Zero-initialised, so every call takes the ordinary lookup until a loading module fills in the
// members.
FastPaths fast_paths;

// These names are exported for other modules; the ones in the anonymous namespace are used only
// here.
PyObject* str_set_texture;
PyObject* str_set_texture_sampler;
PyObject* str_blending;
PyObject* str_facet_culling;
PyObject* str_resource;
PyObject* str_texture_parameters;

namespace {

PyObject* str_context;
PyObject* str_scene_state;
PyObject* str_transform;
PyObject* str_id;
PyObject* str_uniforms;
PyObject* str_value;
PyObject* str_uniform_blocks;
PyObject* str_bind;
PyObject* str_draw;
PyObject* str_texture_units;
PyObject* str_from_file;
PyObject* str_get_texture_path;
PyObject* str_linear_mipmap_wrap;

// Ends with an empty record, which marks the end of the list for create_module_strings.
const ModuleStringRecord strings[] = {
    identifier(&str_set_texture, "set_texture"),
    identifier(&str_set_texture_sampler, "set_texture_sampler"),
    identifier(&str_blending, "blending"),
    identifier(&str_facet_culling, "facet_culling"),
    identifier(&str_context, "context"),
    identifier(&str_scene_state, "scene_state"),
    identifier(&str_transform, "transform"),
    identifier(&str_id, "id"),
    identifier(&str_uniforms, "uniforms"),
    identifier(&str_value, "value"),
    identifier(&str_uniform_blocks, "uniform_blocks"),
    identifier(&str_bind, "bind"),
    identifier(&str_draw, "draw"),
    identifier(&str_texture_units, "texture_units"),
    identifier(&str_from_file, "from_file"),
    identifier(&str_resource, "resource"),
    identifier(&str_get_texture_path, "get_texture_path"),
    identifier(&str_texture_parameters, "TextureParameters2D"),
    identifier(&str_linear_mipmap_wrap, "LINEAR_MIPMAP_WRAP"),
    {},
};

// The program's `uniforms` or `uniform_blocks`, fetched anew for every use. The property of exactly the
// Program class returns the member itself, so that is read directly; any other object is asked by name.
Ref program_mapping(PyObject* program, PyObject* name, PyObject* opengl::glsl::ProgramObject::*member) {
  // An exact type test, so a subclass that overrides the property goes through PyObject_GetAttr
  // instead.
  if (Py_IS_TYPE(program, fast_paths.program)) {
    return Ref::borrow(reinterpret_cast<opengl::glsl::ProgramObject*>(program)->*member);
  }
  return Ref::steal(PyObject_GetAttr(program, name));
}

// `mapping[key]`; a dictionary is read directly (a miss then raises the same KeyError as indexing).
Ref item(const Ref& mapping, PyObject* key) {
  if (!mapping) return Ref();
  // Only an exact dict is read directly; a subclass with its own lookup takes PyObject_GetItem. On
  // a miss with no error, the code falls through to PyObject_GetItem so that call raises the
  // KeyError.
  if (PyDict_CheckExact(mapping.get())) {
    PyObject* found = PyDict_GetItemWithError(mapping.get(), key);
    if (found) return Ref::borrow(found);
    if (PyErr_Occurred()) return Ref();
  }
  return Ref::steal(PyObject_GetItem(mapping.get(), key));
}

// `owner.attribute`, or `owner` itself without an attribute. New reference or null.
Ref buffer_of(PyObject* owner, PyObject* attribute) {
  return attribute ? Ref::steal(PyObject_GetAttr(owner, attribute)) : Ref::borrow(owner);
}

}  // namespace

int create_strings() { return create_module_strings(strings); }

PyObject* draw_entry(PyObject* self, void* wrapper, DrawSteps steps, const char* draw_path,
                     PyTypeObject* transform_class, PyObject* context, PyObject* scene_state,
                     tensik::TransformObject* transform, float id, int skip_override) {
  // A null transform is passed on to an override as None.
  PyObject* transform_object = transform ? reinterpret_cast<PyObject*>(transform) : Py_None;
  PyObject* result = nullptr;
  // When skip_override is nonzero, or dispatch does not report handled, the typed body below runs
  // instead of an override.
  if (!skip_override && dispatch_object(self, str_draw, wrapper, result, context, scene_state, transform_object, id) ==
                            Dispatch::handled) {
    if (!result) VORN_TRACEBACK(draw_path);
    return result;
  }
  // The false flag makes None fail the transform test, so steps never receives a null transform.
  if (check_argument_type(transform_object, transform_class, "transform", false) < 0 ||
      steps(self, context, scene_state, transform, id) < 0) {
    VORN_TRACEBACK(draw_path);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// values and names follow the same order; id is converted before the transform is tested, so a bad
// id is reported first.
int parse_draw(PyObject* args, PyObject* kwargs, PyTypeObject* transform_class, PyObject** values, float& id) {
  PyObject* names[] = {str_context, str_scene_state, str_transform, str_id};
  double number;
  if (parse_arguments("draw", args, kwargs, names, 4, values) < 0 || to_double(values[3], number) < 0 ||
      check_argument_type(values[2], transform_class, "transform", false) < 0) {
    return -1;
  }
  id = narrow_to_float(number);
  return 0;
}

Ref find_uniform(PyObject* program, PyObject* name) {
  return item(program_mapping(program, str_uniforms, &opengl::glsl::ProgramObject::uniforms), name);
}

// A uniform whose assignment reaches the uniform classes' own setter gets it directly: the setter converts
// the value and sends it through the uniform's table.
int assign_value(PyObject* uniform, PyObject* value) {
  // assigns_through confirms that a normal assignment would reach this same descriptor, so calling
  // the setter directly changes nothing observable.
  if (fast_paths.uniform_value && assigns_through(uniform, str_value, fast_paths.uniform_value)) {
    return set_through(fast_paths.uniform_value, uniform, value);
  }
  return PyObject_SetAttr(uniform, str_value, value);
}

int set_uniform(PyObject* program, PyObject* name, PyObject* value) {
  Ref uniform = find_uniform(program, name);
  // A missing uniform (KeyError) or a failed mapping fetch returns -1 without any assignment being
  // made.
  return uniform ? assign_value(uniform.get(), value) : -1;
}

int set_uniform(PyObject* program, PyObject* name, double value) {
  // The temporary host float is released when the call returns, whether it succeeds or fails.
  Ref number = Ref::steal(PyFloat_FromDouble(value));
  return number ? set_uniform(program, name, number.get()) : -1;
}

int set_uniform(PyObject* program, PyObject* name, long value) {
  Ref number = Ref::steal(PyLong_FromLong(value));
  return number ? set_uniform(program, name, number.get()) : -1;
}

// Where `bind` is the block class's own method, it is run as that method runs it: through the block's table.
int bind_block(PyObject* program, PyObject* block, PyObject* owner, PyObject* attribute) {
  // item returns an empty Ref when the mapping fetch failed, so that exception passes straight
  // through here.
  Ref found = item(program_mapping(program, str_uniform_blocks, &opengl::glsl::ProgramObject::uniform_blocks), block);
  if (!found) return -1;
  // Fast path: the buffer is fetched only after the method check, and the block's table bind is
  // called with the buffer.
  if (fast_paths.block_bind && finds_method(found.get(), str_bind, fast_paths.block_bind)) {
    Ref buffer = buffer_of(owner, attribute);
    if (!buffer) return -1;
    auto* uniform_block = reinterpret_cast<opengl::glsl::UniformBlockObject*>(found.get());
    return Ref::steal(uniform_block->table->bind(uniform_block, buffer.get(), 1)) ? 0 : -1;
  }
  // Ordinary path: bind is looked up before the buffer is read, as the declared order requires.
  Ref bind = Ref::steal(PyObject_GetAttr(found.get(), str_bind));
  Ref buffer = bind ? buffer_of(owner, attribute) : Ref();
  Ref result = Ref::steal(buffer ? PyObject_CallOneArg(bind.get(), buffer.get()) : nullptr);
  return result ? 0 : -1;
}

// Exactly a Context is drawn through its table, as its host method draws.
int context_draw(PyObject* context, GLenum primitive, PyObject* (*store_of)(void* owner), void* owner,
                 PyObject* draw_state) {
  // Only an exact Context takes the table path; for any other object, draw is looked up before the
  // store is fetched.
  const bool native = fast_paths.context && fast_paths.context->is_exact(context);
  Ref method = native ? Ref() : Ref::steal(PyObject_GetAttr(context, str_draw));
  // store_of is called only after the native check or a successful lookup; its result is borrowed.
  PyObject* found = native || method ? store_of(owner) : nullptr;
  if (!found) return -1;
  Ref store = Ref::borrow(found);
  const Py_ssize_t count = PyObject_Length(store.get());
  if (count < 0) return -1;
  Ref held_state = Ref::borrow(draw_state);
  // The table takes an int32 count, so a native context with more than INT32_MAX elements falls
  // back to the host method.
  if (native && count <= INT32_MAX) {
    auto* target = reinterpret_cast<opengl::ContextObject*>(context);
    return Ref::steal(target->table->draw_raising(target, primitive, static_cast<std::int32_t>(count),
                                                  held_state.get()))
               ? 0
               : -1;
  }
  // A native context that overflowed has not looked up draw yet, so the lookup happens here.
  if (!method && !(method = Ref::steal(PyObject_GetAttr(context, str_draw)))) return -1;
  Ref primitive_object = Ref::steal(PyLong_FromUnsignedLong(primitive));
  Ref count_object = Ref::steal(PyLong_FromSsize_t(count));
  if (!primitive_object || !count_object) return -1;
  PyObject* arguments[] = {primitive_object.get(), count_object.get(), held_state.get()};
  Ref result = Ref::steal(PyObject_Vectorcall(method.get(), arguments, 3, nullptr));
  return result ? 0 : -1;
}

int context_draw(PyObject* context, GLenum primitive, PyObject* store, PyObject* draw_state) {
  // A captureless lambda turns into the function pointer and returns the owner itself as the
  // store.
  return context_draw(context, primitive, [](void* given) { return static_cast<PyObject*>(given); }, store,
                      draw_state);
}

int texture_units_call(PyObject* context, PyObject* method, long unit, PyObject* value) {
  Ref units = Ref::steal(PyObject_GetAttr(context, str_texture_units));
  Ref callable = Ref::steal(units ? PyObject_GetAttr(units.get(), method) : nullptr);
  // Each step runs only when the one before it succeeded; the first null makes the function return
  // -1.
  Ref unit_object = Ref::steal(callable ? PyLong_FromLong(unit) : nullptr);
  if (!unit_object) return -1;
  PyObject* arguments[] = {unit_object.get(), value};
  Ref result = Ref::steal(PyObject_Vectorcall(callable.get(), arguments, 2, nullptr));
  return result ? 0 : -1;
}

int assign(PyObject* render_state, PyObject* component, PyObject* attribute, PyObject* value) {
  // value is owned first, so it is released on every path, including a failed component lookup.
  Ref owned = Ref::steal(value);
  if (!owned) return -1;
  Ref target = component ? Ref::steal(PyObject_GetAttr(render_state, component)) : Ref::borrow(render_state);
  return target ? PyObject_SetAttr(target.get(), attribute, owned.get()) : -1;
}

int store(PyObject*& member, PyObject* made) {
  if (!made) return -1;
  // Py_SETREF releases the previous member only after the new one is in place.
  Py_SETREF(member, made);
  return 0;
}

PyObject* call_method(PyObject* object, PyObject* name) { return PyObject_CallMethodNoArgs(object, name); }

int cannot_convert(PyObject* value, PyTypeObject* type) {
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(value)->tp_name, type->tp_name);
  return -1;
}

// The chain goes from_file lookup, resource global, texture path, presets global, then the
// LINEAR_MIPMAP_WRAP attribute; the first failure returns null.
PyObject* load_texture(Module& module, PyTypeObject* texture_class, PyObject* name) {
  Ref from_file = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(texture_class), str_from_file));
  Ref resource = Ref::steal(from_file ? vorn::module_global(module, str_resource) : nullptr);
  Ref path = Ref::steal(resource ? PyObject_CallMethodOneArg(resource.get(), str_get_texture_path, name) : nullptr);
  Ref presets = Ref::steal(path ? vorn::module_global(module, str_texture_parameters) : nullptr);
  Ref parameters = Ref::steal(presets ? PyObject_GetAttr(presets.get(), str_linear_mipmap_wrap) : nullptr);
  if (!parameters) return nullptr;
  PyObject* arguments[] = {path.get(), parameters.get()};
  Ref texture = Ref::steal(PyObject_Vectorcall(from_file.get(), arguments, 2, nullptr));
  if (!texture) return nullptr;
  // None passes through unchecked; any other result must be a texture_class instance.
  if (texture.get() != Py_None && !PyObject_TypeCheck(texture.get(), texture_class)) {
    cannot_convert(texture.get(), texture_class);
    return nullptr;
  }
  return texture.release();
}

}  // namespace vorn::scene::renderable::calls
