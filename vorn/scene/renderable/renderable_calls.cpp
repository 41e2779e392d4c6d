/*
 * Small helpers that reach into Python objects by attribute names held as module strings. They set
 * uniform values, bind uniform blocks, issue a context draw, call texture-unit methods, assign
 * render-state members and load a texture file. create_strings fills every name in the strings
 * table, and the helpers read those globals, so it must run first. On success the helpers return 0
 * or a new reference; on failure they return -1 or null, stopping at the first failed step with
 * its exception left pending.
 */
#include "vorn/scene/renderable/renderable_calls.hpp"

namespace vorn::scene::renderable::calls {

// Names used by other renderable code. The ones in the unnamed namespace below are used only in
// this file.
PyObject* str_set_texture;
PyObject* str_set_texture_sampler;
PyObject* str_blending;
PyObject* str_facet_culling;
PyObject* str_resource;
PyObject* str_texture_parameters;

namespace {

PyObject* str_uniforms;
PyObject* str_value;
PyObject* str_uniform_blocks;
PyObject* str_bind;
PyObject* str_draw;
PyObject* str_texture_units;
PyObject* str_from_file;
PyObject* str_get_texture_path;
PyObject* str_linear_mipmap_wrap;

// Each record ties one global to its text. The trailing empty record marks the end of the table.
const ModuleStringRecord strings[] = {
    identifier(&str_set_texture, "set_texture"),
    identifier(&str_set_texture_sampler, "set_texture_sampler"),
    identifier(&str_blending, "blending"),
    identifier(&str_facet_culling, "facet_culling"),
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

// `mapping_owner.<mapping>[key]`, the mapping fetched anew. New reference or null.
PyObject* item_of(PyObject* owner, PyObject* mapping, PyObject* key) {
  // The mapping is read again on every call rather than cached, so it reflects the owner's current
  // state.
  Ref items = Ref::steal(PyObject_GetAttr(owner, mapping));
  return items ? PyObject_GetItem(items.get(), key) : nullptr;
}

}  // namespace

int create_strings() { return create_module_strings(strings); }

int set_uniform(PyObject* program, PyObject* name, PyObject* value) {
  // Sets program.uniforms[name].value = value. A name missing from the mapping fails with whatever
  // error the lookup raises.
  Ref uniform = Ref::steal(item_of(program, str_uniforms, name));
  return uniform ? PyObject_SetAttr(uniform.get(), str_value, value) : -1;
}

int set_uniform(PyObject* program, PyObject* name, double value) {
  // Boxes the number and defers to the object overload. For example, 0.5 sets the uniform's value
  // to the float 0.5.
  Ref number = Ref::steal(PyFloat_FromDouble(value));
  return number ? set_uniform(program, name, number.get()) : -1;
}

int set_uniform(PyObject* program, PyObject* name, long value) {
  Ref number = Ref::steal(PyLong_FromLong(value));
  return number ? set_uniform(program, name, number.get()) : -1;
}

int bind_block(PyObject* program, PyObject* block, PyObject* buffer) {
  Ref found = Ref::steal(item_of(program, str_uniform_blocks, block));
  // Calls bind(buffer) on program.uniform_blocks[block]. The call's return value is dropped and
  // only success counts.
  Ref result = Ref::steal(found ? PyObject_CallMethodOneArg(found.get(), str_bind, buffer) : nullptr);
  return result ? 0 : -1;
}

// Calls context.draw(primitive, count, draw_state), where count is the length of store; the store
// itself is not passed. For a store of 36 elements this becomes draw(primitive, 36, draw_state).
int context_draw(PyObject* context, GLenum primitive, PyObject* store, PyObject* draw_state) {
  Ref method = Ref::steal(PyObject_GetAttr(context, str_draw));
  // The method is looked up before the length is taken, so a context without draw fails before the
  // store is measured.
  if (!method) return -1;
  Ref held_store = Ref::borrow(store);
  const Py_ssize_t count = PyObject_Length(held_store.get());
  if (count < 0) return -1;
  // GLenum is unsigned, hence the unsigned conversion.
  Ref primitive_object = Ref::steal(PyLong_FromUnsignedLong(primitive));
  Ref count_object = Ref::steal(PyLong_FromSsize_t(count));
  if (!primitive_object || !count_object) return -1;
  PyObject* arguments[] = {primitive_object.get(), count_object.get(), draw_state};
  Ref result = Ref::steal(PyObject_Vectorcall(method.get(), arguments, 3, nullptr));
  return result ? 0 : -1;
}

// Calls context.texture_units.<method>(unit, value). Each step runs only if the one before it
// produced an object.
int texture_units_call(PyObject* context, PyObject* method, long unit, PyObject* value) {
  Ref units = Ref::steal(PyObject_GetAttr(context, str_texture_units));
  Ref callable = Ref::steal(units ? PyObject_GetAttr(units.get(), method) : nullptr);
  Ref unit_object = Ref::steal(callable ? PyLong_FromLong(unit) : nullptr);
  if (!unit_object) return -1;
  PyObject* arguments[] = {unit_object.get(), value};
  Ref result = Ref::steal(PyObject_Vectorcall(callable.get(), arguments, 2, nullptr));
  return result ? 0 : -1;
}

// Takes over value, a new reference that may be null from a failed constructor; that null is
// reported as -1. A null component sets the attribute on render_state itself, otherwise on
// render_state.<component>, for example render_state.blending.<attribute>.
int assign(PyObject* render_state, PyObject* component, PyObject* attribute, PyObject* value) {
  Ref owned = Ref::steal(value);
  if (!owned) return -1;
  Ref target = component ? Ref::steal(PyObject_GetAttr(render_state, component)) : Ref::borrow(render_state);
  return target ? PyObject_SetAttr(target.get(), attribute, owned.get()) : -1;
}

// Replaces member with made and releases the previous object, taking over made's reference. A null
// made leaves member untouched.
int store(PyObject*& member, PyObject* made) {
  if (!made) return -1;
  Py_SETREF(member, made);
  return 0;
}

PyObject* call_method(PyObject* object, PyObject* name) { return PyObject_CallMethodNoArgs(object, name); }

int cannot_convert(PyObject* value, PyTypeObject* type) {
  // Type names are cut at 200 characters. Always returns -1, so callers can return its result
  // directly.
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(value)->tp_name, type->tp_name);
  return -1;
}

// Returns texture_class.from_file(resource.get_texture_path(name),
// TextureParameters2D.LINEAR_MIPMAP_WRAP), with resource and TextureParameters2D read from the
// module's globals. None is passed through. Any other result must be an instance of texture_class
// or a subclass, otherwise TypeError is raised.
PyObject* load_texture(Module& module, PyTypeObject* texture_class, PyObject* name) {
  Ref from_file = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(texture_class), str_from_file));
  Ref resource = Ref::steal(from_file ? vorn::module_global(module, str_resource) : nullptr);
  Ref path = Ref::steal(resource ? PyObject_CallMethodOneArg(resource.get(), str_get_texture_path, name) : nullptr);
  Ref presets = Ref::steal(path ? vorn::module_global(module, str_texture_parameters) : nullptr);
  Ref parameters = Ref::steal(presets ? PyObject_GetAttr(presets.get(), str_linear_mipmap_wrap) : nullptr);
  // Each earlier step ran only if its predecessor succeeded, so this one null check covers all of
  // them.
  if (!parameters) return nullptr;
  PyObject* arguments[] = {path.get(), parameters.get()};
  Ref texture = Ref::steal(PyObject_Vectorcall(from_file.get(), arguments, 2, nullptr));
  if (!texture) return nullptr;
  if (texture.get() != Py_None && !PyObject_TypeCheck(texture.get(), texture_class)) {
    cannot_convert(texture.get(), texture_class);
    return nullptr;
  }
  return texture.release();
}

}  // namespace vorn::scene::renderable::calls
