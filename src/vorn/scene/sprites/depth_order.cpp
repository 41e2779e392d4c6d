// The order a batch of sprite records is drawn in: greater depth first, NaN depths after every number.
//
// Small batches are sorted with the comparison; large ones by their depths as integer keys (a stable radix
// sort of 8-byte keys), after which the 96-byte records are moved once each into their places. The keys
// live in storage that grows to the largest batch and is kept, so a steady run of frames allocates nothing.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vorn/scene/sprites/billboard_pass_module.hpp"

namespace vorn::scene::billboard {

DepthOrder depth_order = nullptr;

bool drawn_before(const SpriteVertex& a, const SpriteVertex& b) {
  const bool a_nan = std::isnan(a._depth), b_nan = std::isnan(b._depth);
  if (a_nan || b_nan) return !a_nan;
  return a._depth > b._depth;
}

namespace {

// Below this many records the comparison sort is as fast.
constexpr std::size_t radix_threshold = 256;

// A depth as an unsigned integer that ascends as the depth descends; every NaN is the largest key.
std::uint32_t descending_key(float depth) {
  if (std::isnan(depth)) return 0xFFFFFFFFu;
  const auto bits = std::bit_cast<std::uint32_t>(depth);
  const std::uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
  return ~ascending;
}

std::vector<std::uint64_t> keys, spare;  // (key << 32) | position

// Sorts `keys` by their upper 32 bits, stably, eleven bits at a time; digits every key shares are skipped.
void radix_sort(std::size_t n) {
  constexpr int digit_bits = 11;
  constexpr std::size_t buckets = std::size_t{1} << digit_bits;
  for (int shift = 32; shift < 64; shift += digit_bits) {
    std::array<std::size_t, buckets> counts{};
    for (std::size_t i = 0; i < n; ++i) ++counts[(keys[i] >> shift) & (buckets - 1)];
    if (std::count(counts.begin(), counts.end(), 0) == buckets - 1) continue;
    std::size_t start = 0;
    for (auto& count : counts) start += std::exchange(count, start);
    for (std::size_t i = 0; i < n; ++i) spare[counts[(keys[i] >> shift) & (buckets - 1)]++] = keys[i];
    keys.swap(spare);
  }
}

// Moves record keys[k]'s position to k for every k, each record once, following the permutation's cycles.
void permute(SpriteVertex* records, std::size_t n) {
  constexpr std::uint64_t done = 0xFFFFFFFFu;
  for (std::size_t start = 0; start < n; ++start) {
    if ((keys[start] & done) == done) continue;
    auto source = static_cast<std::size_t>(keys[start] & done);
    if (source == start) continue;  // in its place already
    const SpriteVertex held = records[start];
    std::size_t at = start;
    while (source != start) {
      records[at] = records[source];
      keys[at] |= done;
      at = source;
      source = static_cast<std::size_t>(keys[at] & done);
    }
    records[at] = held;
    keys[at] |= done;
  }
}

}  // namespace

int sort_by_depth(SpriteVertex* records, std::size_t n) {
  if (n < radix_threshold || n >= 0xFFFFFFFFu) {
    std::sort(records, records + n, depth_order);
    return 0;
  }
  try {
    // Each checked: when memory ran out between the two, the first may have grown alone.
    if (keys.size() < n) keys.resize(n);
    if (spare.size() < n) spare.resize(n);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  for (std::size_t i = 0; i < n; ++i) keys[i] = std::uint64_t{descending_key(records[i]._depth)} << 32 | i;
  radix_sort(n);
  permute(records, n);
  return 0;
}

}  // namespace vorn::scene::billboard
