// Programs built from the same stages share one linked GL program. The driver compiles and caches its own
// code per GL program and keeps only so many: a program per object made every frame compile again once
// there were a few hundred objects. Each shared program lives as long as one of its Programs does.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "vorn/opengl/gl_name.hpp"
#include "vorn/opengl/glsl/program_module.hpp"
#include "vorn/runtime/gl.hpp"

namespace vorn::opengl::glsl {

// Ends the noting of the uniform writes to a shared program.
struct EndUniformTracking {
  void operator()(LinkedValues* linked) const { program_module::untrack_uniform_writes(linked, 0); }
};
using TrackedWrites = std::unique_ptr<LinkedValues, EndUniformTracking>;

// One linked program and what its owners took from it. Only a program that linked without a message is
// shared, so each owner's own error test passes on it as it did for the first.
struct SharedProgram {
  vorn::gl::Program program;
  // The GL object label that tells the program from whatever else goes by its name: program names are per
  // context (or group of contexts sharing objects), and a context may go and another come at the same
  // address. Unique in the process.
  std::string label;
  vorn::Ref stages[3];  // the Shader objects linked: vertex, fragment, geometry (None without one)
  std::size_t owners = 0;
  // Once a second owner came, another owner's values may stand where an owner's own were written.
  bool had_other_owners = false;
  const std::string* key = nullptr;  // its key in the registry
  TrackedWrites uniform_values;      // the writes to it noted, and its values at link time
  // The values owners set through uniform maps they have made again since, in place of those at link time.
  std::unordered_map<const ProgramObject*, TrackedWrites> carried;

  const LinkedValues* values_of(const ProgramObject* owner) const {
    if (carried.empty()) return uniform_values.get();
    const auto found = carried.find(owner);
    return found != carried.end() ? found->second.get() : uniform_values.get();
  }
};

}  // namespace vorn::opengl::glsl

namespace vorn::opengl::glsl::program_module {

namespace {

using vorn::Ref;

// Shared programs by their stages: the file names and the sources compiled, includes expanded. One set of
// stages may have a program in each of several contexts. Never destroyed: Programs still alive when the
// interpreter finishes keep their records.
using Registry = std::unordered_multimap<std::string, std::unique_ptr<SharedProgram>>;
Registry& registry() {
  static auto* programs = new Registry;
  return *programs;
}

std::uint64_t labels_given = 0;

// Whether the program is a name of the current context that still carries the record's label.
bool is_current(const SharedProgram& shared) {
  const GLuint name = shared.program.get();
  return glIsProgram(name) && vorn::carries_label(GL_PROGRAM, name, shared.label);
}

// Appends one stage: its tag, then its file name and its source, each led by its length, so that no two
// different sets of stages make one key. -1 with an exception pending.
int append_stage(std::string& key, char tag, PyObject* file_name, PyObject* source) {
  Py_ssize_t name_size = 0;
  const char* name = PyUnicode_AsUTF8AndSize(file_name, &name_size);
  if (!name) return -1;
  try {
    key += tag;
    key += std::to_string(name_size) + ':';
    key.append(name, static_cast<std::size_t>(name_size));
    key += std::to_string(PyBytes_GET_SIZE(source)) + ':';
    key.append(PyBytes_AS_STRING(source), static_cast<std::size_t>(PyBytes_GET_SIZE(source)));
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

// The key of the stages the built-in loading would make now from `self`'s file names. -1 with an
// exception pending.
int current_key(ProgramObject* self, std::string& key) {
  PyObject* const files[] = {self->vertex_shader_file, self->fragment_shader_file, self->geometry_shader_file};
  const int has_geometry = PyObject_IsTrue(self->geometry_shader_file);
  if (has_geometry < 0) return -1;
  for (int n = 0; n < (has_geometry ? 3 : 2); ++n) {
    Ref source = Ref::steal(shader_source(files[n], 0));
    if (!source || append_stage(key, "vfg"[n], files[n], source.get()) < 0) return -1;
  }
  return 0;
}

// The key of the Shader objects `self` linked, or false when a stage is not a compiled Shader.
bool linked_key(ProgramObject* self, std::string& key) {
  PyObject* const stages[] = {self->vertex_shader, self->fragment_shader, self->geometry_shader};
  for (int n = 0; n < 3; ++n) {
    if (n == 2 && stages[n] == Py_None) break;
    if (!PyObject_TypeCheck(stages[n], shader_class.type)) return false;
    const auto* shader = reinterpret_cast<ShaderObject*>(stages[n]);
    if (!shader->source || !PyBytes_Check(shader->source) || !PyUnicode_Check(shader->file_name)) return false;
    if (append_stage(key, "vfg"[n], shader->file_name, shader->source) < 0) {
      PyErr_Clear();  // the program stays unshared
      return false;
    }
  }
  return true;
}

// Removes the record; its stages are released and its program deleted after it has left the registry.
void forget(SharedProgram* shared) {
  auto& programs = registry();
  auto [first, last] = programs.equal_range(*shared->key);
  for (auto found = first; found != last; ++found) {
    if (found->second.get() != shared) continue;
    std::unique_ptr<SharedProgram> record = std::move(found->second);
    programs.erase(found);
    return;
  }
}

}  // namespace

int find_shared_program(ProgramObject* self, SharedProgram*& found) {
  found = nullptr;
  if (!vorn::object_labels_supported()) return 0;  // programs are told apart by their labels
  std::string key;
  if (current_key(self, key) < 0) {
    // The stages cannot be read: the construction makes them as usual and reports what is wrong then.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return -1;
    PyErr_Clear();
    return 0;
  }
  Registry* programs;
  try {
    programs = &registry();  // made at the first look
  } catch (const std::bad_alloc&) {
    return 0;  // nothing to share: the Program links one of its own
  }
  auto [first, last] = programs->equal_range(key);
  for (auto candidate = first; candidate != last; ++candidate) {
    if (is_current(*candidate->second)) {
      found = candidate->second.get();
      break;
    }
  }
  return 0;
}

void adopt_shared_program(ProgramObject* self, SharedProgram* shared) {
  ++shared->owners;
  shared->had_other_owners = true;
  self->shared = shared;
  self->gl_id = shared->program.get();
  PyObject** members[] = {&self->vertex_shader, &self->fragment_shader, &self->geometry_shader};
  for (int n = 0; n < 3; ++n) vorn::assign_slot(*members[n], shared->stages[n].get());
}

void share_program(ProgramObject* self) {
  if (self->shared || !vorn::object_labels_supported() ||
      program_parameter(self->gl_id, GL_LINK_STATUS) != GL_TRUE ||
      program_parameter(self->gl_id, GL_INFO_LOG_LENGTH) > 1) {
    return;
  }
  std::string key;
  if (!linked_key(self, key)) return;
  // Nothing has written to the program yet: its values now are those it had when it was linked.
  TrackedWrites tracked{track_uniform_writes(self->gl_id, self->uniforms, 0)};
  if (!tracked) return;
  std::unique_ptr<SharedProgram> shared;
  Registry::iterator entry;
  try {
    shared = std::make_unique<SharedProgram>();
    shared->label = "vorn program " + std::to_string(++labels_given);
    entry = registry().emplace(std::move(key), nullptr);
  } catch (const std::bad_alloc&) {
    return;  // stays unshared
  }
  shared->program = vorn::gl::Program::own(self->gl_id, std::exchange(self->gl_context, 0));
  glObjectLabel(GL_PROGRAM, self->gl_id, static_cast<GLsizei>(shared->label.size()), shared->label.data());
  shared->stages[0] = Ref::borrow(self->vertex_shader);
  shared->stages[1] = Ref::borrow(self->fragment_shader);
  shared->stages[2] = Ref::borrow(self->geometry_shader);
  shared->owners = 1;
  shared->key = &entry->first;
  shared->uniform_values = std::move(tracked);
  self->shared = shared.get();
  entry->second = std::move(shared);
}

void unshare_program(ProgramObject* self) {
  SharedProgram* shared = std::exchange(self->shared, nullptr);
  if (!shared) return;
  if (shared->owners == 1) {
    // The only owner keeps the name, which is no longer found for new Programs.
    shared->program.release_to(self->gl_id, self->gl_context);
    glObjectLabel(GL_PROGRAM, self->gl_id, 0, nullptr);
    forget(shared);
    return;
  }
  --shared->owners;
  shared->carried.erase(self);
  GLuint own = 0;
  vorn::gl::Program::own(glCreateProgram()).release_to(own, self->gl_context);
  retarget_uniforms(self, shared->program.get(), own);
  self->gl_id = own;
}

void release_program(ProgramObject* self) {
  SharedProgram* shared = std::exchange(self->shared, nullptr);
  const GLuint name = std::exchange(self->gl_id, 0);
  if (!shared) {
    // Shaders still attached are detached by the deletion, and freed once their Shader objects are gone.
    vorn::gl::Program::own(name, std::exchange(self->gl_context, 0));
  } else if (--shared->owners == 0) {
    forget(shared);
  } else {
    shared->carried.erase(self);
  }
}

void restore_own_values(ProgramObject* self) {
  if (self->shared && self->shared->had_other_owners) {
    restore_uniform_values(self->shared->values_of(self), self->uniforms, 0);
  }
}

void carry_own_values(ProgramObject* self) {
  SharedProgram* shared = self->shared;
  if (!shared) return;
  TrackedWrites carried{carry_uniform_values(shared->values_of(self), self->uniforms, 0)};
  if (!carried) return;
  try {
    shared->carried.insert_or_assign(self, std::move(carried));
  } catch (const std::bad_alloc&) {
    // Left as it was: the values set through the map being replaced are lost with it.
  }
}

void retarget_uniforms(ProgramObject* self, GLuint from, GLuint to) {
  if (!self->uniforms || !PyDict_Check(self->uniforms)) return;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(self->uniforms, &position, &key, &value)) {
    if (!PyObject_TypeCheck(value, uniform_class.type)) continue;
    auto* uniform = reinterpret_cast<UniformObject*>(value);
    if (uniform->program_id != from) continue;
    uniform->program_id = to;
    uniform->written = false;  // its value stays in `from`
  }
}

}  // namespace vorn::opengl::glsl::program_module
