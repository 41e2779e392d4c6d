// Instances of vorn.scene.sprites.bitmap_font: glyphs rendered as signed distance fields into one texture
// array, and GlyphLine, a laid-out line of text. The billboard pass binds the classes and reads a line's
// glyph records and origin as members.
//
// Distance fields: alpha 0.5 on the outline, rising to 1 at `spread` texels inside the glyph and falling to
// 0 at `spread` texels outside (8-bit steps); colour channels are 1.
#pragma once
#include <Python.h>

#include <cstdint>

#include "tensik/vector.hpp"

namespace vorn::scene {

struct GlyphObject;
struct GlyphLineObject;
struct BitmapFontObject;
struct FontFace;  // the FreeType face and the glyphs' places in the layers (font_face.hpp)

// Glyph and GlyphLine have no typed operations; their (empty) tables are published so that importers bind
// them like every other class.
struct GlyphTable {};
struct GlyphLineTable {};

// Glyph: one rendered glyph of a BitmapFont (read-only attributes of the same names).
// Rectangles are in pixels at the font's pixel size, relative to the pen position on the baseline, y up,
// and include the distance field's margin of `spread` texels.
struct GlyphObject {
  PyObject_HEAD
  const GlyphTable* table;
  std::uint32_t code_point;         // host `character`: the one-character str
  std::uint32_t glyph_index;        // in the font (0: the font's missing-glyph shape)
  double advance;                   // horizontal pen advance, pixels
  tensik::float2 bounds_min;        // host `sprite_bounds_min` (Vector2f): bottom-left of the quad
  tensik::float2 bounds_max;        // host `sprite_bounds_max`: top-right
  tensik::float2 texture_min;       // host `texture_bounds_min`: texture coordinates at bounds_min
  tensik::float2 texture_max;       // host `texture_bounds_max`: at bounds_max
  std::int32_t layer;               // texture-array layer
};

// GlyphLine: the sprite records of one line of text, in pixels relative to its pen origin.
struct GlyphLineObject {
  PyObject_HEAD
  const GlyphLineTable* table;
  PyObject* glyph_vertices;  // list of sprite records in dict form (one per visible glyph), or None
  double origin_x;           // the line's pen origin in the pixel frame of its glyphs
  double origin_y;
  double width;              // extent of the line in pixels
  double height;
};

// A line made by BitmapFont.layout: its pixel frame has (0, 0) at the left end of the line's descender
// line, y up; (origin_x, origin_y) = (0, descent) is the pen origin on the baseline; width is the pen's
// advance over the text and height the font's ascent + descent, both times the layout scale. Glyph quads
// include the distance field's margin, so they reach past that box by `spread` x scale pixels.

struct BitmapFontTable {
  // A GlyphLine for `text` (str): one sprite record per visible glyph, positions, advances and kerning at
  // pixel size x scale; the colours and `_scale` = scale from the call, the glyph's texture rectangle and
  // `_layer`, `_depth` and `_id` 0.
  PyObject* (*layout)(BitmapFontObject* self, PyObject* text, tensik::Vector4fObject* color,
                      tensik::Vector4fObject* outline_color, tensik::Vector4fObject* glow_color, double scale,
                      int skip_override);  // 0
  // The Glyph of a one-character str (the replacement glyph for a character the font lacks).
  PyObject* (*glyph)(BitmapFontObject* self, PyObject* character, int skip_override);  // 1
};

// BitmapFont(font_path=None, pixel_size=48, spread=8); font_path None is DejaVu Sans.
struct BitmapFontObject {
  PyObject_HEAD
  const BitmapFontTable* table;
  // The TextureArray2D of the glyphs, mipmapped. Rendering glyphs that open a layer it lacks replaces it by
  // an array of twice the layers (same contents), so read it when drawing.
  PyObject* texture;
  PyObject* glyphs;         // dict: code point (int) -> Glyph, the glyphs rendered so far
  PyObject* font_path;      // str, the file the face was read from
  std::int32_t pixel_size;  // nominal size of the glyphs in the texture, pixels per em
  std::int32_t spread;      // distance-field margin, texels
  double ascent;            // pixels above the baseline (positive)
  double descent;           // pixels below the baseline (positive)
  double line_height;       // baseline-to-baseline distance, pixels
  FontFace* face;           // owned; null until construction succeeds
};

}  // namespace vorn::scene
