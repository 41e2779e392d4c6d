#include "vorn/opengl/frame.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/gl_contexts.hpp"

namespace vorn::opengl {

namespace {

// Every open frame, of every Context and GL context, in the order they opened. Never destroyed: a frame
// still open at exit holds a Python reference, which must not be released once the interpreter is gone.
std::vector<std::unique_ptr<Frame>>& open_frames = *new std::vector<std::unique_ptr<Frame>>;
std::uint64_t frames_opened = 0;

gl::ContextTag current_gl_context() { return vorn::gl_available() ? gl::current_context() : 0; }

auto position_of(const Frame* frame) {
  return std::find_if(open_frames.begin(), open_frames.end(), [frame](const auto& f) { return f.get() == frame; });
}

// Takes the frame out of the list (and from its Context); it is gone after. It goes once the list is whole
// again: the target it releases may run Python code that opens frames.
void remove(const Frame* frame) {
  const auto at = position_of(frame);
  if (at == open_frames.end()) return;
  std::unique_ptr<Frame> gone = std::move(*at);
  open_frames.erase(at);
  if (gone->context != nullptr) gone->context->frame = nullptr;
}

// Gives up, without putting anything back, the frames opened after `frame` in its GL context: left open
// inside it, whose changes its own restore covers. Their Contexts' scenes stay open, as scenes left open.
void give_up_frames_after(const Frame* frame) {
  std::vector<std::unique_ptr<Frame>> gone;
  for (auto at = position_of(frame); at != open_frames.end();) {
    if (at->get() != frame && (*at)->gl_context == frame->gl_context) {
      if ((*at)->context != nullptr) (*at)->context->frame = nullptr;
      gone.push_back(std::move(*at));
      at = open_frames.erase(at);
    } else {
      ++at;
    }
  }
}

// The frame stays in the list without its Context, to be given back at the next frame that opens in its GL
// context.
void leave_waiting(Frame* frame) {
  if (frame->context != nullptr) {
    frame->applied = frame->context->applied;
    frame->context->frame = nullptr;
    frame->context = nullptr;
  }
  Ref target = std::move(frame->scene_target);
}

// Gives back the waiting frames of the GL context `current` that no other open frame there follows, latest
// first.
void give_back_waiting_frames(gl::ContextTag current) {
  for (;;) {
    auto last = std::find_if(open_frames.rbegin(), open_frames.rend(),
                             [current](const auto& f) { return f->gl_context == current; });
    if (last == open_frames.rend() || (*last)->context != nullptr) return;
    const Frame* frame = last->get();
    AppliedRenderState applied = frame->applied;
    restore_gl_state(state_to_give_back(frame->saved, applied, frame->set), applied);
    remove(frame);
  }
}

// Frees the waiting frames of GL contexts that are gone, with nothing left to give back to. No GL call.
void forget_frames_of_gone_contexts(gl::ContextTag current) {
  std::vector<std::unique_ptr<Frame>> gone;
  for (auto at = open_frames.begin(); at != open_frames.end();) {
    const Frame& frame = **at;
    if (frame.context == nullptr && frame.gl_context != current && !gl::context_may_exist(frame.gl_context)) {
      gone.push_back(std::move(*at));
      at = open_frames.erase(at);
    } else {
      ++at;
    }
  }
}

// Closes the context's open frame `frame`, putting back `state`; then the frames that waited for its end.
void close(ContextObject* context, Frame* frame, const SavedGlState& state) {
  give_up_frames_after(frame);
  if (frame->gl_context == 0) return remove(frame);
  // Another context made current meanwhile is left alone: its state is not the one saved.
  const gl::ContextTag current = current_gl_context();
  if (current != frame->gl_context) return leave_waiting(frame);
  restore_gl_state(state, context->applied);
  remove(frame);
  give_back_waiting_frames(current);
}

}  // namespace

Frame& open_frame(ContextObject* context, FrameOwner owner) {
  const gl::ContextTag current = current_gl_context();
  if (current != 0) give_back_waiting_frames(current);
  forget_frames_of_gone_contexts(current);
  auto frame = std::make_unique<Frame>();
  frame->number = ++frames_opened;
  frame->context = context;
  frame->owner = owner;
  frame->gl_context = current;
  frame->gl_mark = current != 0 ? vorn::current_context_mark() : nullptr;
  // Without a context to come back to, nothing is changed that could not be put back.
  if (current != 0) {
    save_gl_state(frame->saved);
    context->applied = set_frame_state(frame->saved);
    frame->set = settings_at_start(frame->saved);
  }
  context->frame = frame.get();
  open_frames.push_back(std::move(frame));
  return *context->frame;
}

const Frame* frame_opened_after(const Frame& frame) {
  auto at = position_of(&frame);
  if (at == open_frames.end()) return nullptr;
  for (++at; at != open_frames.end(); ++at) {
    if ((*at)->gl_context == frame.gl_context && (*at)->context != nullptr) return at->get();
  }
  return nullptr;
}

void give_back_frame(ContextObject* context, const SavedGlState& state) {
  Frame* frame = context->frame;
  if (frame == nullptr) return;
  if (frame->gl_context != 0 && frame_opened_after(*frame) != nullptr) return leave_waiting(frame);
  close(context, frame, state);
}

void close_frame(ContextObject* context) {
  if (context->frame != nullptr) close(context, context->frame, context->frame->saved);
}

SavedGlState state_to_give_back(const ContextObject* context) {
  return state_to_give_back(context->frame->saved, context->applied, context->frame->set);
}

void give_back_frame(ContextObject* context) {
  Frame* frame = context->frame;
  if (frame == nullptr) return;
  if (frame->gl_context == 0) {
    give_up_frames_after(frame);
    return remove(frame);
  }
  // A frame of another Context opened after this one is still being drawn (this Context went meanwhile, freed
  // by the garbage collector, say): this one waits for that one's end, which puts back what this one left.
  if (frame_opened_after(*frame) != nullptr) return leave_waiting(frame);
  if (current_gl_context() != frame->gl_context) {
    give_up_frames_after(frame);
    return leave_waiting(frame);
  }
  give_back_frame(context, state_to_give_back(context));
}

void note_vertex_array(GLuint name) {
  if (open_frames.empty()) return;
  const void* here = vorn::current_context_mark();
  if (here == nullptr) return;  // frames opened without a GL context have no mark either
  const auto last = std::find_if(open_frames.rbegin(), open_frames.rend(),
                                 [here](const auto& f) { return f->gl_mark == here; });
  if (last != open_frames.rend()) (*last)->set.vertex_array = static_cast<GLint>(name);
}

}  // namespace vorn::opengl
