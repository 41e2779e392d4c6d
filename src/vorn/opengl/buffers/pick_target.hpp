// Instance and operation table of vorn.opengl.buffers.pick_target.PickTarget: an off-screen target with
// a depth texture, an RGBA8 "color" attachment and a 32-bit float "id" attachment read back at `end`.
#pragma once
#include <Python.h>

#include <cstdint>

namespace vorn::opengl {

struct PickTargetObject;

// Every operation prints and swallows its errors.
struct PickTargetTable {
  void (*begin)(PickTargetObject* self, int skip_override);                                      // slot 0
  void (*end)(PickTargetObject* self, int skip_override);                                        // slot 1
  float (*get_pixel_id)(PickTargetObject* self, std::int32_t x, std::int32_t y, int skip_override);  // slot 2
  void (*resize)(PickTargetObject* self, std::int32_t width, std::int32_t height, int skip_override);  // slot 3
};

struct PickTargetObject {
  PyObject_HEAD
  const PickTargetTable* table;
  PyObject* depth_texture;  // Texture2D or None
  PyObject* color_texture;  // colour attachment 0, "color"
  PyObject* id_texture;     // colour attachment 1, "id"
  PyObject* pixel_buffer;   // PixelBuffer
  PyObject* frame_buffer;   // FrameBuffer
  std::int32_t width;
  std::int32_t height;
};

}  // namespace vorn::opengl
