#include "vorn/runtime/gl_contexts.hpp"

#include <Python.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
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
#include "window_system.hpp"

namespace vorn::gl {

namespace {

struct WaitingName {
  ObjectKind kind;
  GLuint name;
};

// Objects shared by a group of contexts, known by a buffer carrying the group's label. A group outlives the
// records of its members: a context sharing its objects that the package has not seen yet may still be
// alive, and deletes what waits the first time the package works there.
struct ShareGroup {
  GLuint marker = 0;
  std::size_t members = 0;           // records of contexts in the table that belong to it
  std::vector<WaitingName> waiting;
  std::vector<ContextTag> former;    // members whose records were dropped; their objects are still its own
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
  std::unordered_map<ContextTag, std::uint64_t> former_members;  // the group of each dropped member
  std::unordered_map<GLuint, std::size_t> markers;  // the groups' marker names, each with its groups' count
  std::vector<std::uint64_t> orphans;               // groups without records, the longest without first
  std::size_t waiting = 0;           // names waiting for a context the table knows, or for its group
  std::size_t waiting_alone = 0;     // of them, names waiting for a context alone (vertex arrays, framebuffers)
  std::size_t waiting_orphaned = 0;  // names waiting for groups none of whose contexts the table knows
  ContextTag tags_given = 0;
  std::uint64_t groups_made = 0;
  std::uint64_t drops = 0;   // records and groups dropped so far: a look remembered from before is stale
  std::size_t sweep_at = 0;  // the number of records at which destroyed contexts are looked for next
  std::size_t looks_while_others_wait = 0;  // since the last sweep
};

// Destroyed contexts are looked for when a new context has doubled the records since the last time (at least
// this many), so that a look costs a constant per context seen ...
constexpr std::size_t first_sweep = 64;
// ... and when names waited for other contexts at this many looks, so that names of a destroyed context go
// while no new context comes.
constexpr std::size_t looks_before_sweep = 1024;
// Groups none of whose members the table knows are kept, with what waits for them, for a member not seen
// yet; beyond this many the one without members the longest is dropped.
constexpr std::size_t kept_orphans = 256;

// Never destroyed: objects may go while the interpreter finishes.
ContextTable& table() {
  static auto* contexts = new ContextTable{.sweep_at = first_sweep};
  return *contexts;
}

// The context without a windowing handle each thread had current when the package last looked.
thread_local ContextTag last_without_handle = 0;

// The context with a windowing handle a thread had current at the last look, so that a draw there learns
// whether names wait for it without looking again. Valid while `drops` is unchanged. One for the process
// (read without a thread-local's cost): a thread that draws after another looked looks again.
struct LastLook {
  pthread_t thread{};
  void* handle = nullptr;
  WindowSystem system = WindowSystem::unknown;
  std::uint64_t drops = 0;
  const ContextRecord* context = nullptr;
  const ShareGroup* group = nullptr;
};
LastLook last_look;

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

// The count that names waiting for `group` are in: a group without known members is not one the draw path
// can be in, as long as it does not come back when a context is seen.
std::size_t& count_of(const ShareGroup& group) {
  return group.members != 0 ? table().waiting : table().waiting_orphaned;
}

void delete_all(std::vector<WaitingName>& names, std::size_t& count) {
  count -= names.size();
  for (const WaitingName& entry : names) delete_now(entry.kind, entry.name);
  names.clear();
}

// Forgets names that went with their context.
void drop_all(std::vector<WaitingName>& names, std::size_t& count) {
  count -= names.size();
  std::vector<WaitingName>().swap(names);
}

// The markers need labels (GL 4.3 or KHR_debug); the package's objects need GL 4.5 anyway.
bool labels_supported() { return object_labels_supported() && glCreateVertexArrays && glCreateBuffers; }

std::size_t version_hash() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::hash<std::string_view>{}(version ? version : "");
}

bool is_current(const ContextRecord& context) {
  return glIsVertexArray(context.marker) && carries_label(GL_VERTEX_ARRAY, context.marker, context.label);
}

constexpr std::string_view group_label = "vorn objects ";

std::string new_label(std::string_view what, unsigned long long number) {
  char text[64];
  std::snprintf(text, sizeof text, "vorn %.*s %llu", static_cast<int>(what.size()), what.data(), number);
  return text;
}

// The group whose marker is the current context's buffer `name`; 0 when it is none.
std::uint64_t group_marked_by(GLuint name) {
  if (!glIsBuffer(name)) return 0;
  char text[64];
  GLsizei length = 0;
  glGetObjectLabel(GL_BUFFER, name, sizeof text, &length, text);
  const std::string_view label(text, static_cast<std::size_t>(length > 0 ? length : 0));
  if (!label.starts_with(group_label)) return 0;
  std::uint64_t id = 0;
  const char* end = label.data() + label.size();
  const auto [last, error] = std::from_chars(label.data() + group_label.size(), end, id);
  const ContextTable& contexts = table();
  const auto group = contexts.groups.find(id);
  return error == std::errc{} && last == end && group != contexts.groups.end() && group->second.marker == name
             ? id
             : 0;
}

// A group no context can reach any more, or kept too long without members: what waits for it is dropped
// (its objects went with its last context), and so is what its former members made. No GL call.
void drop_group(std::uint64_t id) noexcept {
  ContextTable& contexts = table();
  const auto found = contexts.groups.find(id);
  if (found == contexts.groups.end()) return;
  ShareGroup& group = found->second;
  drop_all(group.waiting, count_of(group));
  for (const ContextTag tag : group.former) contexts.former_members.erase(tag);
  if (const auto marker = contexts.markers.find(group.marker); marker != contexts.markers.end()) {
    if (--marker->second == 0) contexts.markers.erase(marker);
  }
  std::erase(contexts.orphans, id);
  contexts.groups.erase(found);
  ++contexts.drops;
}

// The last record of group `id` was dropped: the group is kept for a member not seen yet, the
// `kept_orphans` latest such groups at most.
void orphan(std::uint64_t id) noexcept {
  ContextTable& contexts = table();
  try {
    contexts.orphans.push_back(id);
  } catch (const std::bad_alloc&) {
    drop_group(id);
    return;
  }
  if (contexts.orphans.size() > kept_orphans) drop_group(contexts.orphans.front());
}

// Keeps `tag`'s share group as the group of the objects `tag` made, once its record goes.
void remember_former_member(ContextTag tag, std::uint64_t id, ShareGroup& group) noexcept {
  ContextTable& contexts = table();
  try {
    group.former.push_back(tag);
    try {
      contexts.former_members.emplace(tag, id);
    } catch (const std::bad_alloc&) {
      group.former.pop_back();
    }
  } catch (const std::bad_alloc&) {
    // What the context made is then left to the group's end.
  }
}

// The context of `tag` is gone (or is going): what waits for it alone is dropped, and its tag is never
// recognised again; its group's objects are still deleted in its group. No GL call: its own objects went,
// or go, with it.
void drop(ContextTag tag) noexcept {
  ContextTable& contexts = table();
  const auto found = contexts.contexts.find(tag);
  if (found == contexts.contexts.end()) return;
  ContextRecord& context = found->second;
  contexts.waiting_alone -= context.waiting.size();
  drop_all(context.waiting, contexts.waiting);
  const std::uint64_t group_id = context.group;
  if (context.window.context != nullptr) {
    const auto at = contexts.at_handle.find(context.window.context);
    if (at != contexts.at_handle.end() && at->second == tag) contexts.at_handle.erase(at);
  } else {
    std::erase(contexts.without_handle, tag);
  }
  contexts.contexts.erase(found);
  ++contexts.drops;
  if (const auto group = contexts.groups.find(group_id); group != contexts.groups.end()) {
    remember_former_member(tag, group_id, group->second);
    if (--group->second.members == 0) {
      contexts.waiting -= group->second.waiting.size();
      contexts.waiting_orphaned += group->second.waiting.size();
      orphan(group_id);
    }
  }
}

// Whether names wait for the context or its share group.
bool names_wait_for(const ContextRecord& context) {
  const ContextTable& contexts = table();
  const auto group = contexts.groups.find(context.group);
  return !context.waiting.empty() || (group != contexts.groups.end() && !group->second.waiting.empty());
}

// Drops the records of EGL and GLX contexts that were destroyed without a word (with `holding_names`, only
// of those that names wait for), all but `spared`'s. Addresses of destroyed contexts are often given to new
// ones, which drops their records at the next look; this finds the others.
void sweep_destroyed(ContextTag spared, bool holding_names) noexcept {
  ContextTable& contexts = table();
  const GlxQuestions glx;
  for (auto entry = contexts.contexts.begin(); entry != contexts.contexts.end();) {
    const ContextTag tag = entry->first;
    const bool gone = tag != spared && (!holding_names || names_wait_for(entry->second)) &&
                      !may_exist(entry->second.window, glx);
    ++entry;
    if (gone) drop(tag);
  }
  if (!holding_names) contexts.sweep_at = std::max(first_sweep, 2 * contexts.contexts.size());
  contexts.looks_while_others_wait = 0;
}

// The share group whose marker the current context reaches, or a new one marked in it; 0 when its marker
// could not be made. Costs a look per distinct marker name (the first buffer of a context, mostly), however
// many groups are known.
std::uint64_t find_or_start_group() {
  ContextTable& contexts = table();
  for (const auto& [marker, groups] : contexts.markers) {
    if (const std::uint64_t id = group_marked_by(marker); id != 0) return id;
  }
  const std::uint64_t id = contexts.groups_made + 1;
  std::string label = new_label("objects", id);  // these two may throw, before anything changes
  ShareGroup& fresh = contexts.groups[id];
  contexts.groups_made = id;
  glCreateBuffers(1, &fresh.marker);
  if (fresh.marker == 0) {
    contexts.groups.erase(id);
    return 0;
  }
  try {
    ++contexts.markers[fresh.marker];
  } catch (const std::bad_alloc&) {
    glDeleteBuffers(1, &fresh.marker);
    contexts.groups.erase(id);
    throw;
  }
  glObjectLabel(GL_BUFFER, fresh.marker, static_cast<GLsizei>(label.size()), label.data());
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
    context->window = with_display(window);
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
  ShareGroup& joined = contexts.groups.find(group)->second;
  if (joined.members++ == 0) {  // a new group, or one kept for a context not seen yet: this one
    std::erase(contexts.orphans, group);
    contexts.waiting_orphaned -= joined.waiting.size();
    contexts.waiting += joined.waiting.size();
  }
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
  if (!context->second.waiting.empty()) {
    contexts.waiting_alone -= context->second.waiting.size();
    delete_all(context->second.waiting, contexts.waiting);
  }
  const auto group = contexts.groups.find(context->second.group);
  if (group != contexts.groups.end() && !group->second.waiting.empty()) {
    delete_all(group->second.waiting, count_of(group->second));
  }
}

// Remembers the current context of `tag` for this thread's next draws.
void remember_look(ContextTag tag) {
  const ContextTable& contexts = table();
  last_look = {};
  const auto context = contexts.contexts.find(tag);
  if (context == contexts.contexts.end() || context->second.window.context == nullptr) return;
  const auto group = contexts.groups.find(context->second.group);
  last_look = {pthread_self(), context->second.window.context, context->second.window.system, contexts.drops,
               &context->second, group != contexts.groups.end() ? &group->second : nullptr};
}

ContextTag current_context_here() {
  const ContextTag tag = find_current();
  ContextTable& contexts = table();
  if (tag != 0 && tag != untracked_context) {
    if (contexts.waiting != 0) {
      collect_for(tag);
      if (contexts.waiting != 0 && ++contexts.looks_while_others_wait >= looks_before_sweep) {
        sweep_destroyed(tag, true);
      }
    }
    remember_look(tag);
  }
  return tag;
}

// The share group whose objects `owner` made, also once `owner`'s record is gone; 0 when it went.
std::uint64_t group_of(ContextTag owner) {
  const ContextTable& contexts = table();
  if (const auto context = contexts.contexts.find(owner); context != contexts.contexts.end()) {
    return context->second.group;
  }
  const auto former = contexts.former_members.find(owner);
  return former != contexts.former_members.end() ? former->second : 0;
}

void delete_object_here(ObjectKind kind, GLuint name, ContextTag owner) noexcept {
  if (name == 0 || owner == 0) return;
  if (owner == untracked_context) {
    if (gl_available()) delete_now(kind, name);
    return;
  }
  ContextTable& contexts = table();
  // What a context made alone went with it; what it shared stays with its group.
  if (per_context(kind) ? !contexts.contexts.contains(owner) : group_of(owner) == 0) return;
  const ContextTag current = current_context_here();
  // Looked up after the look, which may have found the owner gone.
  std::vector<WaitingName>* waiting = nullptr;
  std::size_t* count = &contexts.waiting;
  if (per_context(kind)) {
    const auto made_in = contexts.contexts.find(owner);
    if (made_in == contexts.contexts.end()) return;
    if (current == owner) {
      delete_now(kind, name);
      return;
    }
    waiting = &made_in->second.waiting;
  } else {
    const std::uint64_t id = group_of(owner);
    const auto group = contexts.groups.find(id);
    if (group == contexts.groups.end()) return;
    const auto current_record = contexts.contexts.find(current);
    if (current_record != contexts.contexts.end() && current_record->second.group == id) {
      delete_now(kind, name);
      return;
    }
    waiting = &group->second.waiting;
    count = &count_of(group->second);
  }
  try {
    waiting->push_back({kind, name});
  } catch (const std::bad_alloc&) {
    return;  // left to the context's end
  }
  ++*count;
  if (per_context(kind)) ++contexts.waiting_alone;
}

void forget_context_here(ContextTag tag) noexcept { drop(tag); }

bool context_may_exist_here(ContextTag tag) noexcept {
  if (tag == untracked_context) return true;
  const auto found = table().contexts.find(tag);
  if (found == table().contexts.end()) return false;
  if (found->second.window.context == nullptr) return true;
  const GlxQuestions glx;
  if (may_exist(found->second.window, glx)) return true;
  drop(tag);
  return false;
}

// A draw asks only whether names wait for the context it draws in: the one this thread looked at last, while
// EGL or GLX still has it current and no record or group went since (a new context at its address has
// nothing waiting for it either).
void collect_waiting_here() {
  const LastLook& last = last_look;
  if (last.handle != nullptr && last.drops == table().drops && last.context->waiting.empty() &&
      (last.group == nullptr || last.group->waiting.empty()) && pthread_equal(last.thread, pthread_self()) &&
      current_handle(last.system) == last.handle) {
    // Names wait for other contexts: after as many draws as looks, those of destroyed ones are dropped.
    if (ContextTable& contexts = table(); ++contexts.looks_while_others_wait >= looks_before_sweep) {
      sweep_destroyed(0, true);
    }
    return;
  }
  current_context_here();
}

// What the first module publishes and every module calls. The capsule's name carries the layout's version.
struct SharedContextTable {
  ContextTag (*current_context)();
  void (*delete_object)(ObjectKind, GLuint, ContextTag) noexcept;
  void (*forget_context)(ContextTag) noexcept;
  bool (*context_may_exist)(ContextTag) noexcept;
  void (*collect_waiting)();
  const std::size_t* waiting;
  const std::size_t* waiting_alone;
  const std::size_t* waiting_orphaned;
};
constexpr const char* capsule_name = "vorn.runtime.gl_contexts.v3";

const SharedContextTable this_copy{current_context_here, delete_object_here, forget_context_here,
                                   context_may_exist_here, collect_waiting_here, &table().waiting,
                                   &table().waiting_alone, &table().waiting_orphaned};
const SharedContextTable* in_use = &this_copy;

}  // namespace

const std::size_t* detail::waiting_names = &table().waiting;
const std::size_t* detail::names_waiting_alone = &table().waiting_alone;
const std::size_t* detail::names_waiting_orphaned = &table().waiting_orphaned;

ContextTag current_context() { return in_use->current_context(); }
void delete_object(ObjectKind kind, GLuint name, ContextTag owner) noexcept { in_use->delete_object(kind, name, owner); }
void forget_context(ContextTag context) noexcept { in_use->forget_context(context); }
bool context_may_exist(ContextTag context) noexcept { return in_use->context_may_exist(context); }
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
    detail::names_waiting_alone = found->waiting_alone;
    detail::names_waiting_orphaned = found->waiting_orphaned;
    return 0;
  }
  Ref capsule = Ref::steal(PyCapsule_New(const_cast<SharedContextTable*>(&this_copy), capsule_name, nullptr));
  return capsule ? PyDict_SetItemString(shared, capsule_name, capsule.get()) : -1;
}

}  // namespace vorn::gl
