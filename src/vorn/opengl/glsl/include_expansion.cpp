#include "vorn/opengl/glsl/include_expansion.hpp"

#include <charconv>
#include <string>

namespace vorn::opengl::glsl {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_front(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// The directive word of a preprocessor line ("include", "version"), and the rest after it.
bool directive(std::string_view line, std::string_view word, std::string_view& rest) {
  line = trim_front(line);
  if (line.empty() || line.front() != '#') return false;
  line = trim_front(line.substr(1));
  if (!line.starts_with(word)) return false;
  rest = line.substr(word.size());
  return rest.empty() || is_blank(rest.front());
}

// The name of an `#include "name"` line (a trailing // comment allowed).
std::optional<std::string_view> include_name(std::string_view line) {
  std::string_view rest;
  if (!directive(line, "include", rest)) return std::nullopt;
  rest = trim_front(rest);
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  const auto close = rest.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest.substr(1, close - 1);
  const std::string_view tail = trim_front(rest.substr(close + 1));
  if (!tail.empty() && !tail.starts_with("//")) return std::nullopt;
  return name;
}

struct Version {
  int line = 0;              // 0: no #version line
  bool marks_next_line = false;  // `#line n` numbers the next line n (else n + 1)
};

// Finds the #version line; GLSL 3.30 and ES 3.00 changed what `#line n` means.
Version find_version(std::string_view source) {
  int number = 0;
  for (std::size_t start = 0; start < source.size();) {
    const auto end = source.find('\n', start);
    const std::string_view line = source.substr(start, end == std::string_view::npos ? end : end - start);
    ++number;
    std::string_view rest;
    if (directive(line, "version", rest)) {
      rest = trim_front(rest);
      int value = 110;
      std::from_chars(rest.data(), rest.data() + rest.size(), value);
      const bool es = rest.find("es") != std::string_view::npos;
      return {number, es ? value >= 300 : value >= 330};
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// Far beyond any real shader: deeper nesting is refused before the stack runs out.
constexpr std::size_t max_depth = 64;

class Expander {
 public:
  Expander(const IncludeLookup& lookup, Version version) : lookup_(lookup), version_(version) {}

  // Appends `source` (log source number `number`, named `name`) with its includes expanded.
  bool expand(std::string_view source, int number, const std::string& name, bool markers) {
    int line_number = 0;
    for (std::size_t start = 0; start < source.size();) {
      const auto end = source.find('\n', start);
      std::string_view line = source.substr(start, end == std::string_view::npos ? end : end - start + 1);
      start = end == std::string_view::npos ? source.size() : end + 1;
      ++line_number;
      std::string_view content = line;
      while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
      const auto included = include_name(content);
      if (!included) {
        // The file's own bytes, which its size check already held to the limit; the newline a last line may
        // lack is not counted, so that a file of exactly the limit is not refused here as grown by includes
        // (an include's newline is in the room taken for its markers).
        if (!room_for(line.size(), name, line_number)) return false;
        out_.text += line;
        if (line.back() != '\n') out_.text += '\n';
        continue;
      }
      // Only includes below the file's #version line are fenced: nothing may precede #version.
      const bool fenced = markers && (number != 0 || (version_.line != 0 && line_number > version_.line));
      if (!insert(std::string(*included), name, line_number, fenced)) return false;
      if (fenced) mark(line_number + 1, number);
    }
    return true;
  }

  IncludeExpansion result() && { return std::move(out_); }

 private:
  bool insert(const std::string& included, const std::string& parent, int line_number, bool fenced) {
    for (const auto& open : open_) {
      if (open == included) return fail("include \"" + included + "\" includes itself", parent, line_number);
    }
    if (open_.size() >= max_depth) {
      return fail("include \"" + included + "\" nests deeper than " + std::to_string(max_depth) + " includes", parent,
                  line_number);
    }
    // Its name and the #line markers around it.
    if (!room_for(2 * included.size() + 64, parent, line_number)) return false;
    const auto text = lookup_(included);
    if (!text) return fail("unknown include \"" + included + "\"", parent, line_number);
    names_size_ += included.size();
    out_.include_names.push_back(included);
    const int number = static_cast<int>(out_.include_names.size());
    if (fenced) mark(1, number);
    open_.push_back(included);
    const bool ok = expand(*text, number, included, fenced);
    open_.pop_back();
    return ok;
  }

  // Makes the next line count as `line` of log source `number`.
  void mark(int line, int number) {
    out_.text += "#line " + std::to_string(version_.marks_next_line ? line : line - 1) + " " +
                 std::to_string(number) + "\n";
  }

  // Whether `bytes` more keep the expansion within its limit; else the failure, named after the source whose
  // line it was (includes that each include the next twice double with every level).
  bool room_for(std::size_t bytes, const std::string& source, int line) {
    if (out_.text.size() + names_size_ + bytes <= max_expanded_size) return true;
    return fail(
        "the source grows beyond " + std::to_string(max_expanded_size >> 20) + " MB with its includes expanded",
        source, line);
  }

  bool fail(std::string what, const std::string& source, int line) {
    out_.error = std::move(what);
    out_.error_source = source;
    out_.error_line = line;
    return false;
  }

  const IncludeLookup& lookup_;
  Version version_;
  IncludeExpansion out_;
  std::vector<std::string> open_;  // includes being expanded, outermost first
  std::size_t names_size_ = 0;     // of out_.include_names
};

}  // namespace

IncludeExpansion expand_includes(std::string_view source, const IncludeLookup& lookup) {
  Expander expander(lookup, find_version(source));
  expander.expand(source, 0, "", true);
  return std::move(expander).result();
}

}  // namespace vorn::opengl::glsl
