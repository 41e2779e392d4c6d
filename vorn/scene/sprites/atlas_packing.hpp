// Packing images into the layers of one RGBA texture array, shared by the sprite atlas and the bitmap
// font (compiled into both modules). Images go onto shelves, rows of images of similar height; a layer
// with no room left opens the next one, and when the texture array has no layer left for it, a new one
// with twice the layers replaces it. The layers not yet opened are clear.
#pragma once
#include <Python.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vorn::scene {

// Where an image lies: its top-left texel and layer.
struct AtlasPlace {
  std::int32_t x;
  std::int32_t y;
  std::int32_t layer;
};

struct AtlasPacking {
  AtlasPacking(std::int32_t width, std::int32_t height, std::int32_t gap, std::array<unsigned char, 4> clear)
      : width(width), height(height), gap(gap), clear(clear) {}

  // Room for a w x h image, on a shelf of any layer or a new shelf, else in a new layer. False (nothing
  // reserved) when the image is larger than a layer.
  bool place(std::int32_t w, std::int32_t h, AtlasPlace& out);
  std::int32_t layers() const { return static_cast<std::int32_t>(layers_.size()); }

  const std::int32_t width;   // of a layer, texels
  const std::int32_t height;
  const std::int32_t gap;     // empty texels between images, so that filtering and mipmaps keep them apart
  const std::array<unsigned char, 4> clear;  // RGBA of every texel no image covers

 private:
  struct Shelf {
    std::int32_t y;       // top row
    std::int32_t height;  // rows, without the gap
    std::int32_t x;       // first free column
  };
  struct Layer {
    std::vector<Shelf> shelves;
    std::int32_t free_y = 0;  // first row below the last shelf
  };
  std::vector<Layer> layers_;
};

// The GL side. `texture` is an atlas's TextureArray2D slot and `array_type` the TextureArray2D class. Each
// returns 0, or -1 with an exception pending.

// A new array of one layer cleared to the packing's clear colour, filtered trilinearly and clamped to the
// edge (a new instance of `parameter_type`, TextureParameter2D): a new reference, or null.
PyObject* create_atlas_texture(const AtlasPacking& packing, PyTypeObject* array_type, PyTypeObject* parameter_type);
// Makes the array hold every layer of the packing: when it is short of layers, an array of twice as many
// (at least the packing's, at most the context's limit) with the old one's texels at every level and its
// parameters replaces it.
int grow_atlas_texture(const AtlasPacking& packing, PyObject*& texture, PyTypeObject* array_type);
// Writes w x h RGBA texels (rows top first, 4 bytes each) at `place`, level 0.
int upload_atlas_image(PyObject* texture, PyTypeObject* array_type, const AtlasPlace& place, std::int32_t w,
                       std::int32_t h, const unsigned char* rgba);
// Rebuilds the mipmaps of one layer from its level 0.
int update_atlas_mipmaps(PyObject* texture, PyTypeObject* array_type, std::int32_t layer);

}  // namespace vorn::scene
