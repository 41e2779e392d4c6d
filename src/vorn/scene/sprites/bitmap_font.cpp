// vorn.scene.sprites.bitmap_font: BitmapFont, a font face whose glyphs are rendered as signed distance
// fields into one mipmapped texture array as they are first used; Glyph, one rendered glyph; GlyphLine, a
// line of text laid out as sprite records.
#include "vorn/scene/sprites/bitmap_font.hpp"

#include <GL/glew.h>

#include <memory>
#include <new>
#include <vector>

#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/load_catalogue.hpp"
#include "vorn/opengl/operation.hpp"
#include "vorn/opengl/texel_writes.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/memory.hpp"
#include "vorn/scene/sprites/font_face.hpp"
#include "vorn/scene/sprites/sprite_vertex.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using vorn::opengl::fail;
using vorn::opengl::Operation;
using vorn::opengl::overridden;
using vorn::opengl::traced;
using vorn::scene::BitmapFontObject;
using vorn::scene::BitmapFontTable;
using vorn::scene::FontFace;
using vorn::scene::GlyphImage;
using vorn::scene::GlyphLineObject;
using vorn::scene::GlyphLineTable;
using vorn::scene::GlyphObject;
using vorn::scene::GlyphTable;
using tensik::Vector4fObject;

using GlyphClass = vorn::ExtensionClass<GlyphObject>;
using GlyphLineClass = vorn::ExtensionClass<GlyphLineObject, &GlyphLineObject::glyph_vertices>;
using BitmapFontClass = vorn::ExtensionClass<BitmapFontObject, &BitmapFontObject::texture,
                                             &BitmapFontObject::glyphs, &BitmapFontObject::font_path>;

// Interned names filled from the strings table at load: method names for the Operations and
// keyword names for the argument parsers.
PyObject *str_layout, *str_glyph, *str_text, *str_color, *str_outline_color, *str_glow_color, *str_scale;
PyObject *str_character, *str_font_path, *str_pixel_size, *str_spread;
PyObject *str_glyph_vertices, *str_origin_x, *str_origin_y, *str_width, *str_height;

// Classes bound by import_classes at load; each is null until then.
PyTypeObject* vector2f_type;
PyTypeObject* vector4f_type;
PyTypeObject* texture_array_type;
PyTypeObject* texture_parameter_type;

// The font used when none is named: DejaVu Sans, from Debian's fonts-dejavu-core.
constexpr const char* default_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The character shown for one the font lacks.
constexpr std::uint32_t replacement_character = 0xFFFD;

// Control characters (Unicode category Cc) have no shape and no advance on a line.
bool is_control(std::uint32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0); }

// ------------------------------------------------------------------------------------------------- Glyph

const GlyphTable glyph_table{};

// Takes no arguments; every field is zeroed, so a Glyph made from Python has empty bounds,
// has_texels is false for it and its character is U+0000.
int initialise_glyph(GlyphObject* self, PyObject* args, PyObject* kwargs) {
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0) {
    VORN_TRACEBACK("vorn.scene.sprites.bitmap_font.Glyph.__cinit__");
    return -1;
  }
  self->code_point = 0;
  self->glyph_index = 0;
  self->advance = 0.0;
  self->bounds_min = self->bounds_max = self->texture_min = self->texture_max = tensik::float2{0.0f, 0.0f};
  self->layer = 0;
  return 0;
}

// Only the x extent is tested: a glyph rendered with no pixels keeps both bounds at zero, so a
// space has no texels yet still advances the pen in layout.
bool has_texels(const GlyphObject* glyph) { return glyph->bounds_max.x > glyph->bounds_min.x; }

// Components go through doubles, which Vector2f's constructor receives with the "dd" format.
PyObject* new_vector2f(const tensik::float2& value) {
  return PyObject_CallFunction(reinterpret_cast<PyObject*>(vector2f_type), "dd", static_cast<double>(value.x),
                               static_cast<double>(value.y));
}

// Member is a pointer to a GlyphObject field; the property table instantiates one getter per
// field.
template <auto Member>
PyObject* get_glyph_vector(PyObject* self, void*) {
  return new_vector2f(GlyphClass::cast(self)->*Member);
}
template <auto Member>
PyObject* get_glyph_number(PyObject* self, void*) {
  return vorn::to_python(GlyphClass::cast(self)->*Member);
}
PyObject* get_character(PyObject* self, void*) {
  // A code point above 0x10FFFF raises ValueError from PyUnicode_FromOrdinal.
  return PyUnicode_FromOrdinal(static_cast<int>(GlyphClass::cast(self)->code_point));
}

PyObject* glyph_repr(PyObject* object) {
  auto* self = GlyphClass::cast(object);
  // All three parts are made before formatting, and any null returns null with that error pending.
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
  Ref character = Ref::steal(get_character(object, nullptr));
  Ref advance = Ref::steal(PyFloat_FromDouble(self->advance));
  if (!name || !character || !advance) return nullptr;
  return PyUnicode_FromFormat("%U(character=%R, glyph_index=%u, advance=%R, layer=%d)", name.get(), character.get(),
                              self->glyph_index, advance.get(), self->layer);
}

PyMethodDef glyph_methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};
// No property has a setter, so only the font fills a Glyph's fields.
PyGetSetDef glyph_properties[] = {
    {"character", get_character, nullptr, "the character the glyph was rendered for", nullptr},
    {"glyph_index", get_glyph_number<&GlyphObject::glyph_index>, nullptr,
     "the glyph's index in the font (0: the font's missing-glyph shape)", nullptr},
    {"advance", get_glyph_number<&GlyphObject::advance>, nullptr, "pen advance in pixels", nullptr},
    {"sprite_bounds_min", get_glyph_vector<&GlyphObject::bounds_min>, nullptr,
     "Vector2f: bottom-left of the glyph's quad in pixels from the pen on the baseline, y up", nullptr},
    {"sprite_bounds_max", get_glyph_vector<&GlyphObject::bounds_max>, nullptr,
     "Vector2f: top-right of the glyph's quad in pixels from the pen on the baseline, y up", nullptr},
    {"texture_bounds_min", get_glyph_vector<&GlyphObject::texture_min>, nullptr,
     "Vector2f: texture coordinates at sprite_bounds_min", nullptr},
    {"texture_bounds_max", get_glyph_vector<&GlyphObject::texture_max>, nullptr,
     "Vector2f: texture coordinates at sprite_bounds_max", nullptr},
    {"layer", get_glyph_number<&GlyphObject::layer>, nullptr, "the texture-array layer holding the glyph", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --------------------------------------------------------------------------------------------- GlyphLine

const GlyphLineTable glyph_line_table{};
constexpr const char* glyph_line_construct = "vorn.scene.sprites.bitmap_font.GlyphLine.__cinit__";

int check_glyph_vertices(PyObject* value) {
  // Anything but None or a list, a tuple for instance, raises TypeError; list subclasses pass
  // PyList_Check.
  if (value == Py_None || PyList_Check(value)) return 0;
  PyErr_Format(PyExc_TypeError, "Argument 'glyph_vertices' has incorrect type (expected list, got %.200s)",
               Py_TYPE(value)->tp_name);
  return -1;
}

// GlyphLine(glyph_vertices=None, origin_x=0.0, origin_y=0.0, width=0.0, height=0.0).
int initialise_glyph_line(GlyphLineObject* self, PyObject* args, PyObject* kwargs) {
  // values[0] defaults to None and a number not passed stays 0.0; values[i + 1] lands in
  // numbers[i], so origin_x is values[1] and numbers[0].
  PyObject* names[] = {str_glyph_vertices, str_origin_x, str_origin_y, str_width, str_height};
  PyObject* values[5] = {Py_None, nullptr, nullptr, nullptr, nullptr};
  double numbers[4] = {0.0, 0.0, 0.0, 0.0};
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 0, 5, values) < 0 ||
      check_glyph_vertices(values[0]) < 0) {
    VORN_TRACEBACK(glyph_line_construct);
    return -1;
  }
  for (int i = 0; i < 4; ++i) {
    if (values[i + 1] && vorn::to_double(values[i + 1], numbers[i]) < 0) {
      VORN_TRACEBACK(glyph_line_construct);
      return -1;
    }
  }
  // The members change only after every argument has been checked and converted, so a failed call
  // leaves the object as it was.
  vorn::assign_slot(self->glyph_vertices, values[0]);
  self->origin_x = numbers[0];
  self->origin_y = numbers[1];
  self->width = numbers[2];
  self->height = numbers[3];
  return 0;
}

int refuse_deletion(PyObject* value) {
  // A setter receives null for `del`, so any deletion of a GlyphLine attribute raises
  // AttributeError.
  if (value) return 0;
  PyErr_SetString(PyExc_AttributeError, "GlyphLine attributes cannot be deleted");
  return -1;
}

// A new reference to the stored list itself, not a copy, so changes made through it reach the
// GlyphLine.
PyObject* get_glyph_vertices(PyObject* self, void*) { return Py_NewRef(GlyphLineClass::cast(self)->glyph_vertices); }
int set_glyph_vertices(PyObject* self, PyObject* value, void*) {
  if (refuse_deletion(value) < 0 || check_glyph_vertices(value) < 0) return -1;
  vorn::assign_slot(GlyphLineClass::cast(self)->glyph_vertices, value);
  return 0;
}

template <auto Member>
PyObject* get_line_number(PyObject* self, void*) {
  return PyFloat_FromDouble(GlyphLineClass::cast(self)->*Member);
}
template <auto Member>
int set_line_number(PyObject* self, PyObject* value, void*) {
  return refuse_deletion(value) < 0 ? -1 : vorn::to_double(value, GlyphLineClass::cast(self)->*Member);
}

PyMethodDef glyph_line_methods[] = {VORN_PICKLE_REFUSAL, {nullptr, nullptr, 0, nullptr}};
PyGetSetDef glyph_line_properties[] = {
    {"glyph_vertices", get_glyph_vertices, set_glyph_vertices,
     "list of sprite records in dict form, one per visible glyph (pixels, y up), or None", nullptr},
    {"origin_x", get_line_number<&GlyphLineObject::origin_x>, set_line_number<&GlyphLineObject::origin_x>,
     "x of the pen origin in the pixel frame of the glyphs", nullptr},
    {"origin_y", get_line_number<&GlyphLineObject::origin_y>, set_line_number<&GlyphLineObject::origin_y>,
     "y of the pen origin (on the baseline) in the pixel frame of the glyphs", nullptr},
    {"width", get_line_number<&GlyphLineObject::width>, set_line_number<&GlyphLineObject::width>,
     "pen advance over the line, pixels", nullptr},
    {"height", get_line_number<&GlyphLineObject::height>, set_line_number<&GlyphLineObject::height>,
     "ascent + descent of the line, pixels", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// -------------------------------------------------------------------------------------------- BitmapFont

PyObject* layout_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* glyph_wrapper(PyObject* self, PyObject* character);
const Operation op_layout{&str_layout, vorn::opengl::wrapper_address(layout_wrapper),
                          "vorn.scene.sprites.bitmap_font.BitmapFont.layout"};
const Operation op_glyph{&str_glyph, vorn::opengl::wrapper_address(glyph_wrapper),
                         "vorn.scene.sprites.bitmap_font.BitmapFont.glyph"};
// Names construction failures only; initialise_font checks for no Python override.
const Operation op_construct{nullptr, nullptr, "vorn.scene.sprites.bitmap_font.BitmapFont.__cinit__"};

// A null face (construct_native sets one before initialise_font stores the real face) or a glyphs
// member that is not a dict stops both operations before any GL work.
int check_usable(BitmapFontObject* self) {
  if (self->face && PyDict_Check(self->glyphs)) return 0;
  PyErr_SetString(PyExc_TypeError, "BitmapFont: the font was cleared");
  return -1;
}

// Makes room in the stale list for one more region, so that marking one cannot fail: -1 with MemoryError.
int reserve_stale(FontFace& face) {
  try {
    // reserve may throw std::bad_alloc, which becomes MemoryError here instead of passing through
    // Python's C calls.
    face.stale_regions.reserve(face.stale_regions.size() + 1);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

// Notes that the mipmaps of `region` need building; the list has room for one more (reserve_stale).
void mark_stale(FontFace& face, const vorn::scene::AtlasRegion& region) {
  // A region on a layer already listed widens that entry through include, so the list holds one
  // entry per layer and push_back, with its room reserved, never reallocates.
  for (vorn::scene::AtlasRegion& stale : face.stale_regions) {
    if (stale.layer == region.layer) {
      stale.include(region);
      return;
    }
  }
  face.stale_regions.push_back(region);
}

// Renders the font's glyph `glyph_index` for `code_point`, packs and uploads its pixels (the mipmaps are
// left stale) and files the new Glyph under `key`. A borrowed reference (the glyph dictionary holds it), or
// null with the font as it was.
GlyphObject* render_glyph(BitmapFontObject* self, PyObject* key, std::uint32_t code_point, std::uint32_t glyph_index) {
  FontFace& face = *self->face;
  GlyphImage image;
  // render fails with its own exception before anything is made; an empty rgba below is a glyph
  // with no pixels, such as a space.
  if (face.render(glyph_index, image) < 0) return nullptr;
  // Made through the Glyph type, so its fields start zeroed and only those set below differ.
  Ref glyph = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&GlyphClass::type)));
  if (!glyph) return nullptr;
  auto* g = GlyphClass::cast(glyph.get());
  g->code_point = code_point;
  g->glyph_index = glyph_index;
  g->advance = image.advance;
  // A glyph without pixels takes no atlas room and needs no mipmaps: it is filed at once with its
  // bounds and texture coordinates left at zero.
  if (image.rgba.empty()) return PyDict_SetItem(self->glyphs, key, glyph.get()) < 0 ? nullptr : g;
  // The glyph's mipmap levels are made once it is written (refresh_mipmaps): without room for making them it is
  // refused here, before anything changes.
  if (!vorn::opengl::room_to_start_making_levels()) {
    const GLenum refusal = vorn::opengl::no_room_to_make_levels;
    vorn::opengl::raise_gl_refusal(refusal, "BitmapFont: cannot add the glyph for code point %R of %R (%s); the font "
                                   "keeps what it held",
                                   key, self->font_path, vorn::opengl::RefusalCause(refusal).c_str());
    return nullptr;
  }
  // The packing's width and height are the layer size that the place coordinates are divided by
  // below.
  vorn::scene::AtlasPacking& packing = face.packing();
  vorn::scene::AtlasAdd add;
  // Growing the array runs Python code, which may render glyphs of this font too: the room goes first, and the
  // room in the stale list once no more code can run before the glyph is marked.
  if (add.begin(packing, self->texture, texture_array_type, image.width, image.rows, "BitmapFont",
                "the glyph for code point", key) < 0 ||
      reserve_stale(face) < 0) {
    return nullptr;
  }
  const vorn::scene::AtlasPlace& place = add.room().place;
  // Divided in double, then narrowed: in a packing 1024 texels wide, a glyph 50 texels wide placed
  // at x 100 gets u0 = 100/1024 ≈ 0.098 and u1 = 150/1024 ≈ 0.146.
  const float u0 = static_cast<float>(static_cast<double>(place.x) / packing.width);
  const float u1 = static_cast<float>(static_cast<double>(place.x + image.width) / packing.width);
  const float v_top = static_cast<float>(static_cast<double>(place.y) / packing.height);
  const float v_bottom = static_cast<float>(static_cast<double>(place.y + image.rows) / packing.height);
  // left and top place the bitmap from the pen on the baseline, y up: left 2, top 30 and 34 rows
  // give bounds from (2, -4) to (2 + width, 30), with 4 rows below the baseline.
  g->bounds_min = {static_cast<float>(image.left), static_cast<float>(image.top - image.rows)};
  g->bounds_max = {static_cast<float>(image.left + image.width), static_cast<float>(image.top)};
  // The field's first row lies at t = v_top and is the glyph's top: texture y runs against pixel y.
  g->texture_min = {u0, v_bottom};
  g->texture_max = {u1, v_top};
  g->layer = place.layer;
  // That code may have rendered this very character: its glyph stays, and this one's room goes back.
  PyObject* filed = PyDict_SetDefault(self->glyphs, key, glyph.get());
  if (!filed) return nullptr;
  if (filed != glyph.get()) return GlyphClass::cast(filed);
  // Pixels reach the texture only once this glyph is the one filed, so no upload is made for a
  // glyph that another was filed ahead of.
  if (add.commit(add.room().region(), image.rgba.data(), false, "BitmapFont", "the glyph for code point", key) < 0) {
    // Filed above and not yet seen by any caller: the glyph goes with its room.
    vorn::KeptError kept;
    PyDict_DelItem(self->glyphs, key);
    return nullptr;
  }
  // Cannot fail: reserve_stale made the room before the glyph was filed.
  mark_stale(face, add.room().region());
  return g;
}

// The Glyph shown for `code_point`, rendered on first use; the replacement glyph for a character the font
// lacks. A borrowed reference (the font's glyph dictionary holds it), or null.
GlyphObject* find_glyph(BitmapFontObject* self, std::uint32_t code_point) {
  // Glyphs are keyed by the code point as a Python int; characters the font lacks map to the
  // replacement's Glyph object.
  Ref key = Ref::steal(PyLong_FromUnsignedLong(code_point));
  if (!key) return nullptr;
  PyObject* known = PyDict_GetItemWithError(self->glyphs, key.get());
  if (known) return GlyphClass::cast(known);
  // A null from PyDict_GetItemWithError with no exception set means the key is absent.
  if (PyErr_Occurred()) return nullptr;
  const std::uint32_t index = self->face->glyph_index(code_point);
  // Index 0 is the font's missing-glyph shape. The replacement character is rendered even at index
  // 0, so a font lacking it still shows that shape and the recursion below ends after one step.
  if (index != 0 || code_point == replacement_character) return render_glyph(self, key.get(), code_point, index);
  GlyphObject* replacement = find_glyph(self, replacement_character);
  // The lacking character is filed under the replacement's Glyph, so later lookups hit the
  // dictionary at once; that Glyph's code_point stays the replacement's.
  if (!replacement || PyDict_SetItem(self->glyphs, key.get(), reinterpret_cast<PyObject*>(replacement)) < 0) {
    return nullptr;
  }
  return replacement;
}

// Builds the mipmaps of the regions that took glyphs, once the glyphs of a call are uploaded.
int refresh_mipmaps(BitmapFontObject* self) {
  // Regions are built from the back and popped only once built, so a failure leaves the failed
  // region and those before it stale for the next call.
  std::vector<vorn::scene::AtlasRegion>& stale = self->face->stale_regions;
  while (!stale.empty()) {
    if (vorn::scene::update_atlas_mipmaps(self->texture, texture_array_type, stale.back(), "BitmapFont",
                                          self->face->path()) < 0) {
      return -1;
    }
    stale.pop_back();
  }
  return 0;
}

tensik::float4 color_of(const Vector4fObject* color) { return {color->x, color->y, color->z, color->w}; }

int check_color(PyObject* color, const char* name) {
  return vorn::check_argument_type(color, vector4f_type, name, false);
}

PyObject* layout(BitmapFontObject* self, PyObject* text, Vector4fObject* color, Vector4fObject* outline_color,
                 Vector4fObject* glow_color, double scale, int skip_override) {
  PyObject* result = nullptr;
  // When a Python redefinition of layout ran, its result is returned without any of the checks
  // below.
  if (overridden(op_layout, skip_override, self, result, text, reinterpret_cast<PyObject*>(color),
                 reinterpret_cast<PyObject*>(outline_color), reinterpret_cast<PyObject*>(glow_color), scale)) {
    return traced(op_layout, result);
  }
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "Argument 'text' has incorrect type (expected str, got %.200s)",
                 Py_TYPE(text)->tp_name);
    return fail(op_layout);
  }
  // The colours are checked again because callers through bitmap_font_table never pass the
  // wrapper's checks; GL must be current before any glyph is rendered.
  if (check_color(reinterpret_cast<PyObject*>(color), "color") < 0 ||
      check_color(reinterpret_cast<PyObject*>(outline_color), "outline_color") < 0 ||
      check_color(reinterpret_cast<PyObject*>(glow_color), "glow_color") < 0 || check_usable(self) < 0 ||
      !vorn::require_gl()) {
    return fail(op_layout);
  }
  // The glyphs of the line first, so that the mipmaps are built once for all new ones.
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  // Characters are read in place from the str's own storage, one code point each, whatever its
  // width per character.
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  std::vector<Ref> glyphs;
  // A place for every character first: the pushes below cannot fail.
  if (vorn::allocate_or_raise([&] { glyphs.reserve(static_cast<std::size_t>(length)); }) < 0) return fail(op_layout);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const std::uint32_t code_point = PyUnicode_READ(kind, data, i);
    if (is_control(code_point)) continue;
    GlyphObject* glyph = find_glyph(self, code_point);
    if (!glyph) {
      refresh_mipmaps(self);  // for the glyphs already uploaded; the first error is the one reported
      return fail(op_layout);
    }
    // The borrowed glyph is held at once, so it stays alive even if later renders run Python code
    // that changes the dictionary.
    glyphs.push_back(Ref::borrow(reinterpret_cast<PyObject*>(glyph)));
  }
  if (refresh_mipmaps(self) < 0) return fail(op_layout);

  const FontFace& face = *self->face;
  // One record is reused: colours and scale are set once, every field not set below stays zero,
  // and each dict is taken from it as it is at that moment.
  vorn::scene::SpriteVertex record{};
  record._color = color_of(color);
  record._outline_color = color_of(outline_color);
  record._glow_color = color_of(glow_color);
  record._scale = vorn::narrow_to_float(scale);
  Ref records = Ref::steal(PyList_New(0));
  if (!records) return fail(op_layout);
  // The pen runs in unscaled pixels; previous starts at 0 and then carries the last glyph index,
  // so kerning applies between neighbours with control characters skipped.
  double pen = 0.0;
  std::uint32_t previous = 0;
  for (const Ref& item : glyphs) {
    const auto* glyph = GlyphClass::cast(item.get());
    pen += face.kerning(previous, glyph->glyph_index);
    previous = glyph->glyph_index;
    if (has_texels(glyph)) {
      // Pixel frame of the line: x from the pen's start, y from the descender line, both scaled.
      auto at = [&](double x, double y) {
        // With scale 2, pen 10, descent 12 and a bound of (1, -4): x = (10 + 1) × 2 = 22 and y =
        // (12 - 4) × 2 = 16, so the descender line is y 0.
        return tensik::float2{vorn::narrow_to_float((pen + x) * scale),
                              vorn::narrow_to_float((face.descent() + y) * scale)};
      };
      record._pos_min = at(glyph->bounds_min.x, glyph->bounds_min.y);
      record._pos_max = at(glyph->bounds_max.x, glyph->bounds_max.y);
      record._tex_min = glyph->texture_min;
      record._tex_max = glyph->texture_max;
      record._layer = static_cast<float>(glyph->layer);
      Ref dict = Ref::steal(vorn::scene::sprite_vertex_to_dict(record));
      if (!dict || PyList_Append(records.get(), dict.get()) < 0) return fail(op_layout);
    }
    // The advance is added after the record, so a space or any other glyph without texels still
    // moves the pen.
    pen += glyph->advance;
  }
  // The origin is the pen's start on the baseline, which lies descent above the line's bottom:
  // with ascent 36, descent 12 and scale 0.5, origin_y is 6, height 24, and width is the final pen
  // times 0.5.
  return traced(op_layout, PyObject_CallFunction(reinterpret_cast<PyObject*>(&GlyphLineClass::type), "Odddd",
                                                 records.get(), 0.0, face.descent() * scale, pen * scale,
                                                 (face.ascent() + face.descent()) * scale));
}

PyObject* glyph(BitmapFontObject* self, PyObject* character, int skip_override) {
  PyObject* result = nullptr;
  if (overridden(op_glyph, skip_override, self, result, character)) return traced(op_glyph, result);
  // Anything but a str of length one is a TypeError, raised before the font or GL is touched.
  if (!PyUnicode_Check(character)) {
    PyErr_Format(PyExc_TypeError, "BitmapFont.glyph() takes one character (got %.200s)", Py_TYPE(character)->tp_name);
    return fail(op_glyph);
  }
  if (PyUnicode_GET_LENGTH(character) != 1) {
    PyErr_Format(PyExc_TypeError, "BitmapFont.glyph() takes one character (got a str of length %zd)",
                 PyUnicode_GET_LENGTH(character));
    return fail(op_glyph);
  }
  if (check_usable(self) < 0 || !vorn::require_gl()) return fail(op_glyph);
  GlyphObject* found = find_glyph(self, PyUnicode_READ_CHAR(character, 0));
  // The mipmaps are refreshed even when the lookup failed, so glyphs uploaded before the failure
  // get their levels; the call still fails.
  const int refreshed = refresh_mipmaps(self);
  if (!found || refreshed < 0) return fail(op_glyph);
  return Py_NewRef(reinterpret_cast<PyObject*>(found));
}

const BitmapFontTable bitmap_font_table{layout, glyph};

// Four arguments are required and scale is optional at 1.0; the colours are checked before the
// casts below treat them as Vector4f objects.
PyObject* layout_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_text, str_color, str_outline_color, str_glow_color, str_scale};
  PyObject* values[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  double scale = 1.0;
  if (vorn::parse_arguments("layout", args, kwargs, names, 4, 5, values) < 0 ||
      (values[4] && vorn::to_double(values[4], scale) < 0) || check_color(values[1], "color") < 0 ||
      check_color(values[2], "outline_color") < 0 || check_color(values[3], "glow_color") < 0) {
    return fail(op_layout);
  }
  return traced(op_layout, layout(BitmapFontClass::cast(self), values[0], reinterpret_cast<Vector4fObject*>(values[1]),
                                  reinterpret_cast<Vector4fObject*>(values[2]),
                                  reinterpret_cast<Vector4fObject*>(values[3]), scale, 1));
}

PyObject* glyph_wrapper(PyObject* self, PyObject* character) {
  return traced(op_glyph, glyph(BitmapFontClass::cast(self), character, 1));
}

// BitmapFont(font_path=None, pixel_size=48, spread=8).
int initialise_font(BitmapFontObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_font_path, str_pixel_size, str_spread};
  PyObject* values[3] = {Py_None, nullptr, nullptr};
  std::int32_t pixel_size = 48, spread = 8;
  auto failed = [] {
    fail(op_construct);
    return -1;
  };
  if (vorn::parse_arguments("__cinit__", args, kwargs, names, 0, 3, values) < 0 ||
      (values[1] && vorn::to_int32(values[1], pixel_size) < 0) || (values[2] && vorn::to_int32(values[2], spread) < 0)) {
    return failed();
  }
  // Zero or less is refused; the upper bound depends on the context and is checked after
  // require_gl.
  if (pixel_size < 1) {
    PyErr_Format(PyExc_ValueError, "BitmapFont: pixel_size must be at least 1 (got %d)", pixel_size);
    return failed();
  }
  // FreeType's distance-field renderers take spreads of 2 to 32 texels.
  if (spread < 2 || spread > 32) {
    PyErr_Format(PyExc_ValueError, "BitmapFont: spread must lie in 2 to 32 texels (got %d)", spread);
    return failed();
  }
  if (!vorn::require_gl()) return failed();
  // Checked before anything is read or allocated: larger sizes would need layers beyond the context's.
  const std::int32_t max_layer_side = vorn::gl::integer(GL_MAX_TEXTURE_SIZE);
  const std::int32_t largest = vorn::scene::largest_pixel_size(spread, max_layer_side);
  if (pixel_size > largest) {
    PyErr_Format(PyExc_ValueError,
                 "BitmapFont: pixel_size must lie in 1 to %d at spread %d: glyph layers reach %d texels and hold a "
                 "dozen glyphs a row (got %d)",
                 largest, spread, max_layer_side, pixel_size);
    return failed();
  }
  // A given path may be anything PyUnicode_FSConverter takes, such as str, bytes or an
  // os.PathLike; None chooses default_font.
  Ref path = values[0] == Py_None ? Ref::steal(PyUnicode_DecodeFSDefault(default_font)) : Ref::borrow(values[0]);
  PyObject* encoded = nullptr;
  if (!path || !PyUnicode_FSConverter(path.get(), &encoded)) return failed();
  Ref encoded_path = Ref::steal(encoded);
  // The encoded bytes are decoded back, so font_path is always a str even when bytes were given;
  // encoded_path owns the bytes while their buffer is read.
  Ref path_text = Ref::steal(PyUnicode_DecodeFSDefault(PyBytes_AS_STRING(encoded)));
  if (!path_text) return failed();
  std::unique_ptr<FontFace> face =
      FontFace::open(PyBytes_AS_STRING(encoded), path_text.get(), pixel_size, spread, max_layer_side);
  if (!face) return failed();
  Ref glyphs = Ref::steal(PyDict_New());
  if (!glyphs) return failed();
  Ref texture = Ref::steal(vorn::scene::create_atlas_texture(face->packing(), texture_array_type, texture_parameter_type));
  if (!texture) {
    vorn::name_refusal("BitmapFont: no texture array for the glyphs of %R at %d pixels", path_text.get(), pixel_size);
    return failed();
  }
  // The members are set only after every fallible step before has succeeded, so a font whose
  // constructor failed up to here keeps a null face and check_usable refuses it.
  vorn::assign_slot(self->texture, texture.get());
  vorn::assign_slot(self->glyphs, glyphs.get());
  vorn::assign_slot(self->font_path, path_text.get());
  self->pixel_size = pixel_size;
  self->spread = spread;
  self->ascent = face->ascent();
  self->descent = face->descent();
  self->line_height = face->line_height();
  // Ownership of the face passes to the object; destroy_native deletes it.
  self->face = face.release();
  // The replacement glyph is always there: it stands in for every character the font lacks.
  if (!find_glyph(self, replacement_character) || refresh_mipmaps(self) < 0) return failed();
  return 0;
}

// One getter per field, each value converted by to_python according to its type.
template <auto Member>
PyObject* get_font_member(PyObject* self, void*) {
  return vorn::to_python(BitmapFontClass::cast(self)->*Member);
}

// layout takes positional and keyword arguments, glyph its one character through METH_O.
PyMethodDef font_methods[] = {
    {"layout", vorn::method(layout_wrapper), METH_VARARGS | METH_KEYWORDS,
     "BitmapFont.layout(self, str text, Vector4f color, Vector4f outline_color, Vector4f glow_color, "
     "double scale=1.0)"},
    {"glyph", glyph_wrapper, METH_O, "BitmapFont.glyph(self, str character)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};
// No property has a setter.
PyGetSetDef font_properties[] = {
    {"texture", get_font_member<&BitmapFontObject::texture>, nullptr,
     "TextureArray2D of the glyphs' distance fields (a new array when a layer is opened that it lacks)", nullptr},
    {"font_path", get_font_member<&BitmapFontObject::font_path>, nullptr, "the font file", nullptr},
    {"pixel_size", get_font_member<&BitmapFontObject::pixel_size>, nullptr, "pixels per em of the glyphs", nullptr},
    {"spread", get_font_member<&BitmapFontObject::spread>, nullptr, "distance-field margin, texels", nullptr},
    {"ascent", get_font_member<&BitmapFontObject::ascent>, nullptr, "pixels above the baseline", nullptr},
    {"descent", get_font_member<&BitmapFontObject::descent>, nullptr, "pixels below the baseline", nullptr},
    {"line_height", get_font_member<&BitmapFontObject::line_height>, nullptr, "baseline distance, pixels",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------------------------------------ module

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_glyph =
    "Glyph()\n"
    "\n"
    "One glyph of a BitmapFont: its character, its index in the font, its advance, and where it lies as a\n"
    "sprite (sprite and texture bounds, layer). The font makes them (glyph(character)); takes no\n"
    "arguments.";
constexpr const char* doc_glyph_line =
    "GlyphLine(glyph_vertices=None, origin_x=0, origin_y=0, width=0, height=0)\n"
    "\n"
    "A line of text laid out by BitmapFont.layout: one sprite record a glyph, and where the line's origin\n"
    "lies in it. BillboardPass.add_glyph_line draws it.\n"
    "\n"
    "glyph_vertices: the glyphs' records. origin_x, origin_y: the line's origin in the pixel frame of its\n"
    "glyphs, the point placed at the anchor. width, height: the line's size in pixels.";
constexpr const char* doc_bitmap_font =
    "BitmapFont(font_path=None, pixel_size=48, spread=8)\n"
    "\n"
    "A font whose glyphs are signed distance fields in the layers of a texture array (texture), made as\n"
    "they are first used; layout(text, color, outline_color, glow_color, scale) lays a line of text out\n"
    "into a GlyphLine, to draw with a BillboardPass at any size with fill, outline and glow.\n"
    "\n"
    "font_path: a TrueType or OpenType file, or None for DejaVu Sans from the system's fonts.\n"
    "pixel_size: the glyphs' size in pixels (layout's scale multiplies it). spread: the distance field's\n"
    "reach in pixels.";

int init_classes(Module& m) {
  // Glyph is readied first, then GlyphLine, then BitmapFont; tp_repr is set before ready so the
  // readied type carries it.
  GlyphClass::table = &glyph_table;
  GlyphClass::initialise = initialise_glyph;
  GlyphClass::type.tp_repr = glyph_repr;
  if (vorn::ready<GlyphClass>(m, "vorn.scene.sprites.bitmap_font.Glyph", "Glyph", sizeof(GlyphObject),
                              glyph_methods, glyph_properties, false, nullptr, doc_glyph) < 0) {
    return m.fail(__LINE__);
  }
  GlyphLineClass::table = &glyph_line_table;
  GlyphLineClass::initialise = initialise_glyph_line;
  if (vorn::ready<GlyphLineClass>(m, "vorn.scene.sprites.bitmap_font.GlyphLine", "GlyphLine",
                                  sizeof(GlyphLineObject), glyph_line_methods, glyph_line_properties, true, nullptr,
                                  doc_glyph_line) < 0) {
    return m.fail(__LINE__);
  }
  BitmapFontClass::table = &bitmap_font_table;
  BitmapFontClass::initialise = initialise_font;
  // construct_native nulls the face before any initialiser runs, so check_usable and
  // destroy_native see null on a font never built; std::exchange leaves it null once deleted.
  BitmapFontClass::construct_native = [](BitmapFontObject* self) { self->face = nullptr; };
  BitmapFontClass::destroy_native = [](BitmapFontObject* self) { delete std::exchange(self->face, nullptr); };
  if (vorn::ready<BitmapFontClass>(m, "vorn.scene.sprites.bitmap_font.BitmapFont", "BitmapFont",
                                   sizeof(BitmapFontObject), font_methods, font_properties, true, nullptr,
                                   doc_bitmap_font) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// Binds the four imported classes from the catalogue into the type globals above; every later use
// of those pointers needs this step to have succeeded.
int import_classes(Module& m) {
  namespace c = vorn::opengl::catalogue;
  const vorn::ClassBinding bindings[] = {
      c::vector2f.keep(&vector2f_type), c::vector4f.keep(&vector4f_type), c::texture_array_2d.keep(&texture_array_type),
      c::texture_parameter_2d.keep(&texture_parameter_type),
  };
  return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
}

// A size of -1 means the module keeps its state in these globals, with no per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "bitmap_font",
                          "Glyphs as signed distance fields in a texture array, and text laid out into glyph lines.",
                          -1, nullptr};

// Read at load to fill the str_ globals; the empty record ends the table.
const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_layout, "layout"),
    vorn::identifier(&str_glyph, "glyph"),
    vorn::identifier(&str_text, "text"),
    vorn::identifier(&str_color, "color"),
    vorn::identifier(&str_outline_color, "outline_color"),
    vorn::identifier(&str_glow_color, "glow_color"),
    vorn::identifier(&str_scale, "scale"),
    vorn::identifier(&str_character, "character"),
    vorn::identifier(&str_font_path, "font_path"),
    vorn::identifier(&str_pixel_size, "pixel_size"),
    vorn::identifier(&str_spread, "spread"),
    vorn::identifier(&str_glyph_vertices, "glyph_vertices"),
    vorn::identifier(&str_origin_x, "origin_x"),
    vorn::identifier(&str_origin_y, "origin_y"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    {},
};

// Ties the Python definition, the strings and the two class steps together for module_state.
const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.scene.sprites.bitmap_font",
    .source_path = "vorn\\scene\\sprites\\bitmap_font.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

// Python finds this entry point by the name bitmap_font, which matches the name in the
// PyModuleDef.
PyMODINIT_FUNC PyInit_bitmap_font() { return module_state.load(); }
