// The texels an atlas image is written with: its own, with the colour channels of its fully transparent texels
// and of the rest of its cell filled from its nearest visible texels. A sprite's colour is read with
// filtering and through the mipmaps, which mix texels whatever their alpha: transparent black there would
// darken its edges, and the gap's would frame it.
#pragma once
#include <Python.h>

#include <cstdint>
#include <vector>

#include "vorn/scene/sprites/atlas_packing.hpp"

namespace vorn::scene {

struct PaddedImage {
  AtlasRegion region;          // the texels of the layer it covers: its cell
  const unsigned char* rgba;   // rows top first, 4 bytes a texel
  std::vector<unsigned char> storage;
};

// The padded image of the w x h texels `rgba` (rows top first) packed at `room`; an image without a visible
// texel has nothing to fill from and is written as it is. -1 with MemoryError.
int pad_image(const AtlasRoom& room, const unsigned char* rgba, PaddedImage& out);

}  // namespace vorn::scene
