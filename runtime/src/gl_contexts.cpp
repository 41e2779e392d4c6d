#include "vorn/runtime/gl_contexts.hpp"

#include <Python.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/ref.hpp"

namespace vorn::gl {

namespace {

struct WaitingName {
  ObjectKind kind;
  GLuint name;
};

// Objects shared by a group of contexts, known by a buffer carrying the group's label.
struct ShareGroup {
  GLuint marker = 0;
  std::string label;
  std::size_t live_contexts = 0;  // known members not yet forgotten
  std::vector<WaitingName> waiting;
};

// One context, known by a vertex array (never shared) carrying its label.
struct ContextRecord {
  GLuint marker = 0;
  std::string label;
  std::size_t group = 0;
  bool live = true;
  std::vector<WaitingName> waiting;  // its vertex arrays and framebuffers
};

struct ContextTable {
  std::vector<ContextRecord> contexts;  // tag - 1
  std::vector<ShareGroup> groups;
  std::size_t waiting = 0;              // names in every waiting list
  unsigned long long labels_given = 0;
};

// Never destroyed: objects may go while the interpreter finishes.
ContextTable& table() {
  static auto* contexts = new ContextTable;
  return *contexts;
}

// The context each thread had current when the package last looked.
thread_local ContextTag last_seen = 0;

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

// The markers need labels (GL 4.3 or KHR_debug); the package's objects need GL 4.5 anyway.
bool labels_supported() { return object_labels_supported() && glCreateVertexArrays && glCreateBuffers; }

bool is_current(const ContextRecord& context) {
  return context.live && glIsVertexArray(context.marker) && carries_label(GL_VERTEX_ARRAY, context.marker, context.label);
}

bool reaches(const ShareGroup& group) {
  return glIsBuffer(group.marker) && carries_label(GL_BUFFER, group.marker, group.label);
}

std::string new_label(const char* what) {
  char text[64];
  std::snprintf(text, sizeof text, "vorn %s %llu", what, ++table().labels_given);
  return text;
}

// Marks the current context, seen for the first time, and finds its share group (or starts one).
ContextTag register_current() {
  ContextTable& contexts = table();
  ContextRecord record;
  std::size_t group = contexts.groups.size();
  try {
    record.label = new_label("context");
    for (std::size_t n = 0; n < contexts.groups.size(); ++n) {
      const ShareGroup& candidate = contexts.groups[n];
      if ((candidate.live_contexts > 0 || !candidate.waiting.empty()) && reaches(candidate)) {
        group = n;
        break;
      }
    }
    if (group == contexts.groups.size()) {
      ShareGroup fresh;
      fresh.label = new_label("objects");
      contexts.groups.reserve(contexts.groups.size() + 1);
      contexts.contexts.reserve(contexts.contexts.size() + 1);
      glCreateBuffers(1, &fresh.marker);
      glObjectLabel(GL_BUFFER, fresh.marker, static_cast<GLsizei>(fresh.label.size()), fresh.label.data());
      contexts.groups.push_back(std::move(fresh));
    } else {
      contexts.contexts.reserve(contexts.contexts.size() + 1);
    }
  } catch (const std::bad_alloc&) {
    return untracked_context;
  }
  glCreateVertexArrays(1, &record.marker);
  if (record.marker == 0 || contexts.groups[group].marker == 0) return untracked_context;
  glObjectLabel(GL_VERTEX_ARRAY, record.marker, static_cast<GLsizei>(record.label.size()), record.label.data());
  record.group = group;
  ++contexts.groups[group].live_contexts;
  contexts.contexts.push_back(std::move(record));
  return static_cast<ContextTag>(contexts.contexts.size());
}

void collect_for(ContextTag tag) {
  ContextTable& contexts = table();
  ContextRecord& context = contexts.contexts[tag - 1];
  if (!context.waiting.empty()) delete_all(context.waiting);
  ShareGroup& group = contexts.groups[context.group];
  if (!group.waiting.empty()) delete_all(group.waiting);
}

ContextTag find_current() {
  if (!gl_available()) return 0;
  if (!labels_supported()) return untracked_context;
  ContextTable& contexts = table();
  if (last_seen != 0 && last_seen <= contexts.contexts.size() && is_current(contexts.contexts[last_seen - 1])) {
    return last_seen;
  }
  ContextTag found = 0;
  for (std::size_t n = 0; n < contexts.contexts.size() && found == 0; ++n) {
    if (n + 1 != last_seen && is_current(contexts.contexts[n])) found = static_cast<ContextTag>(n + 1);
  }
  if (found == 0) found = register_current();
  if (found != untracked_context) last_seen = found;
  return found;
}

ContextTag current_context_here() {
  const ContextTag tag = find_current();
  if (tag != 0 && tag != untracked_context && table().waiting != 0) collect_for(tag);
  return tag;
}

void delete_object_here(ObjectKind kind, GLuint name, ContextTag owner) noexcept {
  if (name == 0 || owner == 0) return;
  if (owner == untracked_context) {
    if (gl_available()) delete_now(kind, name);
    return;
  }
  ContextTable& contexts = table();
  if (owner > contexts.contexts.size()) return;
  const ContextTag current = current_context_here();
  ContextRecord& made_in = contexts.contexts[owner - 1];
  const bool reachable_here =
      current != 0 && current != untracked_context &&
      (per_context(kind) ? current == owner : contexts.contexts[current - 1].group == made_in.group);
  if (reachable_here) {
    delete_now(kind, name);
    return;
  }
  ShareGroup& group = contexts.groups[made_in.group];
  if (per_context(kind) ? !made_in.live : group.live_contexts == 0) return;  // gone with its context(s)
  try {
    (per_context(kind) ? made_in.waiting : group.waiting).push_back({kind, name});
  } catch (const std::bad_alloc&) {
    return;  // left to the context's end
  }
  ++contexts.waiting;
}

void forget_context_here(ContextTag tag) noexcept {
  ContextTable& contexts = table();
  if (tag == 0 || tag > contexts.contexts.size()) return;
  ContextRecord& context = contexts.contexts[tag - 1];
  if (!context.live) return;
  context.live = false;
  contexts.waiting -= context.waiting.size();
  std::vector<WaitingName>().swap(context.waiting);
  ShareGroup& group = contexts.groups[context.group];
  // A group's members are all known to the package: the contexts it makes share with none, and an
  // application's are never forgotten.
  if (--group.live_contexts == 0) {
    contexts.waiting -= group.waiting.size();
    std::vector<WaitingName>().swap(group.waiting);
  }
}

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
