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

}  // namespace vorn::scene
