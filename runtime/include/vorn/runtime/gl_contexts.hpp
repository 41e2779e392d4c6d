// Which GL context made each GL object, so that it is deleted there and nowhere else. GL names are numbered
// per context (or per group of contexts that share objects): deleting a name while another context is
// current deletes whatever that context calls by the same number.
//
// Contexts are found by the handle EGL or GLX gives the current one, and confirmed by a marker object the
// package makes in each, carrying a label unique in the process: a context that goes and another that comes
// at the same address are never taken for each other, whichever toolkit made them, and the later one tells
// the package that the earlier one is gone. Contexts that neither names are told apart by their markers
// alone. Every module links this code, but one table of contexts serves the process: the first module loaded
// publishes it and the others use it (share_context_table).
#pragma once
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace vorn::gl {

// A GL context as the package knows it, numbered from 1 in the order contexts were first seen, never given
// twice; 0: none.
using ContextTag = std::uint32_t;
// A context that cannot be told from others (a GL without object labels, or one where the marker cannot be
// made): its objects are deleted in whatever context is current when they go.
inline constexpr ContextTag untracked_context = 0xFFFFFFFFu;

// Vertex arrays and framebuffers belong to the context that made them; every other kind to its share group.
enum class ObjectKind : std::uint8_t { buffer, texture, sampler, renderbuffer, shader, program, vertex_array, framebuffer };

// The context current on this thread, recognised, or registered when seen for the first time; 0 when none
// is current (or, after some four billion contexts, when no tag is left). Deletes what waits for that
// context first. For a context EGL or GLX has current, costs the same however many came and went before.
ContextTag current_context();

// Deletes `name`, of `kind`, made in `owner`: at once when the current context reaches `owner`'s objects of
// that kind; otherwise the next time the package makes, draws or destroys something in `owner` or, for a
// kind shared by a group of contexts, in any context of `owner`'s group, also one seen after `owner` went.
// A vertex array or framebuffer of a context known to be gone went with it; so did the objects of a group
// none of whose contexts the table knows, once it keeps later such groups instead (the latest 256 are
// kept). Nothing happens for name 0 or owner 0.
void delete_object(ObjectKind kind, GLuint name, ContextTag owner) noexcept;

// `context` is being destroyed: what waits for it alone is dropped, and it is never recognised again; what
// waits for its share group still waits for the group's other contexts.
void forget_context(ContextTag context) noexcept;

// Whether `context` may still exist: false once the package knows it is gone (forgotten, another context
// found at its handle, or EGL or GLX naming its handle bad when asked here, which drops its record as
// forget_context does). True for the untracked context and for one without a windowing handle while its
// record stays. Makes no GL call.
bool context_may_exist(ContextTag context) noexcept;

namespace detail {
extern const std::size_t* waiting_names;  // names waiting for a context the table knows, or for its group
extern const std::size_t* names_waiting_alone;     // of them, those of a context alone (vertex arrays, ...)
extern const std::size_t* names_waiting_orphaned;  // names of groups none of whose contexts the table knows
void collect_waiting();
}  // namespace detail

// Deletes what waits for the current context. Costs one load while nothing waits for a context the table
// knows (or its group), and a question to EGL or GLX while nothing waits for the context the last look found,
// however many names wait for others.
inline void collect_waiting() {
  if (*detail::waiting_names != 0) detail::collect_waiting();
}

// Binds this module's copy of the runtime to the process's table of contexts, publishing its own when it is
// the first. Module::load calls it; -1 with an exception pending.
int share_context_table();

}  // namespace vorn::gl
