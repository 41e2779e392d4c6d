// Textual `#include "name"` expansion of shader sources (the driver offers no include extension).
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::opengl::glsl {

struct IncludeExpansion {
  std::string text;  // the source with every include inserted
  // Log source number k (k >= 1) is include_names[k - 1]: after a `#version` line the inserted text is
  // fenced by #line markers so the compiler's line numbers stay those of each file.
  std::vector<std::string> include_names;
  // Failure (unknown or recursive include): what went wrong, where ("" for the file itself, else the
  // include's name) and the 1-based line of the directive.
  std::string error;
  std::string error_source;
  int error_line = 0;
};

// Far beyond any real shader: a source that grows larger with its includes expanded is refused before memory
// runs out (and a file larger than this before it is read).
inline constexpr std::size_t max_expanded_size = std::size_t{32} << 20;

// The registered text of an include, or nothing when `name` is unknown.
using IncludeLookup = std::function<std::optional<std::string>(std::string_view name)>;

IncludeExpansion expand_includes(std::string_view source, const IncludeLookup& lookup);

}  // namespace vorn::opengl::glsl
