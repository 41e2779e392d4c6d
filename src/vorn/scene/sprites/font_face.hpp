// A font face opened with FreeType and its glyphs rendered as signed distance fields, for BitmapFont.
#pragma once
#include <Python.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vorn/runtime/files.hpp"
#include "vorn/scene/sprites/atlas_packing.hpp"

namespace vorn::scene {

// One glyph's distance field: its pixels, and where they lie relative to the pen on the baseline (y up).
// Glyphs without an outline (spaces) have no pixels.
struct GlyphImage {
  std::uint32_t glyph_index = 0;
  double advance = 0.0;        // pixels
  std::int32_t left = 0;       // column of the first pixel, from the pen
  std::int32_t top = 0;        // rows above the baseline of the first (top) row
  std::int32_t width = 0;
  std::int32_t rows = 0;
  std::vector<unsigned char> rgba;  // rows top first; RGB 255, alpha the distance
};

// The largest pixel size whose glyph layers, at most `max_layer_side` texels wide, hold a dozen glyphs a row
// with their distance-field margins of `spread` texels (0 when not even pixel size 1 fits).
std::int32_t largest_pixel_size(std::int32_t spread, std::int32_t max_layer_side);

struct FontFace {
 public:
  // Opens `path` (the file-system encoding of `path_object`, which the messages name) at `pixel_size`
  // pixels per em (at most largest_pixel_size) with distance fields reaching `spread` texels each way.
  // Null with an exception pending: OSError when the file cannot be opened, ValueError when FreeType cannot
  // read it.
  static std::unique_ptr<FontFace> open(const char* path, PyObject* path_object, std::int32_t pixel_size,
                                        std::int32_t spread, std::int32_t max_layer_side);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  std::uint32_t glyph_index(std::uint32_t code_point) const { return FT_Get_Char_Index(face_, code_point); }
  // The glyph's distance field; -1 with ValueError when FreeType cannot render it.
  int render(std::uint32_t glyph_index, GlyphImage& out);
  // Horizontal kerning between two glyphs, pixels (0 when the font has none).
  double kerning(std::uint32_t left, std::uint32_t right) const;

  double ascent() const { return ascent_; }
  double descent() const { return descent_; }
  double line_height() const { return line_height_; }
  AtlasPacking& packing() { return *packing_; }
  // The font file's path as given, for messages (borrowed).
  PyObject* path() const { return path_object_; }

  // Per layer, the texels that took glyphs since their mipmaps were last built.
  std::vector<AtlasRegion> stale_regions;

 private:
  FontFace() = default;
  // -1 with ValueError when the glyph of this outline would not fit in a layer.
  int refuse_beyond_layers(std::uint32_t glyph_index, const FT_Outline& outline) const;
  // FreeType's refusal to <doing> a glyph: MemoryError when it found no memory, else ValueError, naming the
  // glyph, its size and the font. -1.
  int glyph_error(FT_Error error, const char* doing, std::uint32_t glyph_index) const;

  vorn::File file_;         // read by FreeType through stream_
  FT_StreamRec stream_{};
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  PyObject* path_object_ = nullptr;  // strong, for messages
  std::int32_t spread_ = 0;
  std::int32_t pixel_size_ = 0;
  double ascent_ = 0.0;
  double descent_ = 0.0;
  double line_height_ = 0.0;
  std::optional<AtlasPacking> packing_;
};

}  // namespace vorn::scene
