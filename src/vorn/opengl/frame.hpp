// A frame: the span in which vorn draws in the application's GL context, having saved the application's
// state at its start, and the rules by which frames open and close. Part of the context module.
//
// - A frame opens for a scope (PaneStack.draw) or for a scene the application begins outside any frame, and
//   saves the application's GL state; it sets what vorn draws with.
// - A frame that ends as planned (its scope's end, its scene's end_scene) puts all of that state back.
// - A frame that does not (a scene begun again before its end, or left open by an error; a Context that goes
//   with its scene open) is given back when the next frame opens on that Context, or at once for a Context
//   that goes: per setting, what GL still holds as vorn last set it goes back to the application's value
//   from before; what the application set since stays.
// - Frames of every Context in one GL context nest: one that closes gives up those opened after it there
//   (left open inside it); its own restore covers what they changed. One given back while a frame of
//   another Context opened after it is still being drawn (its Context went meanwhile) gives up none: it
//   waits for that frame's end, which puts back what it found, and is given back then.
// - A frame that must close while another GL context is current waits: it is given back at the next frame
//   that opens in its own GL context, or freed at a frame opened once that GL context is known to be gone.
// The list of frames owns each frame; a Context points at its open one, and never holds two. That pointer is
// the one record of which frame is open; a frame's number only lets a caller that ran Python code meanwhile
// tell whether the open frame is still the one it knew.
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "vorn/opengl/context.hpp"
#include "vorn/opengl/frame_state.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::opengl {

struct Frame {
  std::uint64_t number;        // never given twice
  ContextObject* context;      // the Context whose frame it is; null once that Context went
  FrameOwner owner;
  gl::ContextTag gl_context;   // the GL context current when it opened; 0: none, nothing was saved
  const void* gl_mark;         // that GL context's vorn::current_context_mark (null for none)
  SavedGlState saved;          // the application's state when it opened
  VornSettings set;            // what vorn set since, where it follows it
  AppliedRenderState applied;  // the Context's render-state record, kept here once the Context went
  // While the scene its Context began in it is open: that scene's target (None when it has none), else
  // empty. The Context holds the target as the scene's; this hold is outside the collector, so that a Context
  // that goes, its own slots released, still finds the target when its frame is given back.
  Ref scene_target;
};

// Opens a frame for `context`, which has none open: frames of Contexts that went in the GL context current
// now are given back first; then the application's state is saved and vorn's settings set.
Frame& open_frame(ContextObject* context, FrameOwner owner);

// The first frame of another Context (one still there) opened after `frame` in the same GL context and
// still open, or null.
const Frame* frame_opened_after(const Frame& frame);

// Closes the context's open frame as planned: gives up the frames opened after it in its GL context and
// puts the application's saved state back (when its GL context is current; else the frame waits).
void close_frame(ContextObject* context);

// What giving the context's frame back puts back (reads GL: its GL context must be current).
SavedGlState state_to_give_back(const ContextObject* context);

// Gives the context's open frame back, which did not end as planned (see above): now, when its GL context
// is current and no frame of another Context opened after it is open there; else later. Also for a Context
// that goes.
void give_back_frame(ContextObject* context);

// The same, putting back `state`, which `state_to_give_back` worked out before vorn's target ended.
void give_back_frame(ContextObject* context, const SavedGlState& state);

// vorn's own objects bound vertex array `name` (0: none) outside a Context's draw (a shape's unbind after its
// draw, a vertex array made): vorn's in the frame opened last in the GL context current now, if any.
void note_vertex_array(GLuint name);

}  // namespace vorn::opengl
