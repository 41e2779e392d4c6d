// vorn.opengl.context: Context, through which every module draws.
#include "vorn/opengl/context.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "tensik/vector.hpp"
#include "vorn/opengl/buffers/frame_buffer.hpp"
#include "vorn/opengl/buffers/vertex_buffer.hpp"
#include "vorn/opengl/clear_state.hpp"
#include "vorn/opengl/draw_state.hpp"
#include "vorn/opengl/frame.hpp"
#include "vorn/opengl/gl_query.hpp"
#include "vorn/opengl/glsl/program.hpp"
#include "vorn/opengl/render_state_apply.hpp"
#include "vorn/opengl/scene_state.hpp"
#include "vorn/opengl/texture.hpp"
#include "vorn/opengl/vertex_array.hpp"
#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/gl_contexts.hpp"

namespace {

using vorn::Module;
using vorn::Ref;
using namespace vorn::opengl;
using ContextClass = vorn::ExtensionClass<ContextObject, &ContextObject::texture_units, &ContextObject::scene_state,
                                          &ContextObject::scene_target>;

RenderStateClasses render_state_classes;
PyTypeObject* draw_state_type;
PyTypeObject* clear_state_type;
PyTypeObject* vector4f_type;
PyTypeObject* texture_units_type;
PyTypeObject* vertex_attribute_type;
PyTypeObject* vertex_description_type;
PyTypeObject* vertex_buffer_type;
vorn::ImportedClass<SceneStateTable> scene_state_class;
vorn::ImportedClass<glsl::ProgramTable> program_class;
vorn::ImportedClass<VertexArrayTable> vertex_array_class;
vorn::ImportedClass<FrameBufferTable> frame_buffer_class;
vorn::ImportedClass<BackBufferTable> back_buffer_class;

PyObject* str_clear;
PyObject* str_apply_render_state;
PyObject* str_begin_scene;
PyObject* str_end_scene;
PyObject* str_set_viewport;
PyObject* str_draw;
PyObject* str_primitive;
PyObject* str_count;
PyObject* str_draw_state;
PyObject* str_x;
PyObject* str_y;
PyObject* str_width;
PyObject* str_height;

PyObject* clear_wrapper(PyObject* self, PyObject* clear_state);
PyObject* apply_render_state_wrapper(PyObject* self, PyObject* render_state);
PyObject* begin_scene_wrapper(PyObject* self, PyObject* scene_state);
PyObject* end_scene_wrapper(PyObject* self, PyObject*);
PyObject* set_viewport_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs);

constexpr const char* clear_name = "vorn.opengl.context.Context.clear";
constexpr const char* apply_name = "vorn.opengl.context.Context.apply_render_state";
constexpr const char* begin_name = "vorn.opengl.context.Context.begin_scene";
constexpr const char* end_name = "vorn.opengl.context.Context.end_scene";
constexpr const char* viewport_name = "vorn.opengl.context.Context.set_viewport";
constexpr const char* draw_name = "vorn.opengl.context.Context.draw";

PyObject* self_object(ContextObject* self) { return reinterpret_cast<PyObject*>(self); }

// The typed operations share one shape: a Python override when there is one, else the body, whose error
// is printed and dropped. The host methods run the bodies and raise.
template <class... A>
void run_typed(ContextObject* self, int skip_override, PyObject* name, void* wrapper, const char* qualified,
               int (*body)(ContextObject*, A...), A... arguments) {
  vorn::Nothing nothing;
  if (!skip_override &&
      vorn::dispatch_plain(self_object(self), name, wrapper, qualified, nothing, arguments...) ==
          vorn::Dispatch::handled) {
    return;
  }
  if (body(self, arguments...) < 0) vorn::report_unraisable(qualified);
}

PyObject* none_or_null(int status) {
  if (status < 0) return nullptr;
  Py_RETURN_NONE;
}

// --------------------------------------------------------------------------------------------- bodies

int set_viewport_body(ContextObject* self, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  if (!vorn::require_gl()) {
    VORN_TRACEBACK(viewport_name);
    return -1;
  }
  const std::array<GLint, 4> viewport{x, y, std::max(width, 1), std::max(height, 1)};
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  std::copy(viewport.begin(), viewport.end(), self->scene_viewport);
  if (self->frame != nullptr) self->frame->set.viewport = viewport;
  return 0;
}

int apply_render_state_body(ContextObject* self, PyObject* render_state) {
  AppliedRenderState desired;
  if (vorn::check_argument_type(render_state, render_state_classes.render_state, "render_state", false) < 0 ||
      settings_of(reinterpret_cast<RenderStateObject*>(render_state), render_state_classes, desired) < 0 ||
      !vorn::require_gl()) {
    VORN_TRACEBACK(apply_name);
    return -1;
  }
  // Drawing with the render state last applied is the common case: nothing to compare field by field.
  if (!(desired == self->applied)) apply_settings(desired, self->applied);
  return 0;
}

int clear_body(ContextObject* self, PyObject* clear_state) {
  if (vorn::check_argument_type(clear_state, clear_state_type, "clear_state", false) < 0 || !vorn::require_gl()) {
    VORN_TRACEBACK(clear_name);
    return -1;
  }
  auto* clear = reinterpret_cast<ClearStateObject*>(clear_state);
  if (!PyObject_TypeCheck(clear->color, vector4f_type)) {
    PyErr_Format(PyExc_TypeError, "clear_state.color must be a Vector4f, not %.200s", Py_TYPE(clear->color)->tp_name);
    VORN_TRACEBACK(clear_name);
    return -1;
  }
  // Clears obey the write masks and the scissor test: open them all first.
  AppliedRenderState open = self->applied;
  std::fill(std::begin(open.color_mask), std::end(open.color_mask), 1);
  open.depth_mask = 1;
  open.scissor_test = 0;
  apply_settings(open, self->applied);
  // glClear for everything first: a single-buffered default framebuffer ignores glClearBuffer on its
  // draw buffer. Then the further colour attachments (pick identifiers) to 0.
  auto* color = reinterpret_cast<tensik::Vector4fObject*>(clear->color);
  glClearColor(color->x, color->y, color->z, color->w);
  glClearDepth(clear->depth);
  glClearStencil(clear->stencil);
  if (self->frame != nullptr) {
    VornSettings& set = self->frame->set;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, set.clear_color.data());  // as GL keeps them
    glGetDoublev(GL_DEPTH_CLEAR_VALUE, &set.clear_depth);
    set.clear_stencil = vorn::gl::integer(GL_STENCIL_CLEAR_VALUE);
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  GLint draw_buffers = 1;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &draw_buffers);
  for (GLint i = 1; i < draw_buffers; ++i) {
    GLint buffer = GL_NONE;
    glGetIntegerv(GL_DRAW_BUFFER0 + i, &buffer);
    if (buffer != GL_NONE) glClearBufferfv(GL_COLOR, i, zero);
  }
  return 0;
}

// The context current now becomes the one the Context's draws find objects of.
void take_current_context(ContextObject* self) {
  self->gl_context = vorn::gl::current_context();
  self->gl_mark = vorn::current_context_mark();
}

// ---------------------------------------------------------------------------------------------- frames
//
// How frames open and close is in frame.hpp; here, how scenes and scopes use them.

constexpr const char* crossing_message =
    "a scene of another Context begun after this one's in the same GL context is still open: end that one first";

// Whether the GL context current now is the one the open scene began in.
bool in_scene_context(const ContextObject* self) {
  return vorn::current_context_mark() == self->scene_mark ||
         (vorn::gl_available() && vorn::gl::current_context() == self->scene_context);
}

// What a FrameBuffer or BackBuffer began replaced; null for anything else.
RenderTargetBinding* target_binding(PyObject* target) {
  if (PyObject_TypeCheck(target, frame_buffer_class.type)) {
    return &reinterpret_cast<FrameBufferObject*>(target)->previous;
  }
  if (PyObject_TypeCheck(target, back_buffer_class.type)) {
    return &reinterpret_cast<BackBufferObject*>(target)->previous;
  }
  return nullptr;
}

// The framebuffers bound now, as vorn's own in the open frame.
void note_framebuffers(ContextObject* self) {
  if (self->frame == nullptr || self->frame->gl_context == 0) return;
  self->frame->set.draw_framebuffer = vorn::gl::integer(GL_DRAW_FRAMEBUFFER_BINDING);
  self->frame->set.read_framebuffer = vorn::gl::integer(GL_READ_FRAMEBUFFER_BINDING);
}

// No scene is open after: the Context and its frame let go of it.
void drop_scene(ContextObject* self) {
  if (self->frame != nullptr) self->frame->scene_target = Ref();
  vorn::assign_slot(self->scene_target, Py_None);
  vorn::assign_slot(self->scene_state, Py_None);
}

// Ends the open scene's FrameBuffer or BackBuffer, which binds again what it replaced; no scene is open after.
void end_scene_target(ContextObject* self) {
  Ref target = Ref::borrow(self->scene_target);
  drop_scene(self);
  if (PyObject_TypeCheck(target.get(), frame_buffer_class.type)) {
    auto* frame_buffer = reinterpret_cast<FrameBufferObject*>(target.get());
    frame_buffer->table->end(frame_buffer, 0);
  } else if (PyObject_TypeCheck(target.get(), back_buffer_class.type)) {
    auto* back_buffer = reinterpret_cast<BackBufferObject*>(target.get());
    back_buffer->table->end(back_buffer, 0);
  }
  note_framebuffers(self);
}

// Forgets the open scene without a GL call: its target no longer counts as begun, and binds nothing back.
void forget_scene(ContextObject* self) {
  if (RenderTargetBinding* binding = target_binding(self->scene_target)) binding->active = false;
  drop_scene(self);
}

// Ends a scene an error left open once the frame it began in is over (a scope's, which put the application's
// state back). Its target binds again what it replaced only where its own binding and the viewport vorn set
// last are still in place: what the application bound or set since stays. The target's end sets every
// viewport index but stands for index 0 alone: the others are the application's, and stay.
void end_scene_without_frame(ContextObject* self) {
  const GLint draw = vorn::gl::integer(GL_DRAW_FRAMEBUFFER_BINDING);
  const GLint read = vorn::gl::integer(GL_READ_FRAMEBUFFER_BINDING);
  const GLsizei viewports = std::clamp(vorn::gl::integer(GL_MAX_VIEWPORTS), 1, saved_viewports);
  std::array<GLfloat, 4 * saved_viewports> rectangles;
  for (GLsizei i = 0; i < viewports; ++i) glGetFloati_v(GL_VIEWPORT, static_cast<GLuint>(i), &rectangles[4 * i]);
  end_scene_target(self);
  if (draw != self->scene_framebuffer) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  if (read != self->scene_framebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  const bool vorns = std::equal(self->scene_viewport, self->scene_viewport + 4, rectangles.begin(),
                                [](GLint set, GLfloat held) { return static_cast<GLfloat>(set) == held; });
  const GLuint first = vorns ? 1 : 0;
  if (static_cast<GLsizei>(first) < viewports) {
    glViewportArrayv(first, viewports - static_cast<GLsizei>(first), &rectangles[4 * first]);
  }
}

// Ends what the application left open on this Context before a new frame opens: its scene, through the table
// so that an override sees it (where it can end: in its own GL context), and the frame that scene opened,
// given back setting by setting. What an override leaves open (or begins again) goes without more Python
// calls.
void end_left_open(ContextObject* self) {
  if (self->scene_state != Py_None && !self->giving_back && vorn::gl_available() && in_scene_context(self)) {
    self->giving_back = true;
    self->table->end_scene(self, 0);
    self->giving_back = false;
  }
  // Held until the frame is given back: a target that went would take its framebuffer binding with it.
  Ref target = Ref::borrow(self->scene_target);
  Ref scene = Ref::borrow(self->scene_state);
  if (self->scene_state != Py_None) forget_scene(self);
  give_back_frame(self);
}

// Opens a frame for `owner` in place of none or of the one the application left open. Refused (-1 with
// RuntimeError) while a frame another Context opened after that one in the same GL context is open: giving
// it back would undo what that frame set, and that frame's end would later put back vorn's settings.
int open_new_frame(ContextObject* self, FrameOwner owner, const char* operation) {
  if (self->frame != nullptr && frame_opened_after(*self->frame) != nullptr) {
    PyErr_Format(PyExc_RuntimeError, "%s: %s", operation, crossing_message);
    return -1;
  }
  end_left_open(self);
  open_frame(self, owner);
  return 0;
}

// Whether frame number `number` (0: none) is still the context's open one: a callback may have closed it, or
// another taken its place.
bool frame_still_open(const ContextObject* self, std::uint64_t number) {
  return number != 0 && self->frame != nullptr && self->frame->number == number;
}

std::uint64_t begin_frame(ContextObject* self) {
  if (self->frame != nullptr && self->frame->owner == FrameOwner::scope) return 0;
  if (open_new_frame(self, FrameOwner::scope, "Context: the frame cannot begin") < 0) return refused_frame;
  return self->frame->number;
}

void end_frame(ContextObject* self, std::uint64_t frame) {
  if (frame_still_open(self, frame)) close_frame(self);
}

// The framebuffer the application had bound for drawing when the frame began, while it exists; 0 outside a
// frame or in another GL context than the frame's.
GLuint application_framebuffer(const ContextObject* self) {
  const Frame* frame = self->frame;
  if (frame == nullptr || frame->gl_context == 0 || frame->gl_context != self->gl_context) return 0;
  return vorn::gl::still_there(frame->saved.draw_framebuffer, glIsFramebuffer);
}

// -1 with RuntimeError unless the framebuffer bound for drawing can be drawn into.
int check_draw_framebuffer(const char* what) {
  const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return 0;
  PyErr_Format(PyExc_RuntimeError, "Context.begin_scene: %s cannot be drawn into (status 0x%04x)", what, status);
  return -1;
}

// Begins a FrameBuffer or BackBuffer and gives its size: 1; 0 for anything else; -1 with RuntimeError for a
// FrameBuffer of another context, one that is incomplete or did not begin (its begin failed), or a
// framebuffer of the application's that cannot be drawn into. A BackBuffer stands for the application's
// framebuffer.
int begin_target(ContextObject* self, PyObject* target, GLint& width, GLint& height) {
  if (PyObject_TypeCheck(target, frame_buffer_class.type)) {
    auto* frame_buffer = reinterpret_cast<FrameBufferObject*>(target);
    if (check_frame_buffer_context(frame_buffer, self->gl_context, "Context.begin_scene") < 0) return -1;
    const GLuint name = frame_buffer->framebuffer.get();
    const GLenum status = glCheckNamedFramebufferStatus(name, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      PyErr_Format(PyExc_RuntimeError, "Context.begin_scene: the frame buffer is incomplete (status 0x%04x)", status);
      return -1;
    }
    frame_buffer->table->begin(frame_buffer, 0);
    if (!frame_buffer->previous.active ||
        vorn::gl::integer(GL_DRAW_FRAMEBUFFER_BINDING) != static_cast<GLint>(name)) {
      PyErr_SetString(PyExc_RuntimeError, "Context.begin_scene: the frame buffer did not begin");
      return -1;
    }
    width = frame_buffer->width;
    height = frame_buffer->height;
    return 1;
  }
  if (PyObject_TypeCheck(target, back_buffer_class.type)) {
    auto* back_buffer = reinterpret_cast<BackBufferObject*>(target);
    back_buffer->table->begin(back_buffer, 0);
    if (!back_buffer->previous.active) {
      PyErr_SetString(PyExc_RuntimeError, "Context.begin_scene: the back buffer did not begin");
      return -1;
    }
    const GLuint application = application_framebuffer(self);
    if (application != 0 && vorn::gl::integer(GL_DRAW_FRAMEBUFFER_BINDING) == 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, application);
    }
    width = back_buffer->width;
    height = back_buffer->height;
    return check_draw_framebuffer("the framebuffer the back buffer stands for") < 0 ? -1 : 1;
  }
  return check_draw_framebuffer("the framebuffer bound for drawing") < 0 ? -1 : 0;
}

// The frame a scene begins in, and the scene's beginning undone on every way out until it is `done`: its
// target ended (binding again what it replaced), no scene open, and the frame closed if the beginning
// opened it. A beginning that is `refused` changed nothing.
class SceneBeginning {
 public:
  explicit SceneBeginning(ContextObject* self) : self_(self) {
    if (self->frame != nullptr && self->frame->owner == FrameOwner::scope) {
      // Within a scope's frame (PaneStack.draw) scenes do not nest: the open one ends first.
      if (self->scene_state != Py_None && in_scene_context(self)) self->table->end_scene(self, 0);
      if (self->scene_state != Py_None) forget_scene(self);
    } else if (open_new_frame(self, FrameOwner::scene, "Context.begin_scene") < 0) {
      done_ = refused_ = true;
    } else {
      // The application's own scene: a frame of its own, ended by the scene.
      opened_ = self->frame->number;
    }
  }
  ~SceneBeginning() {
    if (done_) return;
    vorn::KeptError kept;
    if (self_->scene_target != Py_None) {
      end_scene_target(self_);
    } else {
      forget_scene(self_);
    }
    if (frame_still_open(self_, opened_)) close_frame(self_);
  }
  SceneBeginning(const SceneBeginning&) = delete;
  SceneBeginning& operator=(const SceneBeginning&) = delete;
  bool refused() const { return refused_; }
  void done() { done_ = true; }

 private:
  ContextObject* self_;
  std::uint64_t opened_ = 0;
  bool done_ = false;
  bool refused_ = false;
};

int begin_scene_body(ContextObject* self, PyObject* scene_state) {
  if (vorn::check_argument_type(scene_state, scene_state_class.type, "scene_state", false) < 0 ||
      !vorn::require_gl()) {
    VORN_TRACEBACK(begin_name);
    return -1;
  }
  SceneBeginning beginning(self);
  if (beginning.refused()) {
    VORN_TRACEBACK(begin_name);
    return -1;
  }
  // The scene draws in the context current now: its draws bind that context's vertex arrays.
  take_current_context(self);
  auto* scene = reinterpret_cast<SceneStateObject*>(scene_state);
  Ref target = Ref::borrow(scene->frame_buffer);
  GLint viewport[4] = {0, 0, 1, 1};
  const int begun = begin_target(self, target.get(), viewport[2], viewport[3]);
  // A target that began is the scene's: ended again on every way out, also when a check after its begin
  // failed.
  if (RenderTargetBinding* binding = target_binding(target.get()); binding != nullptr && binding->active) {
    vorn::assign_slot(self->scene_target, target.get());
  }
  if (begun < 0) {
    VORN_TRACEBACK(begin_name);
    return -1;
  }
  if (!begun) {
    // No target of its own: the scene draws into the bound framebuffer, in the viewport set there.
    glGetIntegerv(GL_VIEWPORT, viewport);
  }
  note_framebuffers(self);
  viewport[2] = std::max(viewport[2], 1);
  viewport[3] = std::max(viewport[3], 1);
  vorn::assign_slot(self->scene_state, scene_state);
  if (self->frame != nullptr) self->frame->scene_target = Ref::borrow(self->scene_target);
  self->scene_context = self->gl_context;
  self->scene_mark = self->gl_mark;
  self->scene_framebuffer = vorn::gl::integer(GL_DRAW_FRAMEBUFFER_BINDING);
  if (set_viewport_body(self, viewport[0], viewport[1], viewport[2], viewport[3]) < 0) return -1;
  Ref uploaded = Ref::steal(
      scene->table->update_uniform_buffer(scene, viewport[0], viewport[1], viewport[2], viewport[3], 0));
  if (!uploaded || clear_body(self, scene->clear_state) < 0) {
    VORN_TRACEBACK(begin_name);
    return -1;
  }
  beginning.done();
  return 0;
}

int end_scene_body(ContextObject* self) {
  if (self->scene_state == Py_None) return 0;
  if (!vorn::require_gl()) {
    VORN_TRACEBACK(end_name);
    return -1;
  }
  if (!in_scene_context(self)) {
    PyErr_SetString(PyExc_RuntimeError,
                    "Context.end_scene: the scene began in another GL context: end it while that context is current");
    VORN_TRACEBACK(end_name);
    return -1;
  }
  Frame* frame = self->frame;
  if (frame == nullptr || !frame->scene_target) {
    end_scene_without_frame(self);
    return 0;
  }
  if (frame->owner == FrameOwner::scope) {
    end_scene_target(self);
    return 0;
  }
  const std::uint64_t number = frame->number;
  if (self->giving_back) {
    // Ended by the next frame: what vorn set goes back, what the application set since stays; worked out
    // before the target binds again what it replaced.
    const SavedGlState state = state_to_give_back(self);
    end_scene_target(self);
    if (frame_still_open(self, number)) give_back_frame(self, state);
    return 0;
  }
  if (frame_opened_after(*frame) != nullptr) {
    PyErr_Format(PyExc_RuntimeError, "Context.end_scene: %s", crossing_message);
    VORN_TRACEBACK(end_name);
    return -1;
  }
  end_scene_target(self);
  if (frame_still_open(self, number)) close_frame(self);
  return 0;
}

// ------------------------------------------------------------------------------------------------ draw

bool valid_primitive(GLenum primitive) {
  switch (primitive) {
    case GL_POINTS: case GL_LINES: case GL_LINE_LOOP: case GL_LINE_STRIP: case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP: case GL_TRIANGLE_FAN: case GL_LINES_ADJACENCY: case GL_LINE_STRIP_ADJACENCY:
    case GL_TRIANGLES_ADJACENCY: case GL_TRIANGLE_STRIP_ADJACENCY: case GL_PATCHES:
      return true;
    default:
      return false;
  }
}

GLint buffer_size(GLuint buffer) {
  GLint size = 0;
  if (buffer != 0) glGetNamedBufferParameteriv(buffer, GL_BUFFER_SIZE, &size);
  return size;
}

GLint type_size(GLenum type) {
  switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_HALF_FLOAT: return 2;
    case GL_DOUBLE: return 8;
    default: return 4;
  }
}

// A vertex array without vertex buffers supplies no vertex data: its shaders make their vertices from
// gl_VertexID alone. A draw from one may ask for this many vertices at most (16,777,216), so that a
// mistaken count cannot keep GL busy for seconds.
constexpr long long max_generated_vertices = 1 << 24;

// How many vertices (or indices, for an indexed array) the array's buffers hold; a draw must not ask for
// more, or GL would read past the buffers' ends. `generated` tells that no buffer supplies vertices.
long long available(const VertexArrayObject* vertex_array, bool& generated) {
  generated = false;
  if (vertex_array->element_buffer != 0) return buffer_size(vertex_array->element_buffer) / 4;
  long long count = std::numeric_limits<long long>::max();
  bool sourced = false;
  auto* description = reinterpret_cast<VertexDescriptionObject*>(vertex_array->vertex_description);
  const bool described =
      PyObject_TypeCheck(description, vertex_description_type) && PyList_Check(description->attributes);
  for (Py_ssize_t i = 0; described && i < PyList_GET_SIZE(description->attributes); ++i) {
    PyObject* item = PyList_GET_ITEM(description->attributes, i);
    if (!PyObject_TypeCheck(item, vertex_attribute_type)) continue;
    auto* attribute = reinterpret_cast<VertexAttributeObject*>(item);
    if (!PyObject_TypeCheck(attribute->buffer, vertex_buffer_type)) continue;
    sourced = true;
    const long long size = buffer_size(reinterpret_cast<VertexBufferObject*>(attribute->buffer)->_gl_id);
    const long long bytes = static_cast<long long>(attribute->components) * type_size(attribute->gl_type);
    const long long stride = attribute->stride > 0 ? attribute->stride : bytes;
    const long long end = attribute->offset + bytes;
    count = std::min(count, size < end || stride <= 0 ? 0 : (size - end) / stride + 1);
  }
  if (sourced) return count;
  generated = true;
  return max_generated_vertices;
}

// Makes the program current and binds the vertex array through their tables. Exactly the package's vertex
// array class cannot be overridden and binds with one GL call, made here: the array made with it where
// `current` made it, else the one of the current context. -1 with an exception pending.
// What the draw bound is noted as vorn's in the open frame.
int bind_for_draw(ContextObject* self, glsl::ProgramObject* program, VertexArrayObject* vertex_array) {
  if (!Ref::steal(program->table->bind(program, 0))) return -1;
  if (Py_IS_TYPE(reinterpret_cast<PyObject*>(vertex_array), vertex_array_class.type)) {
    const vorn::gl::ContextTag current = self->gl_context;
    const GLuint name = vertex_array->vertex_array.context() == current
                            ? vertex_array->vertex_array.get()
                            : vertex_array_class.table->name_in(vertex_array, current);
    if (name == 0 && PyErr_Occurred()) return -1;
    glBindVertexArray(name);
    if (self->frame != nullptr) {
      self->frame->set.program = static_cast<GLint>(program->gl_id);
      self->frame->set.vertex_array = static_cast<GLint>(name);
    }
    return 0;
  }
  if (!Ref::steal(vertex_array->table->bind(vertex_array, 0))) return -1;
  if (self->frame != nullptr) {
    self->frame->set.program = vorn::gl::integer(GL_CURRENT_PROGRAM);
    self->frame->set.vertex_array = vorn::gl::integer(GL_VERTEX_ARRAY_BINDING);
  }
  return 0;
}

int draw_body(ContextObject* self, GLenum primitive, std::int32_t count, PyObject* draw_state) {
  if (vorn::check_argument_type(draw_state, draw_state_type, "draw_state", false) < 0) {
    VORN_TRACEBACK(draw_name);
    return -1;
  }
  auto* state = reinterpret_cast<DrawStateObject*>(draw_state);
  // Hold the parts: an override called below could replace them on the draw state.
  Ref render_state = Ref::borrow(state->render_state);
  Ref program = Ref::borrow(state->program);
  Ref vertex_array = Ref::borrow(state->vertex_array);
  if (!PyObject_TypeCheck(program.get(), program_class.type) ||
      !PyObject_TypeCheck(vertex_array.get(), vertex_array_class.type)) {
    PyErr_SetString(PyExc_TypeError, "draw state needs a render state, a program and a vertex array");
  } else if (!valid_primitive(primitive)) {
    PyErr_Format(PyExc_ValueError, "0x%04x is not a GL primitive type", primitive);
  } else if (count < 0) {
    PyErr_Format(PyExc_ValueError, "draw count must not be negative (got %d)", count);
  }
  if (PyErr_Occurred() || apply_render_state_body(self, render_state.get()) < 0) {
    VORN_TRACEBACK(draw_name);
    return -1;
  }
  auto* p = reinterpret_cast<glsl::ProgramObject*>(program.get());
  auto* v = reinterpret_cast<VertexArrayObject*>(vertex_array.get());
  // A draw made after the application switched contexts, without a scene begun there, binds the arrays of
  // the context it draws in: another context's would draw nothing, or from no index buffer at all.
  if (vorn::current_context_mark() != self->gl_mark) [[unlikely]] take_current_context(self);
  if (bind_for_draw(self, p, v) < 0) {
    VORN_TRACEBACK(draw_name);
    return -1;
  }
  bool generated = false;
  const long long limit = available(v, generated);
  if (count > limit) {
    if (generated) {
      PyErr_Format(PyExc_ValueError, "draw of %d vertices exceeds the %lld that a draw without vertex buffers may "
                   "make", count, limit);
    } else {
      PyErr_Format(PyExc_ValueError, "draw of %d %s exceeds the %lld that the vertex array's buffers hold", count,
                   v->element_buffer ? "indices" : "vertices", limit);
    }
    VORN_TRACEBACK(draw_name);
    return -1;
  }
  // Objects of this context that went while another was current are deleted now.
  vorn::gl::collect_waiting();
  if (count == 0) return 0;
  if (v->element_buffer != 0) {
    glDrawElements(primitive, count, GL_UNSIGNED_INT, nullptr);
  } else {
    glDrawArrays(primitive, 0, count);
  }
  return 0;
}

// ------------------------------------------------------------------------------------------ the table

void clear(ContextObject* self, PyObject* clear_state, int skip_override) {
  run_typed(self, skip_override, str_clear, reinterpret_cast<void*>(clear_wrapper), clear_name, clear_body,
            clear_state);
}
void apply_render_state(ContextObject* self, PyObject* render_state, int skip_override) {
  run_typed(self, skip_override, str_apply_render_state, reinterpret_cast<void*>(apply_render_state_wrapper),
            apply_name, apply_render_state_body, render_state);
}
void begin_scene(ContextObject* self, PyObject* scene_state, int skip_override) {
  run_typed(self, skip_override, str_begin_scene, reinterpret_cast<void*>(begin_scene_wrapper), begin_name,
            begin_scene_body, scene_state);
}
void end_scene(ContextObject* self, int skip_override) {
  run_typed(self, skip_override, str_end_scene, reinterpret_cast<void*>(end_scene_wrapper), end_name,
            end_scene_body);
}
void set_viewport(ContextObject* self, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  int skip_override) {
  run_typed(self, skip_override, str_set_viewport, reinterpret_cast<void*>(set_viewport_wrapper), viewport_name,
            set_viewport_body, x, y, width, height);
}
void draw(ContextObject* self, GLenum primitive, std::int32_t count, PyObject* draw_state, int skip_override) {
  run_typed(self, skip_override, str_draw, reinterpret_cast<void*>(draw_wrapper), draw_name, draw_body, primitive, count,
            draw_state);
}

PyObject* draw_raising(ContextObject* self, GLenum primitive, std::int32_t count, PyObject* draw_state) {
  return none_or_null(draw_body(self, primitive, count, draw_state));
}

const ContextTable context_table = {clear, apply_render_state, begin_scene, end_scene, set_viewport, draw,
                                    draw_raising, begin_frame, end_frame};

// ---------------------------------------------------------------------------------------- host methods

PyObject* clear_wrapper(PyObject* self, PyObject* clear_state) {
  return none_or_null(clear_body(ContextClass::cast(self), clear_state));
}
PyObject* apply_render_state_wrapper(PyObject* self, PyObject* render_state) {
  return none_or_null(apply_render_state_body(ContextClass::cast(self), render_state));
}
PyObject* begin_scene_wrapper(PyObject* self, PyObject* scene_state) {
  return none_or_null(begin_scene_body(ContextClass::cast(self), scene_state));
}
PyObject* end_scene_wrapper(PyObject* self, PyObject*) { return none_or_null(end_scene_body(ContextClass::cast(self))); }

PyObject* set_viewport_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_x, str_y, str_width, str_height};
  PyObject* values[4];
  std::int32_t numbers[4];
  int status = vorn::parse_arguments("set_viewport", args, kwargs, names, 4, values);
  for (int i = 0; status == 0 && i < 4; ++i) status = vorn::to_int32(values[i], numbers[i]);
  if (status < 0) {
    VORN_TRACEBACK(viewport_name);
    return nullptr;
  }
  return none_or_null(set_viewport_body(ContextClass::cast(self), numbers[0], numbers[1], numbers[2], numbers[3]));
}

PyObject* draw_wrapper(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* names[] = {str_primitive, str_count, str_draw_state};
  PyObject* values[3];
  std::uint32_t primitive;
  std::int32_t count;
  if (vorn::parse_arguments("draw", args, kwargs, names, 3, values) < 0 ||
      vorn::to_uint32(values[0], "GLenum", primitive) < 0 || vorn::to_int32(values[1], count) < 0) {
    VORN_TRACEBACK(draw_name);
    return nullptr;
  }
  return none_or_null(draw_body(ContextClass::cast(self), primitive, count, values[2]));
}

PyObject* get_texture_units(PyObject* self, void*) { return Py_NewRef(ContextClass::cast(self)->texture_units); }
PyObject* get_scene_state(PyObject* self, void*) { return Py_NewRef(ContextClass::cast(self)->scene_state); }

int initialise(ContextObject* self, PyObject* args, PyObject* kwargs) {
  constexpr const char* name = "vorn.opengl.context.Context.__cinit__";
  if (vorn::parse_arguments("__cinit__", args, kwargs, nullptr, 0, nullptr) < 0 || !vorn::require_gl()) {
    VORN_TRACEBACK(name);
    return -1;
  }
  Ref units = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(texture_units_type)));
  if (!units) {
    VORN_TRACEBACK(name);
    return -1;
  }
  vorn::assign_slot(self->texture_units, units.get());
  self->applied = read_gl_render_state();
  take_current_context(self);
  return 0;
}

// A Context that goes with its scene open: its target no longer counts as begun, and its frame is given back
// (frame.hpp). Its slots are released by now; the frame held the scene's target.
void context_gone(ContextObject* self) {
  if (self->frame == nullptr) return;
  Ref target = std::move(self->frame->scene_target);
  if (RenderTargetBinding* binding = target ? target_binding(target.get()) : nullptr) binding->active = false;
  give_back_frame(self);
}

PyMethodDef methods[] = {
    {"clear", clear_wrapper, METH_O, "Context.clear(self, ClearState clear_state)"},
    {"apply_render_state", apply_render_state_wrapper, METH_O,
     "Context.apply_render_state(self, RenderState render_state)"},
    {"begin_scene", begin_scene_wrapper, METH_O, "Context.begin_scene(self, SceneState scene_state)"},
    {"end_scene", end_scene_wrapper, METH_NOARGS, "Context.end_scene(self)"},
    {"set_viewport", vorn::method(set_viewport_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Context.set_viewport(self, int x, int y, int width, int height)"},
    {"draw", vorn::method(draw_wrapper), METH_VARARGS | METH_KEYWORDS,
     "Context.draw(self, GLenum primitive, int count, DrawState draw_state)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"texture_units", get_texture_units, nullptr, "the context's TextureUnits", nullptr},
    {"scene_state", get_scene_state, nullptr, "the scene begun and not yet ended, or None", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Class documentation: the constructor's signature, what the class is, its arguments.
constexpr const char* doc_context =
    "Context()\n"
    "\n"
    "Draws in the GL context current on the thread: begin_scene and end_scene bracket a frame of one\n"
    "scene state, draw issues one draw of a vertex array with a draw state, and the application's GL\n"
    "state is put back when a frame ends. Needs a current GL context; takes no arguments.";

int init_classes(Module& m) {
  ContextClass::table = &context_table;
  ContextClass::initialise = initialise;
  ContextClass::destroy_native = context_gone;
  if (vorn::ready<ContextClass>(m, "vorn.opengl.context.Context", "Context", sizeof(ContextObject), methods,
                                properties, true, nullptr, doc_context) < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

PyTypeObject* import(const char* module, const char* name, Py_ssize_t size) {
  return vorn::import_class(module, name, size);
}

int import_classes(Module& m) {
  constexpr const char* rs = "vorn.opengl.render_state";
  RenderStateClasses& r = render_state_classes;
  if (!(r.render_state = import(rs, "RenderState", sizeof(RenderStateObject))) ||
      !(r.primitive_restart = import(rs, "PrimitiveRestart", sizeof(PrimitiveRestartObject))) ||
      !(r.facet_culling = import(rs, "FacetCulling", sizeof(FacetCullingObject))) ||
      !(r.scissor_test = import(rs, "ScissorTest", sizeof(ScissorTestObject))) ||
      !(r.stencil_test = import(rs, "StencilTest", sizeof(StencilTestObject))) ||
      !(r.stencil_test_face = import(rs, "StencilTestFace", sizeof(StencilTestFaceObject))) ||
      !(r.depth_test = import(rs, "DepthTest", sizeof(DepthTestObject))) ||
      !(r.depth_range = import(rs, "DepthRange", sizeof(DepthRangeObject))) ||
      !(r.color_mask = import(rs, "ColorMask", sizeof(ColorMaskObject))) ||
      !(r.blending = import(rs, "Blending", sizeof(BlendingObject))) ||
      !(draw_state_type = import("vorn.opengl.draw_state", "DrawState", sizeof(DrawStateObject))) ||
      !(clear_state_type = import("vorn.opengl.clear_state", "ClearState", sizeof(ClearStateObject))) ||
      !(vector4f_type = import("tensik.vector", "Vector4f", sizeof(tensik::Vector4fObject))) ||
      !(texture_units_type = import("vorn.opengl.texture", "TextureUnits", sizeof(TextureUnitsObject))) ||
      !(vertex_attribute_type = import("vorn.opengl.vertex_array", "VertexAttribute", sizeof(VertexAttributeObject))) ||
      !(vertex_description_type =
            import("vorn.opengl.vertex_array", "VertexDescription", sizeof(VertexDescriptionObject))) ||
      !(vertex_buffer_type =
            import("vorn.opengl.buffers.vertex_buffer", "VertexBuffer", sizeof(VertexBufferObject))) ||
      vorn::import_class_with_table(scene_state_class, "vorn.opengl.scene_state", "SceneState",
                                    sizeof(SceneStateObject)) < 0 ||
      vorn::import_class_with_table(program_class, "vorn.opengl.glsl.program", "Program",
                                    sizeof(glsl::ProgramObject)) < 0 ||
      vorn::import_class_with_table(vertex_array_class, "vorn.opengl.vertex_array", "VertexArray",
                                    sizeof(VertexArrayObject)) < 0 ||
      vorn::import_class_with_table(frame_buffer_class, "vorn.opengl.buffers.frame_buffer", "FrameBuffer",
                                    sizeof(FrameBufferObject)) < 0 ||
      vorn::import_class_with_table(back_buffer_class, "vorn.opengl.buffers.frame_buffer", "BackBuffer",
                                    sizeof(BackBufferObject)) < 0) {
    return m.fail(__LINE__);
  }
  // A shape unbinds its vertex array after each draw: that binding is vorn's in the open frame.
  vertex_array_class.table->listen_to_bindings(note_vertex_array);
  return 0;
}

const vorn::ModuleStringRecord strings[] = {
    vorn::identifier(&str_clear, "clear"),
    vorn::identifier(&str_apply_render_state, "apply_render_state"),
    vorn::identifier(&str_begin_scene, "begin_scene"),
    vorn::identifier(&str_end_scene, "end_scene"),
    vorn::identifier(&str_set_viewport, "set_viewport"),
    vorn::identifier(&str_draw, "draw"),
    vorn::identifier(&str_primitive, "primitive"),
    vorn::identifier(&str_count, "count"),
    vorn::identifier(&str_draw_state, "draw_state"),
    vorn::identifier(&str_x, "x"),
    vorn::identifier(&str_y, "y"),
    vorn::identifier(&str_width, "width"),
    vorn::identifier(&str_height, "height"),
    {},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "context",
                          "The context that draws: scenes begun and ended, draws, and the application's GL state kept.",
                          -1, nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.context",
    .source_path = "vorn\\opengl\\context.cpp",
    .definition = &definition,
    .strings = strings,
    .init_classes = init_classes,
    .import_classes = import_classes,
};
Module module_state{module_definition};

}  // namespace

PyMODINIT_FUNC PyInit_context() { return module_state.load(); }
