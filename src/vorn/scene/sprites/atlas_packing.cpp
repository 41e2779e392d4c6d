// Shelf packing of atlas images and the texture array that holds them.
#include "vorn/scene/sprites/atlas_packing.hpp"

#include <GL/glew.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "vorn/opengl/gl_name.hpp"
#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/texel_writes.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::scene {

void AtlasRegion::include(const AtlasRegion& other) {
  x0 = std::min(x0, other.x0), y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1), y1 = std::max(y1, other.y1);
}

std::int32_t atlas_cell_alignment(std::int32_t side) {
  const int levels = std::bit_width(static_cast<unsigned>(std::max(side, 1) - 1));  // ceil(log2(side))
  return std::int32_t{1} << std::max(levels - 2, 1);
}

namespace {

std::int32_t round_up(std::int32_t value, std::int32_t step) { return (value + step - 1) / step * step; }

}  // namespace

bool AtlasPacking::find(std::int32_t w, std::int32_t h, AtlasRoom& out) const {
  if (w <= 0 || h <= 0 || w > width || h > height) return false;
  const std::int32_t align = aligned ? atlas_cell_alignment(std::max(w, h)) : 1;
  const std::int32_t cell_w = std::min(round_up(w + margin, align), width);
  const std::int32_t cell_h = std::min(round_up(h + margin, align), height);
  // The shelf wasting the fewest rows; the earliest layer on a tie.
  struct Candidate {
    std::int32_t layer;
    std::size_t shelf;
    std::int32_t waste;
  };
  std::optional<Candidate> best;
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const auto& shelves = layers_[l].shelves;
    for (std::size_t s = 0; s < shelves.size(); ++s) {
      const Shelf& shelf = shelves[s];
      if (shelf.height < cell_h || shelf.y % align != 0 || round_up(shelf.x, align) + cell_w > width) continue;
      const std::int32_t waste = shelf.height - cell_h;
      if (!best || waste < best->waste) best = Candidate{static_cast<std::int32_t>(l), s, waste};
    }
  }
  auto on_shelf = [&](const Candidate& c) {
    const Shelf& shelf = layers_[c.layer].shelves[c.shelf];
    out = AtlasRoom{{round_up(shelf.x, align), shelf.y, c.layer}, w, h, AtlasRoom::Kind::on_shelf, c.shelf,
                    cell_w, cell_h, shelf.x};
    return true;
  };
  // A shelf more than twice as high as the image would waste too much of it while a new shelf fits.
  if (best && best->waste <= cell_h) return on_shelf(*best);
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const std::int32_t y = round_up(layers_[l].free_y, align);
    if (y + cell_h > height) continue;
    out = AtlasRoom{{0, y, static_cast<std::int32_t>(l)}, w, h, AtlasRoom::Kind::new_shelf, 0, cell_w, cell_h,
                    layers_[l].free_y};
    return true;
  }
  if (best) return on_shelf(*best);
  out = AtlasRoom{{0, 0, layers()}, w, h, AtlasRoom::Kind::new_layer, 0, cell_w, cell_h, 0};
  return true;
}

int AtlasPacking::take(const AtlasRoom& room) {
  const Shelf shelf{room.place.y, room.cell_h, room.cell_w + gap};
  try {
    switch (room.kind) {
      case AtlasRoom::Kind::on_shelf:
        layers_[room.place.layer].shelves[room.shelf].x = room.place.x + room.cell_w + gap;
        break;
      case AtlasRoom::Kind::new_shelf: {
        Layer& layer = layers_[room.place.layer];
        layer.shelves.push_back(shelf);
        layer.free_y = room.place.y + room.cell_h + gap;
        break;
      }
      case AtlasRoom::Kind::new_layer: {
        Layer layer;
        layer.shelves.push_back(shelf);
        layer.free_y = room.cell_h + gap;
        layers_.push_back(std::move(layer));
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

void AtlasPacking::give_back(const AtlasRoom& room) noexcept {
  auto& layer = layers_[room.place.layer];
  switch (room.kind) {
    case AtlasRoom::Kind::on_shelf: {
      Shelf& shelf = layer.shelves[room.shelf];
      if (shelf.x == room.place.x + room.cell_w + gap) shelf.x = room.before;
      break;
    }
    case AtlasRoom::Kind::new_shelf:
      if (layer.shelves.back().x == room.cell_w + gap && layer.shelves.back().y == room.place.y) {
        layer.shelves.pop_back();
        layer.free_y = room.before;
      }
      break;
    case AtlasRoom::Kind::new_layer:
      if (room.place.layer + 1 == layers() && layer.shelves.size() == 1 &&
          layer.shelves.back().x == room.cell_w + gap) {
        layers_.pop_back();
      }
      break;
  }
}

namespace {

// The array behind an atlas's texture slot; TypeError when the slot holds something else (cleared by the
// collector, for example).
opengl::TextureArray2DObject* as_array(PyObject* texture, PyTypeObject* array_type) {
  if (PyObject_TypeCheck(texture, array_type)) return reinterpret_cast<opengl::TextureArray2DObject*>(texture);
  PyErr_Format(PyExc_TypeError, "the atlas texture is a %.200s, not a %.200s", Py_TYPE(texture)->tp_name,
               array_type->tp_name);
  return nullptr;
}

// The mipmap levels of an array with layers of width x height texels.
int level_count(std::int32_t width, std::int32_t height) {
  return std::bit_width(static_cast<unsigned>(std::max(width, height)));
}

// A new array of `layers` layers made with `parameters`, every level of the layers from `first_cleared` on
// cleared: a new reference, or null.
PyObject* create_layers(const AtlasPacking& packing, PyTypeObject* array_type, PyObject* parameters,
                        std::int32_t layers, std::int32_t first_cleared) {
  Ref texture = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(array_type), "iiiO", packing.width,
                                                 packing.height, std::max(layers, 1), parameters));
  if (!texture) return nullptr;
  auto* array = as_array(texture.get(), array_type);
  if (!array) return nullptr;
  GlErrorCheck check;
  for (int level = 0; level < level_count(packing.width, packing.height); ++level) {
    glClearTexSubImage(array->texture.get(), level, 0, 0, first_cleared, std::max(packing.width >> level, 1),
                       std::max(packing.height >> level, 1), array->layers - first_cleared, GL_RGBA,
                       GL_UNSIGNED_BYTE, packing.clear.data());
  }
  if (const GLenum error = check.error(); error != GL_NO_ERROR) {
    PyErr_Format(PyExc_MemoryError, "GL could not clear the atlas's new layers (GL error 0x%04x)", error);
    return nullptr;
  }
  return texture.release();
}

// The smallest mipmap levels, those below a level of at most 256 x 256 texels, are rebuilt from the whole of
// that level: cheap by then, while the written region's block would cover much of it.
constexpr int whole_layer_levels = 8;

// Levels `from` to `from + count - 1` of the w x h texels at (x, y) of one layer, made in a 2-D texture of
// their own: level `from` copied in from the array, then the other levels built from it. Building them in the
// array, even through a view of the one layer, costs time in proportion to all its layers with some drivers;
// and a refusal while they are made aside leaves the array as it was.
struct LevelsAside {
  gl::Texture scratch;
  int from;
  std::int32_t x, y, w, h;
  int count;

  LevelsAside(int from, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, int count)
      : scratch(gl::create_texture(GL_TEXTURE_2D)), from(from), x(x), y(y), w(w), h(h), count(count) {}
  // Storage for the levels, then level `from` of `layer` copied in: the GL error raised. Nothing more is asked
  // of a texture whose storage GL refused (some drivers then fail harder than with an error).
  GLenum fill(GLuint array, std::int32_t layer, GlErrorCheck& check) const {
    glTextureStorage2D(scratch.get(), count, GL_RGBA8, w, h);
    if (const GLenum error = check.error(); error != GL_NO_ERROR) return error;
    glCopyImageSubData(array, GL_TEXTURE_2D_ARRAY, from, x, y, layer, scratch.get(), GL_TEXTURE_2D, 0, 0, 0, 0, w, h,
                       1);
    return check.error();
  }
  // Builds the levels below the first: the GL error raised.
  GLenum build(GlErrorCheck& check) const {
    return opengl::make_levels(scratch.get(), GL_TEXTURE_2D,
                               std::size_t{4} * static_cast<std::size_t>(w) * static_cast<std::size_t>(h), check);
  }
  // Copies this one's `levels` levels from `first` back into the array.
  void copy_back(GLuint array, std::int32_t layer, int first, int levels) const {
    for (int level = first; level < first + levels; ++level) {
      glCopyImageSubData(scratch.get(), GL_TEXTURE_2D, level, 0, 0, 0, array, GL_TEXTURE_2D_ARRAY, from + level,
                         x >> level, y >> level, layer, std::max(w >> level, 1), std::max(h >> level, 1), 1);
    }
  }
};

// Says which growth failed and for which image (`kind` `label`, w x h pixels), GL's reason (the pending error)
// kept: -1. The atlas keeps the array it had.
int refuse_growth(const char* owner, const char* kind, PyObject* label, std::int32_t w, std::int32_t h,
                  std::int32_t old_layers, std::int32_t layers, const AtlasPacking& packing) {
  if (!PyErr_ExceptionMatches(PyExc_MemoryError) && !PyErr_ExceptionMatches(PyExc_RuntimeError)) return -1;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const Ref reason_type = Ref::steal(type), reason = Ref::steal(value), reason_traceback = Ref::steal(traceback);
  PyErr_Format(reason_type.get(),
               "%s: the atlas cannot grow from %d to %d layers of %d x %d texels, so %s %R of %d x %d pixels is "
               "refused and the atlas stays as it was: %S",
               owner, old_layers, layers, packing.width, packing.height, kind, label, w, h, reason.get());
  return -1;
}

// Writes `rgba` (w x h texels, rows top first) over `region` at level 0 of one layer of the array: the GL error
// raised, GL_NO_ERROR when none.
GLenum write_level_zero(const opengl::TextureArray2DObject& array, const AtlasRegion& region,
                        const unsigned char* rgba);
// The same (with `rgba` null, level 0 as it is), then every mipmap level that covers the region made anew from
// level 0, all or nothing: the levels are made aside first, and on a refusal the array holds what it held.
GLenum write_levels(const opengl::TextureArray2DObject& array, const AtlasRegion& region, const unsigned char* rgba);

}  // namespace

PyObject* create_atlas_texture(const AtlasPacking& packing, PyTypeObject* array_type, PyTypeObject* parameter_type) {
  Ref parameters = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(parameter_type), "IIII",
                                                    GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                                    GL_CLAMP_TO_EDGE));
  return parameters ? create_layers(packing, array_type, parameters.get(), 1, 0) : nullptr;
}

AtlasAdd::~AtlasAdd() {
  if (!packing_) return;
  packing_->give_back(room_);
  if (replaced_ && *texture_ == grown_ && packing_->changes == changes_at_growth_) {
    assign_slot(*texture_, replaced_.get());
  }
}

int AtlasAdd::begin(AtlasPacking& packing, PyObject*& texture, PyTypeObject* array_type, std::int32_t w,
                    std::int32_t h, const char* owner, const char* kind, PyObject* label) {
  auto* old_array = as_array(texture, array_type);
  if (!old_array) return -1;
  if (!packing.find(w, h, room_)) {
    PyErr_Format(PyExc_ValueError, "%s: an image of %d x %d texels is larger than the %d x %d layers", owner, w, h,
                 packing.width, packing.height);
    return -1;
  }
  const bool grows = room_.place.layer >= old_array->layers;
  const std::int32_t limit = grows ? gl::integer(GL_MAX_ARRAY_TEXTURE_LAYERS) : old_array->layers;
  if (grows && room_.place.layer >= limit) {
    PyErr_Format(PyExc_ValueError,
                 "%s: the atlas is full: no room for %d x %d texels in its %d layers of %d x %d, the most this "
                 "renderer allows",
                 owner, w, h, limit, packing.width, packing.height);
    return -1;
  }
  // Taken before anything can run code that adds to the same atlas.
  if (packing.take(room_) < 0) return -1;
  packing_ = &packing;
  texture_ = &texture;
  array_type_ = array_type;
  // Making the larger array runs Python code: an add run meanwhile may have put in a larger array of its own,
  // which is then looked at again.
  for (;;) {
    Ref current = Ref::borrow(texture);
    auto* current_array = as_array(current.get(), array_type);
    if (!current_array) return -1;
    const std::int32_t old_layers = current_array->layers;
    if (room_.place.layer < old_layers) return 0;
    // Doubling: each layer's texels are copied a bounded number of times however many layers are opened.
    const auto layers = static_cast<std::int32_t>(
        std::max<std::int64_t>(std::min<std::int64_t>(2LL * old_layers, limit), room_.place.layer + 1LL));
    Ref parameters = Ref::borrow(current_array->parameters);
    Ref grown = Ref::steal(create_layers(packing, array_type, parameters.get(), layers, old_layers));
    if (!grown) return refuse_growth(owner, kind, label, w, h, old_layers, layers, packing);
    if (texture != current.get()) continue;
    // Every level: the mipmaps of the layers in use stay valid.
    const GLuint grown_name = reinterpret_cast<opengl::TextureArray2DObject*>(grown.get())->texture.get();
    GlErrorCheck check;
    for (int level = 0; level < level_count(packing.width, packing.height); ++level) {
      glCopyImageSubData(current_array->texture.get(), GL_TEXTURE_2D_ARRAY, level, 0, 0, 0, grown_name,
                         GL_TEXTURE_2D_ARRAY, level, 0, 0, 0, std::max(packing.width >> level, 1),
                         std::max(packing.height >> level, 1), old_layers);
    }
    if (const GLenum error = check.error(); error != GL_NO_ERROR) {
      PyErr_Format(PyExc_MemoryError, "GL could not copy the atlas into its new array (GL error 0x%04x)", error);
      return refuse_growth(owner, kind, label, w, h, old_layers, layers, packing);
    }
    assign_slot(texture, grown.get());
    replaced_ = std::move(current);
    grown_ = grown.get();
    changes_at_growth_ = ++packing.changes;
    return 0;
  }
}

int AtlasAdd::commit(const AtlasRegion& written, const unsigned char* rgba, bool with_levels, const char* owner,
                     const char* kind, PyObject* label) {
  // Arrays are only ever replaced by larger copies, so the one held now has the room's layer (unless the
  // collector cleared the atlas).
  auto* array = as_array(*texture_, array_type_);
  if (!array) return -1;
  const GLenum error = with_levels ? write_levels(*array, written, rgba) : write_level_zero(*array, written, rgba);
  if (error != GL_NO_ERROR) {
    // The room goes back with this add; the array holds what it held.
    opengl::raise_gl_refusal(error, "%s: GL could not write %s %R of %d x %d pixels into the atlas%s (%s); the atlas "
                             "keeps what it held",
                             owner, kind, label, room_.w, room_.h, with_levels ? " and make its mipmap levels" : "",
                             opengl::RefusalCause(error).c_str());
    return -1;
  }
  ++packing_->changes;
  packing_ = nullptr;
  return 0;
}

namespace {

GLenum write_level_zero(const opengl::TextureArray2DObject& array, const AtlasRegion& region,
                        const unsigned char* rgba) {
  GlErrorCheck check;
  opengl::write_rgba(array.texture.get(), 0, region.layer, region.x0, region.y0, region.x1 - region.x0,
                     region.y1 - region.y0, rgba);
  return check.error();
}

GLenum write_levels(const opengl::TextureArray2DObject& array, const AtlasRegion& region, const unsigned char* rgba) {
  const std::int32_t width = array.width, height = array.height;
  const int levels = level_count(width, height);
  if (levels < 2) return rgba ? write_level_zero(array, region, rgba) : GL_NO_ERROR;
  GlErrorCheck check;
  const GLuint name = array.texture.get();
  const std::int32_t region_w = region.x1 - region.x0, region_h = region.y1 - region.y0;
  // When each level halves the one above exactly (sides that are powers of two), a texel of level k reads
  // only the 2^k x 2^k texels of level 0 that it covers: the levels down to `split` are made from the
  // region's block of that alignment alone, and the smaller ones below from the whole of level `split`.
  const bool halving = std::has_single_bit(static_cast<unsigned>(width)) &&
                       std::has_single_bit(static_cast<unsigned>(height));
  const int split = halving ? std::max(levels - 1 - whole_layer_levels, 0) : 0;
  // Each step is checked before the next: a refusal ends the add there.
  std::optional<LevelsAside> block;
  if (split > 0) {
    const std::int32_t side = 1 << split;
    const std::int32_t x0 = region.x0 & -side, y0 = region.y0 & -side;
    const std::int32_t x1 = std::min((region.x1 + side - 1) & -side, width);
    const std::int32_t y1 = std::min((region.y1 + side - 1) & -side, height);
    block.emplace(0, x0, y0, x1 - x0, y1 - y0, split + 1);
    if (const GLenum error = block->fill(name, region.layer, check); error != GL_NO_ERROR) return error;
    if (rgba) {
      opengl::write_rgba(block->scratch.get(), 0, -1, region.x0 - x0, region.y0 - y0, region_w, region_h, rgba);
      if (const GLenum error = check.error(); error != GL_NO_ERROR) return error;
    }
    if (const GLenum error = block->build(check); error != GL_NO_ERROR) return error;
  }
  const LevelsAside whole(split, 0, 0, std::max(width >> split, 1), std::max(height >> split, 1), levels - split);
  if (const GLenum error = whole.fill(name, region.layer, check); error != GL_NO_ERROR) return error;
  if (block) {
    glCopyImageSubData(block->scratch.get(), GL_TEXTURE_2D, split, 0, 0, 0, whole.scratch.get(), GL_TEXTURE_2D, 0,
                       block->x >> split, block->y >> split, 0, std::max(block->w >> split, 1),
                       std::max(block->h >> split, 1), 1);
  } else if (rgba) {
    opengl::write_rgba(whole.scratch.get(), 0, -1, region.x0, region.y0, region_w, region_h, rgba);
  }
  if (const GLenum error = check.error(); error != GL_NO_ERROR) return error;
  if (const GLenum error = whole.build(check); error != GL_NO_ERROR) return error;
  // Nothing in the array has changed yet: a refusal so far left every level as it was. The copies below
  // allocate nothing.
  if (rgba) {
    const LevelsAside& first = block ? *block : whole;
    glCopyImageSubData(first.scratch.get(), GL_TEXTURE_2D, 0, region.x0 - first.x, region.y0 - first.y, 0, name,
                       GL_TEXTURE_2D_ARRAY, 0, region.x0, region.y0, region.layer, region_w, region_h, 1);
  }
  if (block) block->copy_back(name, region.layer, 1, split - 1);
  whole.copy_back(name, region.layer, 1, levels - split - 1);
  if (block) {
    // Level `split` of the layer as a whole: the block's part of it was made in both.
    glCopyImageSubData(whole.scratch.get(), GL_TEXTURE_2D, 0, block->x >> split, block->y >> split, 0, name,
                       GL_TEXTURE_2D_ARRAY, split, block->x >> split, block->y >> split, region.layer,
                       std::max(block->w >> split, 1), std::max(block->h >> split, 1), 1);
  }
  return check.error();
}

}  // namespace

int update_atlas_mipmaps(PyObject* texture, PyTypeObject* array_type, const AtlasRegion& region, const char* owner,
                         PyObject* label) {
  auto* array = as_array(texture, array_type);
  if (!array) return -1;
  if (const GLenum error = write_levels(*array, region, nullptr); error != GL_NO_ERROR) {
    opengl::raise_gl_refusal(error, "%s: GL could not make the atlas's mipmap levels for %R (%s); they stay as they "
                             "were",
                             owner, label, opengl::RefusalCause(error).c_str());
    return -1;
  }
  return 0;
}

}  // namespace vorn::scene
