// What the four shape-renderable modules share: each module's own file describes its class (constructor
// parameters, geometry, shaders, render settings, classes it binds) in one ShapeDescription, and the
// load steps and the class itself are built from it. Not for other modules.
#pragma once
#include <GL/glew.h>
#include <Python.h>

#include <span>

#include "vorn/runtime/module.hpp"
#include "vorn/scene/renderable/shape_renderable.hpp"

namespace vorn::scene::renderable::shape {

// How a constructor parameter is converted before it is handed to the geometry.
enum class Conversion { real, integer, truth };

struct Parameter {
  const char* name;
  Conversion conversion;
};

// The render-state values in which the family differs; the others are the same for all four.
struct RenderSettings {
  bool culling;                     // facet_culling.enabled
  GLenum destination_alpha_factor;  // blending.destination_alpha_factor
  bool depth_mask;                  // depth writes
  bool clamp_depth;                 // depth_clamp_enabled is set True only when this is set
};

// A class bound at load by module and class name with the exact size check, and its table when it has
// one.
using ClassImport = ClassBinding;

// Direct reads of a geometry's first and fourth members (borrowed); the geometry is an instance of its
// class.
struct GeometryMembers {
  PyObject* (*vertex_array)(PyObject* geometry);
  PyObject* (*elementstore)(PyObject* geometry);

  template <class Geometry>
  static constexpr GeometryMembers of() {
    return {[](PyObject* g) { return reinterpret_cast<Geometry*>(g)->vertex_array; },
            [](PyObject* g) { return reinterpret_cast<Geometry*>(g)->elementstore; }};
  }
};

struct ShapeDescription {
  const char* module_name;                // "vorn.scene.renderable.frustum"
  const char* class_name;                 // "Frustum"
  std::span<const Parameter> parameters;  // the constructor's, before `color`
  const char* vertex_shader;
  const char* fragment_shader;
  RenderSettings settings;
  std::span<const ClassImport> geometry_classes;  // bound after the family's classes
  std::size_t geometry_index;                      // the one of them that builds the geometry
  GeometryMembers members;
  const char* doc = nullptr;                       // class documentation
  const char* module_doc = nullptr;                // module documentation
  bool color_first = false;                        // "u_color" is set before the world matrix
  bool transform_after_draw_state = false;         // where Transform comes in the bound classes
  std::span<const PyMethodDef> methods = {};       // further methods of the class
  LoadStep init_constants = nullptr;               // the module's own constants
};

// Defined by each module's own file.
extern const ShapeDescription description;

// The entry point's body: loads the module the description tells of; `source_path` is shown in traceback
// entries.
PyObject* load_module(const char* source_path);

// The class and the colour class, once the module is loaded.
PyTypeObject* shape_type();
PyTypeObject* color_type();

}  // namespace vorn::scene::renderable::shape
