// The check every new or changed name of a project entry goes through before anything on disk
// changes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::project_files {

// The first rule a name breaks. `Reserved` and `Dots` carry the name; the window words them in
// the user's language.
enum class NameProblem {
  Dots,
  Empty,
  WhiteSpace,
  TooLong,
  Slash,
  Backslash,
  Nul,
  Control,
  TrailingSpaceOrDot,
  Reserved
};

// Nothing when `name` may name a file or folder (one path component, on every platform the
// project may be opened on), else the first rule it breaks.
std::optional<NameProblem> entry_name_problem(std::string_view name);

// The longest name, in bytes.
inline constexpr std::size_t kMaxEntryNameBytes = 255;

}  // namespace veknative::project_files
