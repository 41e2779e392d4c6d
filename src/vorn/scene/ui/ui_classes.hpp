// The classes that the window and pane-stack modules bind at load, in each module's order. Both lists
// are the same but for the pane stack's Rectanglef first and its three classes after MouseState.
#pragma once
#include <Python.h>

#include "vorn/runtime/module.hpp"
#include "vorn/scene/display/screen_quad.hpp"

namespace vorn::scene::ui {

// The bound classes the modules' operations use; each module fills what its list holds.
struct UiClasses {
  display::ScreenQuadClasses quad;
  PyTypeObject* vector2f = nullptr;
  PyTypeObject* vector4f = nullptr;
  PyTypeObject* rectanglef = nullptr;
  PyTypeObject* texture_array_2d = nullptr;
  PyTypeObject* scene_state = nullptr;
  PyTypeObject* context = nullptr;
  PyTypeObject* sprite_buffer = nullptr;  // DynamicSpriteVertexBuffer
  PyTypeObject* billboard_pass = nullptr;
  PyTypeObject* mouse_state = nullptr;
  PyTypeObject* window = nullptr;     // pane stack only
  PyTypeObject* camera = nullptr;     // pane stack only
  PyTypeObject* back_buffer = nullptr;  // pane stack only
};

enum class UiModule { window, pane_stack };

// Binds the module's list in order; -1 with an exception pending at the first mismatch.
int import_ui_classes(UiModule module, UiClasses& classes);

}  // namespace vorn::scene::ui
