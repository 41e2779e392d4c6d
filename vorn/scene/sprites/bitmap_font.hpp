// Instances of vorn.scene.sprites.bitmap_font: glyphs rendered as signed distance fields into one texture
// array, and GlyphLine, a laid-out line of text. The billboard pass binds the classes and reads a line's
// glyph records and origin as members.
#pragma once
#include <Python.h>

namespace vorn::scene {

struct GlyphLineTable;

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

}  // namespace vorn::scene
