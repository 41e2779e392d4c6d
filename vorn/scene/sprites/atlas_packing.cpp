// Shelf packing of atlas images and the texture array that holds them.
#include "vorn/scene/sprites/atlas_packing.hpp"

#include <GL/glew.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "vorn/opengl/gl_name.hpp"
#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/pixel_transfer.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::scene {

bool AtlasPacking::place(std::int32_t w, std::int32_t h, AtlasPlace& out) {
  if (w <= 0 || h <= 0 || w > width || h > height) return false;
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
      if (shelf.height < h || shelf.x + w > width) continue;
      const std::int32_t waste = shelf.height - h;
      if (!best || waste < best->waste) best = Candidate{static_cast<std::int32_t>(l), s, waste};
    }
  }
  auto take = [&](std::int32_t layer, Shelf& shelf) {
    out = AtlasPlace{shelf.x, shelf.y, layer};
    shelf.x += w + gap;
    return true;
  };
  // A shelf more than twice as high as the image would waste too much of it while a new shelf fits.
  if (best && best->waste <= h) return take(best->layer, layers_[best->layer].shelves[best->shelf]);
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    Layer& layer = layers_[l];
    if (layer.free_y + h > height) continue;
    layer.shelves.push_back(Shelf{layer.free_y, h, 0});
    layer.free_y += h + gap;
    return take(static_cast<std::int32_t>(l), layer.shelves.back());
  }
  if (best) return take(best->layer, layers_[best->layer].shelves[best->shelf]);
  Layer& layer = layers_.emplace_back();
  layer.shelves.push_back(Shelf{0, h, 0});
  layer.free_y = h + gap;
  return take(static_cast<std::int32_t>(layers_.size() - 1), layer.shelves.back());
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
  for (int level = 0; level < level_count(packing.width, packing.height); ++level) {
    glClearTexSubImage(array->texture.get(), level, 0, 0, first_cleared, std::max(packing.width >> level, 1),
                       std::max(packing.height >> level, 1), array->layers - first_cleared, GL_RGBA,
                       GL_UNSIGNED_BYTE, packing.clear.data());
  }
  return texture.release();
}

}  // namespace

PyObject* create_atlas_texture(const AtlasPacking& packing, PyTypeObject* array_type, PyTypeObject* parameter_type) {
  Ref parameters = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(parameter_type), "IIII",
                                                    GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                                    GL_CLAMP_TO_EDGE));
  return parameters ? create_layers(packing, array_type, parameters.get(), 1, 0) : nullptr;
}

int grow_atlas_texture(const AtlasPacking& packing, PyObject*& texture, PyTypeObject* array_type) {
  auto* old_array = as_array(texture, array_type);
  if (!old_array) return -1;
  const std::int32_t old_layers = old_array->layers;
  if (packing.layers() <= old_layers) return 0;
  // Doubling: each layer's texels are copied a bounded number of times however many layers are opened.
  const std::int64_t doubled = std::min<std::int64_t>(2LL * old_layers, gl::integer(GL_MAX_ARRAY_TEXTURE_LAYERS));
  const auto layers = static_cast<std::int32_t>(std::max<std::int64_t>(doubled, packing.layers()));
  Ref old_texture = Ref::borrow(texture);
  Ref parameters = Ref::borrow(old_array->parameters);
  Ref grown = Ref::steal(create_layers(packing, array_type, parameters.get(), layers, old_layers));
  if (!grown) return -1;
  auto* new_array = reinterpret_cast<opengl::TextureArray2DObject*>(grown.get());
  // Every level: the mipmaps of the layers in use stay valid.
  for (int level = 0; level < level_count(packing.width, packing.height); ++level) {
    glCopyImageSubData(old_array->texture.get(), GL_TEXTURE_2D_ARRAY, level, 0, 0, 0, new_array->texture.get(),
                       GL_TEXTURE_2D_ARRAY, level, 0, 0, 0, std::max(packing.width >> level, 1),
                       std::max(packing.height >> level, 1), old_layers);
  }
  assign_slot(texture, grown.get());
  return 0;
}

int upload_atlas_image(PyObject* texture, PyTypeObject* array_type, const AtlasPlace& place, std::int32_t w,
                       std::int32_t h, const unsigned char* rgba) {
  auto* array = as_array(texture, array_type);
  if (!array) return -1;
  opengl::PixelTransfer upload(opengl::PixelTransfer::unpack, 0);
  glTextureSubImage3D(array->texture.get(), 0, place.x, place.y, place.layer, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba);
  return 0;
}

int update_atlas_mipmaps(PyObject* texture, PyTypeObject* array_type, std::int32_t layer) {
  auto* array = as_array(texture, array_type);
  if (!array) return -1;
  const std::int32_t width = array->width, height = array->height;
  const int levels = level_count(width, height);
  if (levels < 2) return 0;
  // Built in a 2-D texture of the layer's own and copied back: building them in the array, even through a
  // view of the one layer, costs time in proportion to all its layers with some drivers.
  const gl::Texture scratch = gl::create_texture(GL_TEXTURE_2D);
  glTextureStorage2D(scratch.get(), levels, GL_RGBA8, width, height);
  const GLuint array_name = array->texture.get();
  glCopyImageSubData(array_name, GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, scratch.get(), GL_TEXTURE_2D, 0, 0, 0, 0, width,
                     height, 1);
  glGenerateTextureMipmap(scratch.get());
  for (int level = 1; level < levels; ++level) {
    glCopyImageSubData(scratch.get(), GL_TEXTURE_2D, level, 0, 0, 0, array_name, GL_TEXTURE_2D_ARRAY, level, 0, 0,
                       layer, std::max(width >> level, 1), std::max(height >> level, 1), 1);
  }
  return 0;
}

}  // namespace vorn::scene
