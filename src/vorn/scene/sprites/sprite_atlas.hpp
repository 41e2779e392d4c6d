// Instances of vorn.scene.sprites.sprite_atlas: Sprite, one image's place in an atlas, and SpriteAtlas,
// which packs RGBA images into the layers of one texture array. The billboard pass binds both classes
// and reads a sprite's texture rectangle as members.
#pragma once
#include <Python.h>

#include <cstdint>

namespace vorn::scene {

// Sprite: no typed operations. The four bounds are Vector2f objects; the host sees every field as a
// read-only attribute of the same name.
struct SpriteObject {
  PyObject_HEAD
  PyObject* sprite_bounds_min;   // the image's rectangle in pixels at scale 1
  PyObject* sprite_bounds_max;
  PyObject* texture_bounds_min;  // the same rectangle in texture coordinates of its layer
  PyObject* texture_bounds_max;
  std::int32_t layer;            // the texture-array layer holding the image
};

// An atlas sprite's pixel rectangle is (0, 0) to (width, height), y up, so that placing it centres the
// image on its anchor. texture_bounds_min is the texture coordinate at sprite_bounds_min (the image's
// bottom-left corner) and texture_bounds_max the one at sprite_bounds_max (its top-right corner): as an
// image's first row lies at t = 0, texture_bounds_min.y > texture_bounds_max.y.

struct SpriteAtlasObject;
struct AtlasPacking;  // where the images lie in the layers (atlas_packing.hpp)

// Operations with an object result return a new reference, or null with an exception pending.
struct SpriteAtlasTable {
  // Packs the PNG image at `path` (str or path-like) under `name` (str); the new Sprite.
  PyObject* (*add_image)(SpriteAtlasObject* self, PyObject* name, PyObject* path, int skip_override);  // 0
  // Packs width x height RGBA pixels (a bytes-like object, rows top first) under `name`; the new Sprite.
  PyObject* (*add_pixels)(SpriteAtlasObject* self, PyObject* name, std::int32_t width, std::int32_t height,
                          PyObject* rgba, int skip_override);  // 1
  // The Sprite added under `name`; KeyError for an unknown name.
  PyObject* (*sprite)(SpriteAtlasObject* self, PyObject* name, int skip_override);  // 2
};

// SpriteAtlas(width=512, height=512): layers of width x height texels. A full layer opens the next one;
// an image larger than a layer is refused with ValueError, and so is one that would open a layer past the
// renderer's limit (the atlas is full). A refused or failed add leaves the atlas as it was.
struct SpriteAtlasObject {
  PyObject_HEAD
  const SpriteAtlasTable* table;
  // The TextureArray2D holding every layer, mipmapped; the layers not yet opened are clear. Opening a layer
  // it lacks replaces it by an array of twice the layers (same contents), so read it when drawing.
  PyObject* texture;
  PyObject* sprites;       // dict: name -> Sprite
  std::int32_t width;      // of a layer, texels
  std::int32_t height;
  AtlasPacking* packing;   // owned; null until construction succeeds
};

}  // namespace vorn::scene
