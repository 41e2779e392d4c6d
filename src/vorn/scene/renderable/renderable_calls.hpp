// Calls of the renderable draw protocol made on objects reached by host attribute lookup: uniforms and
// uniform blocks of a program by name, the context's draw and texture units, render-state settings, and
// texture loading through the package's resource module. Shared by the shape and Earth-group modules; each
// module makes the names once with `create_strings` while it loads.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include "tensik/transform.hpp"
#include "vorn/runtime/module.hpp"

namespace vorn::scene::renderable::calls {

// Interns the names the calls below look up. -1 with an exception pending.
int create_strings();

// The body of a renderable's typed `draw(context, scene_state, Transform transform, float id)`, run once
// the transform was tested.
using DrawSteps = int (*)(PyObject* self, PyObject* context, PyObject* scene_state, tensik::TransformObject* transform,
                          float id);

// The typed draw: when the call came through the table and a Python subclass overrides `draw` (whose host
// wrapper is `wrapper`), the override runs instead; otherwise the transform is tested against
// `transform_class` (None refused) and `steps` run. Failures get the traceback entry `draw_path`. None, or
// null with an exception.
PyObject* draw_entry(PyObject* self, void* wrapper, DrawSteps steps, const char* draw_path,
                     PyTypeObject* transform_class, PyObject* context, PyObject* scene_state,
                     tensik::TransformObject* transform, float id, int skip_override);

// The draw's arguments (context, scene_state, transform, id): `id` converted first, then `transform` tested.
// Borrowed values; -1 with an exception pending (no traceback entry).
int parse_draw(PyObject* args, PyObject* kwargs, PyTypeObject* transform_class, PyObject** values, float& id);

// What the fast paths below recognise. A module that binds these classes sets them while it loads; until
// then, and in a module that leaves them unset, every call takes the ordinary lookups. A fast path is taken
// only where the ordinary lookup would reach the same native code, so nothing observable changes.
struct FastPaths {
  PyTypeObject* program = nullptr;    // exactly a Program: its `uniforms`/`uniform_blocks` are its members
  PyObject* uniform_value = nullptr;  // Uniform's `value` descriptor: assigned through directly
  PyObject* block_bind = nullptr;     // UniformBlock's `bind` method: run through the block's table
  LazyClass* context = nullptr;       // exactly a Context: drawn through its table
};
extern FastPaths fast_paths;

// `program.uniforms[name]`, the mapping fetched anew. KeyError carrying the name when the program has no
// such uniform. Null with an exception pending.
Ref find_uniform(PyObject* program, PyObject* name);
// `uniform.value = value`.
int assign_value(PyObject* uniform, PyObject* value);

// `program.uniforms[name].value = value`.
int set_uniform(PyObject* program, PyObject* name, PyObject* value);
// The same with a new host float or integer.
int set_uniform(PyObject* program, PyObject* name, double value);
int set_uniform(PyObject* program, PyObject* name, long value);

// `program.uniform_blocks[block].bind(owner.attribute)`, the buffer read after `bind` is found; with a null
// `attribute`, `owner` is the buffer. The result is dropped.
int bind_block(PyObject* program, PyObject* block, PyObject* owner, PyObject* attribute = nullptr);

// `context.draw(primitive, len(store), draw_state)`: the method looked up first, then the store fetched with
// `store_of(owner)` (borrowed; null with an exception pending stops the draw) and counted. The result is
// dropped.
int context_draw(PyObject* context, GLenum primitive, PyObject* (*store_of)(void* owner), void* owner,
                 PyObject* draw_state);
// The same over a store at hand.
int context_draw(PyObject* context, GLenum primitive, PyObject* store, PyObject* draw_state);

// `context.texture_units.<method>(unit, value)`, `texture_units` read anew; the result is dropped.
int texture_units_call(PyObject* context, PyObject* method, long unit, PyObject* value);
extern PyObject* str_set_texture;
extern PyObject* str_set_texture_sampler;

// `render_state.<component>.<attribute> = value` (the render state itself when `component` is null), the
// component read anew; steals `value`.
int assign(PyObject* render_state, PyObject* component, PyObject* attribute, PyObject* value);
extern PyObject* str_blending;
extern PyObject* str_facet_culling;

// Names a module body imports: `from vorn import resource`, `from vorn.opengl.texture import
// TextureParameters2D`.
extern PyObject* str_resource;
extern PyObject* str_texture_parameters;

// Stores a new object in a member at once (a constructor's step), so a later failure releases what was
// made. Steals `made`; -1 when it is null.
int store(PyObject*& member, PyObject* made);

// `object.<name>()`. New reference, or null with an exception pending.
PyObject* call_method(PyObject* object, PyObject* name);

// TypeError "Cannot convert <value's class> to <type>"; returns -1.
int cannot_convert(PyObject* value, PyTypeObject* type);

// `Texture2D.from_file(resource.get_texture_path(name), TextureParameters2D.LINEAR_MIPMAP_WRAP)` with
// `resource` and `TextureParameters2D` looked up among the loading module's globals now. The result must be
// a `texture_class` instance or None. New reference, or null with an exception pending.
PyObject* load_texture(Module& module, PyTypeObject* texture_class, PyObject* name);

}  // namespace vorn::scene::renderable::calls
