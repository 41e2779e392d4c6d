// Instances and operation tables of vorn.scene.sprites.billboard_pass: DynamicSpriteVertexBuffer, the
// growable buffer of sprite records, and BillboardPass, which places sprites and glyph lines at projected
// points of the scene and draws every queued record in one call of GL points.
//
// Operations with an object result return a new reference (None), or null with an exception pending.
// `skip_override` is 0 for native callers: a Python subclass's redefinition is then called instead.
#pragma once
#include <Python.h>

#include <cstdint>
#include <vector>

#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/scene/sprites/bitmap_font.hpp"
#include "vorn/scene/sprites/sprite_atlas.hpp"
#include "vorn/scene/sprites/sprite_vertex.hpp"

namespace vorn::scene {

struct DynamicSpriteVertexBufferObject;
struct BillboardPassObject;

// Slots 0 and 1 are VertexBuffer's bind and unbind.
struct DynamicSpriteVertexBufferTable : opengl::VertexBufferTable {
  // Sorts the records in use by depth, largest first, and uploads them (GL_DYNAMIC_DRAW).
  PyObject* (*buffer_data)(DynamicSpriteVertexBufferObject* self, int skip_override);  // 2
  // Appends the record made of the arguments, copied as they are (extents and texture_extents are the
  // maximum corners).
  PyObject* (*add)(DynamicSpriteVertexBufferObject* self, tensik::Vector2fObject* position,
                   tensik::Vector2fObject* extents, tensik::Vector2fObject* texture,
                   tensik::Vector2fObject* texture_extents, tensik::Vector4fObject* color,
                   tensik::Vector4fObject* outline_color, tensik::Vector4fObject* glow_color, float depth,
                   float scale, float layer, float id, int skip_override);  // 3
  // Appends one record at position `count`, over a stale record or growing the storage.
  PyObject* (*add_vertex)(DynamicSpriteVertexBufferObject* self, SpriteVertex vertex, int skip_override);  // 4
  // `count` <- 0; the storage and its records stay.
  PyObject* (*flush)(DynamicSpriteVertexBufferObject* self, int skip_override);  // 5
  // The size of one record in bytes, 96 (a Python int).
  PyObject* (*get_stride_size)(DynamicSpriteVertexBufferObject* self, int skip_override);  // 6
};

struct DynamicSpriteVertexBufferObject : opengl::VertexBufferObject {
  // Every record ever stored: its length never decreases and its memory lives as long as the buffer.
  std::vector<SpriteVertex> _vertices;
  // Records in use, counted from the start of `_vertices`; the rest are stale records of earlier frames.
  std::int32_t count;
  // `raw` views of `_vertices` not yet released; while there are any, the storage must not move.
  Py_ssize_t raw_exports;
};

inline const DynamicSpriteVertexBufferTable* table_of(DynamicSpriteVertexBufferObject* self) {
  return static_cast<const DynamicSpriteVertexBufferTable*>(self->table);
}

struct BillboardPassTable {
  // One record for an atlas sprite: (max - min) x scale pixels around the projected anchor, shifted by
  // `pixel_offset` pixels; depth is the anchor's clip w.
  PyObject* (*add_sprite)(BillboardPassObject* self, SpriteObject* sprite, PyObject* orbit_camera,
                          tensik::Vector3Object* position, tensik::Vector2Object* pixel_offset,
                          tensik::Vector4fObject* color, tensik::Vector4fObject* outline,
                          tensik::Vector4fObject* glow, double scale, float layer, float id,
                          int skip_override);  // 0
  // One record per glyph of the line, its pixel positions relative to the line's origin placed at the
  // projected anchor; each later glyph 0.001 deeper.
  PyObject* (*add_glyph_line)(BillboardPassObject* self, GlyphLineObject* gl, PyObject* orbit_camera,
                              tensik::Vector3Object* position, tensik::Vector2Object* pixel_offset, float layer,
                              float id, int skip_override);  // 1
  // Queues a copy of a record whose positions are already in device coordinates.
  PyObject* (*add_sprite_vertex)(BillboardPassObject* self, SpriteVertex vertex, int skip_override);  // 2
  // Uploads the queued records by depth, sets "u_logz_fcoef" and "u_logz_near" from the camera, draws them
  // as points textured from `texture` on unit 0, then empties the queue.
  PyObject* (*draw)(BillboardPassObject* self, PyObject* context, PyObject* orbit_camera, PyObject* texture,
                    int skip_override);  // 3
};

// Every member holds a strong reference, None until the constructor sets it.
struct BillboardPassObject {
  PyObject_HEAD
  const BillboardPassTable* table;
  PyObject* draw_state;          // DrawState(render_state, program, vertex_array)
  PyObject* render_state;        // RenderState: blending on, culling off, no depth writes
  PyObject* program;             // Program of the signed-distance-field shaders
  PyObject* vertex_array;        // VertexArray over vertex_description, not indexed
  PyObject* vertex_description;  // VertexDescription of the eleven record fields
  PyObject* vertex_buffer;       // DynamicSpriteVertexBuffer, the queued records
  PyObject* texture_sampler;     // TextureSampler of the colour's read: trilinear, clamped to the edge
};

}  // namespace vorn::scene
