#include "vorn/runtime/gl_contexts.hpp"

#include <Python.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/ref.hpp"

// Last: they bring X11's macros (None, Bool, Status, ...).
#include <EGL/egl.h>
#include <GL/glx.h>

namespace vorn::gl {

namespace {

struct WaitingName {
  ObjectKind kind;
  GLuint name;
};

enum class WindowSystem : std::uint8_t { unknown, egl, glx };

// The current context as the windowing system names it. Live contexts have distinct handles; a destroyed
// context's handle may come back for a new one.
struct WindowHandle {
  WindowSystem system = WindowSystem::unknown;
  void* context = nullptr;  // null when neither EGL nor GLX has a context current on this thread
  void* display = nullptr;  // EGL's display of the context, to ask whether the context still exists
};

// Objects shared by a group of contexts, known by a buffer carrying the group's label.
struct ShareGroup {
  GLuint marker = 0;
  std::string label;
  std::size_t members = 0;  // records of contexts in the table that belong to it
  std::vector<WaitingName> waiting;
};

// One context, known by a vertex array (never shared) carrying its label.
struct ContextRecord {
  WindowHandle window;
  GLuint marker = 0;                 // 0: no marker could be made in it, remembered at its handle
  std::size_t failed_version = 0;    // for such a context: its GL_VERSION's hash, to tell a successor
  std::string label;
  std::uint64_t group = 0;           // its ShareGroup (0 while it has no marker)
  std::vector<WaitingName> waiting;  // its vertex arrays and framebuffers
};

// Records are dropped once their context is known to be gone, and their tags are never given again.
struct ContextTable {
  std::unordered_map<ContextTag, ContextRecord> contexts;
  std::unordered_map<void*, ContextTag> at_handle;  // the record made at each windowing handle
  std::vector<ContextTag> without_handle;           // contexts whose handle could not be read
  std::unordered_map<std::uint64_t, ShareGroup> groups;
  std::size_t waiting = 0;  // names in every waiting list
  ContextTag tags_given = 0;
  std::uint64_t groups_made = 0;
  std::size_t sweep_at = 0;  // the number of records at which destroyed EGL contexts are looked for next
  std::size_t looks_while_others_wait = 0;  // since the last sweep
};

// Destroyed EGL contexts are looked for when a new context has doubled the records since the last time (at
// least this many), so that a look costs a constant per context seen ...
constexpr std::size_t first_sweep = 64;
// ... and when names waited for other contexts at this many looks, so that names of a destroyed context
// do not keep the draw path from its shortcut while no new context comes.
constexpr std::size_t looks_before_sweep = 1024;

// Never destroyed: objects may go while the interpreter finishes.
ContextTable& table() {
  static auto* contexts = new ContextTable{.sweep_at = first_sweep};
  return *contexts;
}

// The context without a windowing handle each thread had current when the package last looked.
thread_local ContextTag last_without_handle = 0;

bool per_context(ObjectKind kind) { return kind == ObjectKind::vertex_array || kind == ObjectKind::framebuffer; }

void delete_now(ObjectKind kind, GLuint name) {
  switch (kind) {
    case ObjectKind::buffer: glDeleteBuffers(1, &name); break;
    case ObjectKind::texture: glDeleteTextures(1, &name); break;
    case ObjectKind::sampler: glDeleteSamplers(1, &name); break;
    case ObjectKind::renderbuffer: glDeleteRenderbuffers(1, &name); break;
    case ObjectKind::shader: glDeleteShader(name); break;
    // Deleting a program also detaches its shaders, which frees those already deleted.
    case ObjectKind::program: glDeleteProgram(name); break;
    case ObjectKind::vertex_array: glDeleteVertexArrays(1, &name); break;
    case ObjectKind::framebuffer: glDeleteFramebuffers(1, &name); break;
  }
}

void delete_all(std::vector<WaitingName>& names) {
  table().waiting -= names.size();
  for (const WaitingName& entry : names) delete_now(entry.kind, entry.name);
  names.clear();
}

// Forgets names that went with their context.
void drop_all(std::vector<WaitingName>& names) {
  table().waiting -= names.size();
  std::vector<WaitingName>().swap(names);
}

// The markers need labels (GL 4.3 or KHR_debug); the package's objects need GL 4.5 anyway.
bool labels_supported() { return object_labels_supported() && glCreateVertexArrays && glCreateBuffers; }

// EGL first: with one dispatch per thread at most one of the two has a context current.
WindowHandle current_window() {
  if (EGLContext context = eglGetCurrentContext(); context != EGL_NO_CONTEXT) {
    return {WindowSystem::egl, context, nullptr};
  }
  if (GLXContext context = glXGetCurrentContext()) return {WindowSystem::glx, context, nullptr};
  return {};
}

// Whether an EGL context may still exist: EGL reports EGL_BAD_CONTEXT for a handle it no longer knows. GLX
// contexts are never asked: a destroyed one raises an X protocol error, which ends the process by default.
bool may_exist(const WindowHandle& window) {
  if (window.system != WindowSystem::egl) return true;
  EGLint client = 0;
  return eglQueryContext(window.display, window.context, EGL_CONTEXT_CLIENT_TYPE, &client) == EGL_TRUE ||
         eglGetError() != EGL_BAD_CONTEXT;
}

std::size_t version_hash() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::hash<std::string_view>{}(version ? version : "");
}

bool is_current(const ContextRecord& context) {
  return glIsVertexArray(context.marker) && carries_label(GL_VERTEX_ARRAY, context.marker, context.label);
}

bool reaches(const ShareGroup& group) {
  return glIsBuffer(group.marker) && carries_label(GL_BUFFER, group.marker, group.label);
}

std::string new_label(const char* what, unsigned long long number) {
  char text[64];
  std::snprintf(text, sizeof text, "vorn %s %llu", what, number);
  return text;
}

// The context of `tag` is gone (or is going): what waits for it alone is dropped, and its tag is never
// recognised again. No GL call: its objects went, or go, with it.
void drop(ContextTag tag) noexcept {
  ContextTable& contexts = table();
  const auto found = contexts.contexts.find(tag);
  if (found == contexts.contexts.end()) return;
  ContextRecord& context = found->second;
  drop_all(context.waiting);
  if (const auto group = contexts.groups.find(context.group); group != contexts.groups.end()) {
    if (--group->second.members == 0) {
      drop_all(group->second.waiting);
      contexts.groups.erase(group);
    }
  }
  if (context.window.context != nullptr) {
    const auto at = contexts.at_handle.find(context.window.context);
    if (at != contexts.at_handle.end() && at->second == tag) contexts.at_handle.erase(at);
  } else {
    std::erase(contexts.without_handle, tag);
  }
  contexts.contexts.erase(found);
}

// Whether names wait for the context or its share group.
bool names_wait_for(const ContextRecord& context) {
  const ContextTable& contexts = table();
  const auto group = contexts.groups.find(context.group);
  return !context.waiting.empty() || (group != contexts.groups.end() && !group->second.waiting.empty());
}

// Drops the records of EGL contexts that were destroyed without a word (with `holding_names`, only of those
// that names wait for), all but `spared`'s. Addresses of destroyed contexts are often given to new ones,
// which drops their records at the next look; this finds the others.
void sweep_destroyed(ContextTag spared, bool holding_names) noexcept {
  ContextTable& contexts = table();
  for (auto entry = contexts.contexts.begin(); entry != contexts.contexts.end();) {
    const ContextTag tag = entry->first;
    const bool gone = tag != spared && (!holding_names || names_wait_for(entry->second)) &&
                      !may_exist(entry->second.window);
    ++entry;
    if (gone) drop(tag);
  }
  if (!holding_names) contexts.sweep_at = std::max(first_sweep, 2 * contexts.contexts.size());
  contexts.looks_while_others_wait = 0;
}

// The share group whose marker the current context reaches, or a new one marked in it; 0 when its marker
// could not be made.
std::uint64_t find_or_start_group() {
  ContextTable& contexts = table();
  for (const auto& [id, group] : contexts.groups) {
    if (reaches(group)) return id;
  }
  const std::uint64_t id = contexts.groups_made + 1;
  std::string label = new_label("objects", id);  // these two may throw, before anything changes
  ShareGroup& fresh = contexts.groups[id];
  contexts.groups_made = id;
  fresh.label = std::move(label);
  glCreateBuffers(1, &fresh.marker);
  if (fresh.marker == 0) {
    contexts.groups.erase(id);
    return 0;
  }
  glObjectLabel(GL_BUFFER, fresh.marker, static_cast<GLsizei>(fresh.label.size()), fresh.label.data());
  return id;
}

// A context where no marker can be made (a GL without the entry points) is remembered at its handle, so
// that later looks make nothing; a context without a handle cannot be told apart, and is tried again.
ContextTag remember_failure(ContextTag tag, ContextRecord& context) {
  if (context.window.context == nullptr) {
    drop(tag);
  } else {
    context.failed_version = version_hash();
  }
  return untracked_context;
}

// Marks the current context, seen for the first time, and finds its share group (or starts one). The
// marker comes first: where it cannot be made, nothing else is.
ContextTag register_current(WindowHandle window) {
  ContextTable& contexts = table();
  if (contexts.tags_given == untracked_context - 1) return 0;  // every tag was given once: none is given twice
  // Once the table has doubled since the last sweep; before the current context has a record.
  if (contexts.contexts.size() >= contexts.sweep_at) sweep_destroyed(0, false);
  const ContextTag tag = contexts.tags_given + 1;
  ContextRecord* context = nullptr;
  try {
    context = &contexts.contexts[tag];
    contexts.tags_given = tag;
    if (window.system == WindowSystem::egl) window.display = eglGetCurrentDisplay();
    context->window = window;
    if (window.context != nullptr) {
      contexts.at_handle[window.context] = tag;
    } else {
      contexts.without_handle.push_back(tag);
    }
    context->label = new_label("context", tag);
  } catch (const std::bad_alloc&) {
    drop(tag);
    return untracked_context;
  }
  glCreateVertexArrays(1, &context->marker);
  if (context->marker == 0) return remember_failure(tag, *context);
  glObjectLabel(GL_VERTEX_ARRAY, context->marker, static_cast<GLsizei>(context->label.size()), context->label.data());
  std::uint64_t group = 0;
  try {
    group = find_or_start_group();
  } catch (const std::bad_alloc&) {
    glDeleteVertexArrays(1, &context->marker);
    drop(tag);
    return untracked_context;
  }
  if (group == 0) {
    glDeleteVertexArrays(1, &context->marker);
    context->marker = 0;
    return remember_failure(tag, *context);
  }
  context->group = group;
  ++contexts.groups.find(group)->second.members;
  return tag;
}

// Contexts without a windowing handle are told apart by their markers alone, the thread's last one first.
ContextTag find_without_handle() {
  ContextTable& contexts = table();
  const auto last = contexts.contexts.find(last_without_handle);
  if (last != contexts.contexts.end() && is_current(last->second)) return last_without_handle;
  ContextTag found = 0;
  for (const ContextTag tag : contexts.without_handle) {
    if (tag != last_without_handle && is_current(contexts.contexts.find(tag)->second)) {
      found = tag;
      break;
    }
  }
  if (found == 0) found = register_current({});
  if (found != 0 && found != untracked_context) last_without_handle = found;
  return found;
}

ContextTag find_current() {
  if (!gl_available()) return 0;
  if (!labels_supported()) return untracked_context;
  const WindowHandle window = current_window();
  if (window.context == nullptr) return find_without_handle();
  ContextTable& contexts = table();
  if (const auto at = contexts.at_handle.find(window.context); at != contexts.at_handle.end()) {
    const ContextTag tag = at->second;
    const ContextRecord& context = contexts.contexts.find(tag)->second;  // each handle's record is in the table
    if (context.marker != 0 ? is_current(context) : context.failed_version == version_hash()) {
      return context.marker != 0 ? tag : untracked_context;
    }
    drop(tag);  // another context lives at that handle now: the one recorded there is gone
  }
  return register_current(window);
}

// Deletes what waits for the current context, of `tag`, and for its share group.
void collect_for(ContextTag tag) {
  ContextTable& contexts = table();
  const auto context = contexts.contexts.find(tag);
  if (context == contexts.contexts.end()) return;
  if (!context->second.waiting.empty()) delete_all(context->second.waiting);
  const auto group = contexts.groups.find(context->second.group);
  if (group != contexts.groups.end() && !group->second.waiting.empty()) delete_all(group->second.waiting);
}

ContextTag current_context_here() {
  const ContextTag tag = find_current();
  ContextTable& contexts = table();
  if (tag != 0 && tag != untracked_context && contexts.waiting != 0) {
    collect_for(tag);
    if (contexts.waiting != 0 && ++contexts.looks_while_others_wait == looks_before_sweep) {
      sweep_destroyed(tag, true);
    }
  }
  return tag;
}

void delete_object_here(ObjectKind kind, GLuint name, ContextTag owner) noexcept {
  if (name == 0 || owner == 0) return;
  if (owner == untracked_context) {
    if (gl_available()) delete_now(kind, name);
    return;
  }
  ContextTable& contexts = table();
  if (!contexts.contexts.contains(owner)) return;  // gone with its context
  const ContextTag current = current_context_here();
  // Looked up after the look, which may have found the owner gone.
  const auto made_in = contexts.contexts.find(owner);
  if (made_in == contexts.contexts.end()) return;
  const auto group = contexts.groups.find(made_in->second.group);
  if (group == contexts.groups.end()) return;
  const auto current_record = contexts.contexts.find(current);
  const bool reachable_here =
      current_record != contexts.contexts.end() &&
      (per_context(kind) ? current == owner : current_record->second.group == group->first);
  if (reachable_here) {
    delete_now(kind, name);
    return;
  }
  try {
    (per_context(kind) ? made_in->second.waiting : group->second.waiting).push_back({kind, name});
  } catch (const std::bad_alloc&) {
    return;  // left to the context's end
  }
  ++contexts.waiting;
}

void forget_context_here(ContextTag tag) noexcept { drop(tag); }

void collect_waiting_here() { current_context_here(); }

// What the first module publishes and every module calls. The capsule's name carries the layout's version.
struct SharedContextTable {
  ContextTag (*current_context)();
  void (*delete_object)(ObjectKind, GLuint, ContextTag) noexcept;
  void (*forget_context)(ContextTag) noexcept;
  void (*collect_waiting)();
  const std::size_t* waiting;
};
constexpr const char* capsule_name = "vorn.runtime.gl_contexts.v1";

const SharedContextTable this_copy{current_context_here, delete_object_here, forget_context_here,
                                   collect_waiting_here, &table().waiting};
const SharedContextTable* in_use = &this_copy;

}  // namespace

const std::size_t* detail::waiting_names = &table().waiting;

ContextTag current_context() { return in_use->current_context(); }
void delete_object(ObjectKind kind, GLuint name, ContextTag owner) noexcept { in_use->delete_object(kind, name, owner); }
void forget_context(ContextTag context) noexcept { in_use->forget_context(context); }
void detail::collect_waiting() { in_use->collect_waiting(); }

int share_context_table() {
  PyObject* shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!shared) return 0;  // no place to share it: this module keeps its own
  PyObject* published = PyDict_GetItemString(shared, capsule_name);
  if (published) {
    auto* found = static_cast<const SharedContextTable*>(PyCapsule_GetPointer(published, capsule_name));
    if (!found) return -1;
    in_use = found;
    detail::waiting_names = found->waiting;
    return 0;
  }
  Ref capsule = Ref::steal(PyCapsule_New(const_cast<SharedContextTable*>(&this_copy), capsule_name, nullptr));
  return capsule ? PyDict_SetItemString(shared, capsule_name, capsule.get()) : -1;
}

}  // namespace vorn::gl
