// What the files of vorn.scene.sprites.billboard_pass share: the classes bound at load, the module's
// strings and constants, and each file's load steps. Not for other modules.
#pragma once
#include <Python.h>

#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/module.hpp"
#include "vorn/scene/sprites/billboard_pass.hpp"

namespace vorn::scene::billboard {

inline constexpr const char* module_name = "vorn.scene.sprites.billboard_pass";

// Classes bound at load that the module's operations use.
namespace imports {
extern PyTypeObject* program;
extern PyTypeObject* render_state;
extern PyTypeObject* draw_state;
extern ImportedClass<opengl::VertexDescriptionTable> vertex_description;
extern PyTypeObject* vertex_attribute;
extern ImportedClass<opengl::VertexArrayTable> vertex_array;
extern PyTypeObject* texture_sampler;
extern PyTypeObject* vector2;
extern PyTypeObject* vector2f;
extern PyTypeObject* vector3;
extern PyTypeObject* vector4f;
extern PyTypeObject* matrix4;
extern PyTypeObject* rectanglef;
extern PyTypeObject* camera;
extern PyTypeObject* sprite;
extern PyTypeObject* glyph_line;
}  // namespace imports

// Order of the records in a batch: greater depth first; NaN depths after every number. A total order, so
// every record is drawn exactly once. Set by the module body.
using DepthOrder = bool (*)(const SpriteVertex& a, const SpriteVertex& b);
extern DepthOrder depth_order;
bool drawn_before(const SpriteVertex& a, const SpriteVertex& b);
// Puts the first `n` records in that order, in place (depth_order.cpp). -1 with MemoryError pending.
int sort_by_depth(SpriteVertex* records, std::size_t n);

// Override dispatch of an operation that takes one record: true when a Python redefinition of `op` ran (it
// receives the record in dict form); `result` is then its result, or null with an exception pending.
bool record_overridden(const opengl::Operation& op, int skip_override, void* self, const SpriteVertex& vertex,
                       PyObject*& result);

// DynamicSpriteVertexBuffer (sprite_vertex_buffer.cpp).
int ready_sprite_vertex_buffer(Module& m);
PyTypeObject* sprite_vertex_buffer_type();
int ready_raw_view(Module& m);
// Takes the first `retired` records out of use; records queued after them move to the front, in order.
void retire_records(DynamicSpriteVertexBufferObject* buffer, std::int32_t retired);

// BillboardPass (billboard_pass_class.cpp) and its placement operations (sprite_placement.cpp).
int ready_billboard_pass(Module& m);
int init_pass_constants(Module& m);
PyObject* add_sprite(BillboardPassObject* self, SpriteObject* sprite, PyObject* orbit_camera,
                     tensik::Vector3Object* position, tensik::Vector2Object* pixel_offset,
                     tensik::Vector4fObject* color, tensik::Vector4fObject* outline, tensik::Vector4fObject* glow,
                     double scale, float layer, float id, int skip_override);
PyObject* add_glyph_line(BillboardPassObject* self, GlyphLineObject* gl, PyObject* orbit_camera,
                         tensik::Vector3Object* position, tensik::Vector2Object* pixel_offset, float layer,
                         float id, int skip_override);
PyObject* add_sprite_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* add_glyph_line_wrapper(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
int init_placement_strings(Module& m);
// Appends one record to the pass's buffer through the buffer's add_vertex slot. -1 with an exception
// pending.
int queue_record(BillboardPassObject* self, const SpriteVertex& vertex);

}  // namespace vorn::scene::billboard
