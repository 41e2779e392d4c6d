// Filling the colours of an atlas image's transparent texels and of the margin of its cell.
#include "vorn/scene/sprites/image_padding.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "vorn/runtime/memory.hpp"

namespace vorn::scene {

namespace {

// Gives the colour channels of each texel whose alpha is 0 the colours of its nearest texel whose alpha is not,
// alpha unchanged. Distances are chamfer distances (3 along an axis, 4 across a diagonal, near the Euclidean
// ratio), found in two sweeps in which each texel takes the colour of the neighbour its nearest visible texel
// lies behind. False, with nothing changed, when every texel's alpha is 0. Throws std::bad_alloc.
bool fill_transparent_colours(unsigned char* rgba, std::int32_t width, std::int32_t height) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max() / 2;
  std::vector<std::uint32_t> distance(count);
  bool visible = false;
  for (std::size_t i = 0; i < count; ++i) {
    distance[i] = rgba[4 * i + 3] != 0 ? 0 : unreached;
    visible = visible || distance[i] == 0;
  }
  if (!visible) return false;
  auto reach = [&](std::size_t i, std::size_t from, std::uint32_t step) {
    if (distance[from] + step >= distance[i]) return;
    distance[i] = distance[from] + step;
    std::memcpy(rgba + 4 * i, rgba + 4 * from, 3);
  };
  const std::size_t row = static_cast<std::size_t>(width);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t i = y * row + x;
      if (distance[i] == 0) continue;
      if (x > 0) reach(i, i - 1, 3);
      if (y > 0) {
        reach(i, i - row, 3);
        if (x > 0) reach(i, i - row - 1, 4);
        if (x + 1 < width) reach(i, i - row + 1, 4);
      }
    }
  }
  for (std::int32_t y = height - 1; y >= 0; --y) {
    for (std::int32_t x = width - 1; x >= 0; --x) {
      const std::size_t i = y * row + x;
      if (distance[i] == 0) continue;
      if (x + 1 < width) reach(i, i + 1, 3);
      if (y + 1 < height) {
        reach(i, i + row, 3);
        if (x + 1 < width) reach(i, i + row + 1, 4);
        if (x > 0) reach(i, i + row - 1, 4);
      }
    }
  }
  return true;
}

}  // namespace

int pad_image(const AtlasRoom& room, const unsigned char* rgba, PaddedImage& out) {
  out.region = room.region();
  out.rgba = rgba;
  const AtlasRegion padded = room.cell();
  const std::int32_t width = padded.x1 - padded.x0, height = padded.y1 - padded.y0;
  const std::size_t row = 4 * static_cast<std::size_t>(room.w);
  bool filled = false;
  if (allocate_or_raise([&] {
        out.storage.assign(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        for (std::int32_t y = 0; y < room.h; ++y) {
          const std::size_t at = 4 * ((static_cast<std::size_t>(out.region.y0 - padded.y0 + y)) * width +
                                      static_cast<std::size_t>(out.region.x0 - padded.x0));
          std::memcpy(out.storage.data() + at, rgba + row * y, row);
        }
        filled = fill_transparent_colours(out.storage.data(), width, height);
      }) < 0) {
    return -1;
  }
  if (!filled) {
    out.storage = {};
    return 0;
  }
  out.region = padded;
  out.rgba = out.storage.data();
  return 0;
}

}  // namespace vorn::scene
