// vorn_probes.scene_support_client: binds the sprite atlas, bitmap font and mouse-state classes by exact size
// as the billboard pass and the window do, reads their members directly and calls their tables by slot.
#include <algorithm>

#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/ref.hpp"
#include "vorn/scene/sprites/atlas_packing.hpp"
#include "vorn/scene/sprites/bitmap_font.hpp"
#include "vorn/scene/sprites/font_face.hpp"
#include "vorn/scene/sprites/sprite_atlas.hpp"
#include "vorn/scene/ui/mouse_state.hpp"

namespace {

using vorn::ImportedClass;
using vorn::Module;
using namespace vorn::scene;

PyTypeObject* sprite_type;
PyTypeObject* mouse_state_type;
ImportedClass<SpriteAtlasTable> sprite_atlas;
ImportedClass<GlyphTable> glyph;
ImportedClass<GlyphLineTable> glyph_line;
ImportedClass<BitmapFontTable> bitmap_font;
PyTypeObject* vector4f_type;

template <class T>
T* typed(PyObject* object, PyTypeObject* type) {
  return vorn::check_argument_type(object, type, "object", false) < 0 ? nullptr : reinterpret_cast<T*>(object);
}

// (sprite_bounds_min, sprite_bounds_max, texture_bounds_min, texture_bounds_max, layer), read as members.
PyObject* sprite_members(PyObject*, PyObject* object) {
  auto* sprite = typed<SpriteObject>(object, sprite_type);
  if (!sprite) return nullptr;
  return Py_BuildValue("(OOOOi)", sprite->sprite_bounds_min, sprite->sprite_bounds_max, sprite->texture_bounds_min,
                       sprite->texture_bounds_max, sprite->layer);
}

// (glyph_vertices, origin_x, origin_y, width, height), read as members.
PyObject* glyph_line_members(PyObject*, PyObject* object) {
  auto* line = typed<GlyphLineObject>(object, glyph_line.type);
  if (!line) return nullptr;
  return Py_BuildValue("(Odddd)", line->glyph_vertices, line->origin_x, line->origin_y, line->width, line->height);
}

// (pressed, x, y, dx, dy, wheel), read as members.
PyObject* mouse_state_members(PyObject*, PyObject* object) {
  auto* state = typed<MouseStateObject>(object, mouse_state_type);
  if (!state) return nullptr;
  return Py_BuildValue("(iiiiii)", state->pressed, state->x, state->y, state->dx, state->dy, state->wheel);
}

// sprite(atlas, name) through SpriteAtlas's slot 2.
PyObject* atlas_sprite(PyObject*, PyObject* args) {
  PyObject *object, *name;
  if (!PyArg_ParseTuple(args, "OO", &object, &name)) return nullptr;
  auto* atlas = typed<SpriteAtlasObject>(object, sprite_atlas.type);
  return atlas ? atlas->table->sprite(atlas, name, 0) : nullptr;
}

// add_pixels(atlas, name, width, height, rgba) through slot 1.
PyObject* atlas_add_pixels(PyObject*, PyObject* args) {
  PyObject *object, *name, *rgba;
  int width, height;
  if (!PyArg_ParseTuple(args, "OOiiO", &object, &name, &width, &height, &rgba)) return nullptr;
  auto* atlas = typed<SpriteAtlasObject>(object, sprite_atlas.type);
  return atlas ? atlas->table->add_pixels(atlas, name, width, height, rgba, 0) : nullptr;
}

// layout(font, text, color, outline_color, glow_color, scale) through BitmapFont's slot 0.
PyObject* font_layout(PyObject*, PyObject* args) {
  PyObject *object, *text, *colors[3];
  double scale;
  if (!PyArg_ParseTuple(args, "OOO!O!O!d", &object, &text, vector4f_type, &colors[0], vector4f_type, &colors[1],
                        vector4f_type, &colors[2], &scale)) {
    return nullptr;
  }
  auto* font = typed<BitmapFontObject>(object, bitmap_font.type);
  if (!font) return nullptr;
  auto color = [&](int i) { return reinterpret_cast<tensik::Vector4fObject*>(colors[i]); };
  return font->table->layout(font, text, color(0), color(1), color(2), scale, 0);
}

// glyph(font, character) through slot 1.
PyObject* font_glyph(PyObject*, PyObject* args) {
  PyObject *object, *character;
  if (!PyArg_ParseTuple(args, "OO", &object, &character)) return nullptr;
  auto* font = typed<BitmapFontObject>(object, bitmap_font.type);
  return font ? font->table->glyph(font, character, 0) : nullptr;
}

// font_occupy(font, w, h): takes room for a w x h image in the font's packing, as a glyph of that size
// would, and writes nothing; (x, y, layer) of the room. Fills a font's layers faster than glyphs can.
PyObject* font_occupy(PyObject*, PyObject* args) {
  PyObject* object;
  int w, h;
  if (!PyArg_ParseTuple(args, "Oii", &object, &w, &h)) return nullptr;
  auto* font = typed<BitmapFontObject>(object, bitmap_font.type);
  if (!font) return nullptr;
  AtlasRoom room;
  if (!font->face->packing().find(w, h, room)) {
    PyErr_Format(PyExc_ValueError, "font_occupy: %d x %d texels are larger than a layer", w, h);
    return nullptr;
  }
  if (font->face->packing().take(room) < 0) return nullptr;
  return Py_BuildValue("(iii)", room.place.x, room.place.y, room.place.layer);
}

// packing_layers(width, height, gap, sides): the layers of width x height texels that square images of the
// given sides take, packed `gap` texels apart on the shelves an atlas uses, without aligned cells.
PyObject* packing_layers(PyObject*, PyObject* args) {
  int width, height, gap;
  PyObject* sides;
  if (!PyArg_ParseTuple(args, "iiiO", &width, &height, &gap, &sides)) return nullptr;
  vorn::Ref items = vorn::Ref::steal(PySequence_Fast(sides, "packing_layers: sides must be a sequence"));
  if (!items) return nullptr;
  AtlasPacking packing(width, height, gap, {0, 0, 0, 0});
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
    const long side = PyLong_AsLong(PySequence_Fast_GET_ITEM(items.get(), i));
    if (side == -1 && PyErr_Occurred()) return nullptr;
    AtlasRoom room;
    if (side < 1 || side > std::min(width, height) || !packing.find(static_cast<std::int32_t>(side),
                                                                     static_cast<std::int32_t>(side), room)) {
      PyErr_Format(PyExc_ValueError, "packing_layers: a side of %ld texels does not fit a layer", side);
      return nullptr;
    }
    if (packing.take(room) < 0) return nullptr;
  }
  return PyLong_FromLong(packing.layers());
}

PyMethodDef functions[] = {
    {"sprite_members", sprite_members, METH_O, nullptr},
    {"glyph_line_members", glyph_line_members, METH_O, nullptr},
    {"mouse_state_members", mouse_state_members, METH_O, nullptr},
    {"atlas_sprite", atlas_sprite, METH_VARARGS, nullptr},
    {"atlas_add_pixels", atlas_add_pixels, METH_VARARGS, nullptr},
    {"font_layout", font_layout, METH_VARARGS, nullptr},
    {"font_glyph", font_glyph, METH_VARARGS, nullptr},
    {"font_occupy", font_occupy, METH_VARARGS, nullptr},
    {"packing_layers", packing_layers, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int import_classes(Module& m) {
  constexpr const char* atlas_module = "vorn.scene.sprites.sprite_atlas";
  constexpr const char* font_module = "vorn.scene.sprites.bitmap_font";
  const vorn::ClassBinding bindings[] = {
      {"tensik.vector", "Vector4f", sizeof(tensik::Vector4fObject), true, &vector4f_type},
      {atlas_module, "Sprite", sizeof(SpriteObject), false, &sprite_type},
      {atlas_module, "SpriteAtlas", sizeof(SpriteAtlasObject), true, &sprite_atlas.type,
       reinterpret_cast<const void**>(&sprite_atlas.table)},
      {font_module, "Glyph", sizeof(GlyphObject), true, &glyph.type, reinterpret_cast<const void**>(&glyph.table)},
      {font_module, "GlyphLine", sizeof(GlyphLineObject), true, &glyph_line.type,
       reinterpret_cast<const void**>(&glyph_line.table)},
      {font_module, "BitmapFont", sizeof(BitmapFontObject), true, &bitmap_font.type,
       reinterpret_cast<const void**>(&bitmap_font.table)},
      {"vorn.scene.ui.mouse_state", "MouseState", sizeof(MouseStateObject), false, &mouse_state_type},
  };
  return vorn::import_classes(bindings) < 0 ? m.fail(__LINE__) : 0;
}

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "scene_support_client", nullptr, -1, functions};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn_probes.scene_support_client",
    .source_path = "vorn_probes\\scene_support_client.cpp",
    .definition = &definition,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_scene_support_client() { return module_state.load(); }
