// FreeType faces and their glyphs as signed distance fields. FreeType renders a glyph's coverage first and
// the distance field from that bitmap: unlike the field made straight from the outline, it stays right
// where contours overlap (accented letters built from parts).
#include "vorn/scene/sprites/font_face.hpp"

#include FT_MODULE_H
#include FT_OUTLINE_H


#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace vorn::scene {

namespace {

constexpr std::int32_t glyph_gap = 4;  // texels between glyphs in a layer
constexpr std::int32_t glyphs_a_row = 12;

// Room for one glyph in a row of a layer, texels: 1.25 em, the field's margins and the gap.
double glyph_cell(std::int32_t pixel_size, std::int32_t spread) { return 1.25 * pixel_size + 2.0 * spread + glyph_gap; }

// FreeType's reads from the opened file: a count of 0 only seeks (0 on success).
unsigned long read_file(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  auto* file = static_cast<std::FILE*>(stream->descriptor.pointer);
  if (offset > static_cast<unsigned long>(LONG_MAX) || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    return count == 0 ? 1 : 0;
  }
  return count == 0 ? 0 : std::fread(buffer, 1, count, file);
}

// FreeType's reason for `error`, for messages: its own words when it has them.
const char* freetype_reason(FT_Error error) {
  if (error == FT_Err_Out_Of_Memory) return "out of memory";
  const char* reason = FT_Error_String(error);
  return reason ? reason : "refused";
}

// "BitmapFont: cannot <doing> <of what>: <reason> (FreeType error 0x..)": MemoryError when FreeType could not
// find the memory for it, ValueError for a font it refuses. -1.
int freetype_error(FT_Error error, const char* doing, const char* what, PyObject* label) {
  PyErr_Format(error == FT_Err_Out_Of_Memory ? PyExc_MemoryError : PyExc_ValueError,
               "BitmapFont: cannot %s %s%R: %s (FreeType error 0x%02x)", doing, what, label, freetype_reason(error),
               static_cast<int>(error));
  return -1;
}

int font_error(PyObject* path, const char* what, FT_Error error) {
  return freetype_error(error, what, "font file ", path);
}

}  // namespace

std::int32_t largest_pixel_size(std::int32_t spread, std::int32_t max_layer_side) {
  // glyphs_a_row x glyph_cell(p, spread) <= max_layer_side, in integers: 1.25 p = 5 p / 4.
  const std::int64_t margins = std::int64_t{glyphs_a_row} * (2 * std::int64_t{spread} + glyph_gap);
  return static_cast<std::int32_t>(std::max<std::int64_t>((max_layer_side - margins) * 4 / (glyphs_a_row * 5), 0));
}

std::unique_ptr<FontFace> FontFace::open(const char* path, PyObject* path_object, std::int32_t pixel_size,
                                         std::int32_t spread, std::int32_t max_layer_side) {
  // Opening the file here gives the system's own reason (missing, not allowed, a folder) with its name, and
  // refuses what is no regular file (a pipe would wait for a writer); FreeType reads what was opened.
  struct stat status;
  vorn::File file = vorn::open_data_file(path, path_object, &status);
  if (!file) {
    // A folder is a file FreeType cannot read, as it always was.
    if (PyErr_ExceptionMatches(PyExc_IsADirectoryError)) {
      PyErr_Clear();
      font_error(path_object, "read", FT_Err_Unknown_File_Format);
    }
    return nullptr;
  }
  std::unique_ptr<FontFace> font(new (std::nothrow) FontFace);
  if (!font) {
    PyErr_NoMemory();
    return nullptr;
  }
  font->path_object_ = Py_NewRef(path_object);
  if (FT_Error error = FT_Init_FreeType(&font->library_)) {
    font->library_ = nullptr;
    font_error(path_object, "start FreeType for", error);
    return nullptr;
  }
  font->file_ = std::move(file);
  font->stream_.descriptor.pointer = font->file_.get();
  font->stream_.size = static_cast<unsigned long>(status.st_size);
  font->stream_.read = read_file;
  FT_Open_Args arguments{};
  arguments.flags = FT_OPEN_STREAM;
  arguments.stream = &font->stream_;
  if (FT_Error error = FT_Open_Face(font->library_, &arguments, 0, &font->face_)) {
    font->face_ = nullptr;
    font_error(path_object, "read", error);
    return nullptr;
  }
  if (!FT_IS_SCALABLE(font->face_)) {
    PyErr_Format(PyExc_ValueError, "BitmapFont: font file %R holds no outlines to draw distance fields from",
                 path_object);
    return nullptr;
  }
  font->spread_ = spread;
  font->pixel_size_ = pixel_size;
  FT_Int ft_spread = spread;
  if (FT_Error error = FT_Set_Pixel_Sizes(font->face_, 0, static_cast<FT_UInt>(pixel_size))) {
    font_error(path_object, "size", error);
    return nullptr;
  }
  if (FT_Error error = FT_Property_Set(font->library_, "bsdf", "spread", &ft_spread)) {
    font_error(path_object, "set the distance-field spread for", error);
    return nullptr;
  }
  const FT_Face face = font->face_;
  const double per_unit = static_cast<double>(pixel_size) / face->units_per_EM;
  font->ascent_ = face->ascender * per_unit;
  font->descent_ = -face->descender * per_unit;
  font->line_height_ = face->height * per_unit;
  // Layers hold about a dozen glyphs a row, and the font's largest glyph when the context allows. The header's
  // box counts up to 16 em: real glyphs stay within a few, and a claim beyond that would make layers of
  // gigabytes for glyphs that need not exist; a glyph larger than the layers is refused when it is rendered.
  const double largest =
      std::min<double>(std::max(face->bbox.xMax - face->bbox.xMin, face->bbox.yMax - face->bbox.yMin),
                       16.0 * face->units_per_EM) * per_unit;
  const double wanted = std::max({glyphs_a_row * glyph_cell(pixel_size, spread), largest + 2.0 * spread + 2.0, 256.0});
  const auto side = static_cast<std::int32_t>(std::min<std::uint64_t>(
      std::bit_ceil(static_cast<std::uint64_t>(std::ceil(std::min(wanted, static_cast<double>(max_layer_side))))),
      max_layer_side));
  font->packing_.emplace(side, side, glyph_gap, std::array<unsigned char, 4>{255, 255, 255, 0});
  return font;
}

FontFace::~FontFace() {
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
  Py_XDECREF(path_object_);
}

int FontFace::glyph_error(FT_Error error, const char* doing, std::uint32_t glyph_index) const {
  char what[64];
  std::snprintf(what, sizeof what, "glyph %u at %d pixels of ", glyph_index, pixel_size_);
  return freetype_error(error, doing, what, path_object_);
}

int FontFace::render(std::uint32_t glyph_index, GlyphImage& out) {
  out = GlyphImage{};
  out.glyph_index = glyph_index;
  // Unhinted: hinting bends outlines to the pixel grid of the rendered size, which the field is not shown at.
  if (FT_Error error = FT_Load_Glyph(face_, glyph_index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
    return glyph_error(error, "load", glyph_index);
  }
  const FT_GlyphSlot slot = face_->glyph;
  out.advance = slot->linearHoriAdvance / 65536.0;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours == 0) return 0;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && refuse_beyond_layers(glyph_index, slot->outline) < 0) return -1;
  FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
  if (!error && (slot->bitmap.width == 0 || slot->bitmap.rows == 0)) return 0;
  if (!error) error = FT_Render_Glyph(slot, FT_RENDER_MODE_SDF);
  if (error) return glyph_error(error, "render the distance field of", glyph_index);
  const FT_Bitmap& bitmap = slot->bitmap;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.width = static_cast<std::int32_t>(bitmap.width);
  out.rows = static_cast<std::int32_t>(bitmap.rows);
  try {
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.rows * 4, 255);
  } catch (const std::bad_alloc&) {
    return glyph_error(FT_Err_Out_Of_Memory, "hold the texels of", glyph_index);
  }
  // FreeType stores 128 + 128 d / spread for a distance d, positive inside: 0.5 on the outline, 1 from
  // `spread` texels inside, 0 from `spread` texels outside.
  for (std::int32_t y = 0; y < out.rows; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (std::int32_t x = 0; x < out.width; ++x) out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + 3] = row[x];
  }
  return 0;
}

int FontFace::refuse_beyond_layers(std::uint32_t glyph_index, const FT_Outline& outline) const {
  // The outline's box in pixels (26.6) and the field's margins, less a texel each way for the rounding of
  // the rendered bitmap: a glyph refused here would be refused once rendered, at a cost that follows its size.
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const std::int64_t margins = 2 * std::int64_t{spread_} - 2;
  const std::int64_t width = (std::int64_t{box.xMax} - box.xMin) / 64 + margins;
  const std::int64_t rows = (std::int64_t{box.yMax} - box.yMin) / 64 + margins;
  if (width <= packing_->width && rows <= packing_->height) return 0;
  PyErr_Format(PyExc_ValueError, "BitmapFont: glyph %u of %R takes more than %lld x %lld texels, larger than the %d x %d layers",
               glyph_index, path_object_, static_cast<long long>(width), static_cast<long long>(rows),
               packing_->width, packing_->height);
  return -1;
}

double FontFace::kerning(std::uint32_t left, std::uint32_t right) const {
  if (!FT_HAS_KERNING(face_) || left == 0 || right == 0) return 0.0;
  FT_Vector delta{};
  if (FT_Get_Kerning(face_, left, right, FT_KERNING_UNFITTED, &delta)) return 0.0;
  return delta.x / 64.0;
}

}  // namespace vorn::scene
