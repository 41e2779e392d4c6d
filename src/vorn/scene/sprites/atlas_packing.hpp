// Packing images into the layers of one RGBA texture array, shared by the sprite atlas and the bitmap
// font (compiled into both modules). Images go onto shelves, rows of images of similar height; a layer
// with no room left opens the next one, and when the texture array has no layer left for it, a new one
// with twice the layers replaces it. The layers not yet opened are clear. The array holds at most the
// context's limit of layers: an image that would open one more is refused, and the atlas stays as it was.
#pragma once
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/runtime/ref.hpp"

namespace vorn::scene {

// Where an image lies: its top-left texel and layer.
struct AtlasPlace {
  std::int32_t x;
  std::int32_t y;
  std::int32_t layer;
};

// Texels x0 <= x < x1, y0 <= y < y1 of one layer.
struct AtlasRegion {
  std::int32_t layer;
  std::int32_t x0;
  std::int32_t y0;
  std::int32_t x1;
  std::int32_t y1;
  // Grows to cover `other` too (of the same layer).
  void include(const AtlasRegion& other);
};

// Room found for a w x h image, and what taking it changes in the packing. The image lies at the top-left
// corner of its cell.
struct AtlasRoom {
  enum class Kind { on_shelf, new_shelf, new_layer };
  AtlasPlace place;
  std::int32_t w;
  std::int32_t h;
  Kind kind;
  std::size_t shelf;        // of its layer, for on_shelf
  std::int32_t cell_w = 0;  // the texels the image takes, itself and the margin round it
  std::int32_t cell_h = 0;
  std::int32_t before = 0;  // the shelf's first free column (on_shelf) or the layer's free_y (new_shelf)
  AtlasRegion region() const { return {place.layer, place.x, place.y, place.x + w, place.y + h}; }
  AtlasRegion cell() const { return {place.layer, place.x, place.y, place.x + cell_w, place.y + cell_h}; }
};

// What the cells of an atlas image whose longer side is `side` texels are aligned to: a quarter of the side
// rounded up to a power of two, at least 2. The billboard pass reads the image through no mipmap level whose
// texels are larger, and the texels of those levels that cover the image lie inside its cell.
std::int32_t atlas_cell_alignment(std::int32_t side);

struct AtlasPacking {
  // Images `gap` texels apart. With `aligned`, each image takes a cell of its size and `margin` texels more,
  // both rounded up to its `atlas_cell_alignment`, placed at multiples of it.
  AtlasPacking(std::int32_t width, std::int32_t height, std::int32_t gap, std::array<unsigned char, 4> clear,
               bool aligned = false, std::int32_t margin = 0)
      : width(width), height(height), gap(gap), clear(clear), aligned(aligned), margin(margin) {}

  // Room for a w x h image, on a shelf of any layer or a new shelf, else in a new layer; nothing is taken
  // yet. False when the image is larger than a layer.
  bool find(std::int32_t w, std::int32_t h, AtlasRoom& out) const;
  // Takes the room that `find` gave, the packing unchanged since: -1 with MemoryError (nothing taken).
  int take(const AtlasRoom& room);
  // Gives back the room just taken. Room that later images were packed beside stays taken.
  void give_back(const AtlasRoom& room) noexcept;
  std::int32_t layers() const { return static_cast<std::int32_t>(layers_.size()); }

  const std::int32_t width;   // of a layer, texels
  const std::int32_t height;
  const std::int32_t gap;     // empty texels between images, so that filtering and mipmaps keep them apart
  const std::array<unsigned char, 4> clear;  // RGBA of every texel no image covers
  const bool aligned;
  const std::int32_t margin;
  // Arrays put in and images written so far: an add that fails puts back the array it replaced only while
  // nothing else changed the atlas.
  std::uint64_t changes = 0;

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

// Adding one image to an atlas, all or nothing: `begin` takes its room and makes the atlas's array hold its
// layer, `commit` writes it. Until then the atlas is as it was, and an add not committed gives its room back
// (and the array it replaced, while nothing else changed the atlas since).
//
// Python code can run between the two (an allocation can run the collector and its finalizers) and add to the
// same atlas: each add takes its own room first and writes into the array the atlas holds when it commits,
// which holds every layer taken, so both images land.
class AtlasAdd {
 public:
  AtlasAdd() = default;
  AtlasAdd(const AtlasAdd&) = delete;
  AtlasAdd& operator=(const AtlasAdd&) = delete;
  ~AtlasAdd();

  // Room for a w x h image in `packing`, and `texture` (the atlas's array slot, which must outlive the add)
  // holding its layer: when the array lacks it, an array of twice the layers (at least up to that layer, at
  // most the context's limit) with its texels at every level and its parameters replaces it. ValueError,
  // naming `owner`, when the image is larger than a layer or the atlas is full (the room lies past the
  // context's limit of layers); a refused growth names `owner` and the image, `kind` `label`.
  int begin(AtlasPacking& packing, PyObject*& texture, PyTypeObject* array_type, std::int32_t w, std::int32_t h,
            const char* owner, const char* kind, PyObject* label);
  const AtlasRoom& room() const { return room_; }
  // Writes `rgba` (rows top first, 4 bytes a texel) over `written`, the room's texels and possibly some
  // around them, at level 0 of the array the atlas holds now, and with `with_levels` makes the mipmap levels
  // over them anew. All or nothing: when GL refuses, MemoryError (or RuntimeError for another GL error) names
  // `owner`, `kind` and `label`, no GL error is left, the array's levels hold what they held and the room goes
  // back with the add.
  int commit(const AtlasRegion& written, const unsigned char* rgba, bool with_levels, const char* owner,
             const char* kind, PyObject* label);

 private:
  AtlasPacking* packing_ = nullptr;  // set while the room is taken and not committed
  AtlasRoom room_{};
  PyObject** texture_ = nullptr;
  PyTypeObject* array_type_ = nullptr;
  Ref replaced_;                     // the array this add replaced by a larger one
  PyObject* grown_ = nullptr;        // that larger one, and the atlas's changes once it was put in
  std::uint64_t changes_at_growth_ = 0;
};

// Makes the mipmap levels over the texels in `region` anew from its level 0, all or nothing: on a refusal
// MemoryError (or RuntimeError) names `owner` and `label`, and every level stays as it was.
int update_atlas_mipmaps(PyObject* texture, PyTypeObject* array_type, const AtlasRegion& region, const char* owner,
                         PyObject* label);

}  // namespace vorn::scene
