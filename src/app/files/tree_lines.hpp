// The project tree as the lines it shows, top to bottom: the entries of the open folders in
// order, each below its folder; a note in the place of a folder's entries while they load, when
// the Host refused them or when there are none; a note under a listing the Host cut short. The
// view builds only the lines near its scroll offset, so the lines are counted whole here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veknative::app {

struct ProjectTree;

inline constexpr std::size_t kTreeRowLimit = 5000;          // entry rows shown at most; the rest are counted
inline constexpr const char* kTreeRowsId = "project-tree";  // the scroll area of the rows
inline constexpr const char* kNamePromptInputId = "project-tree-name";  // the New file / Rename field

struct TreeLine {
  enum class Kind : std::uint8_t { Entry, Loading, Refused, Empty, Cut };
  Kind kind = Kind::Entry;
  std::uint32_t depth = 0;
  std::uint32_t folder = 0;  // index into TreeLines::folders
  std::uint32_t entry = 0;   // an entry's index in its folder's listing
  friend bool operator==(const TreeLine&, const TreeLine&) = default;
};

struct TreeLines {
  std::vector<std::string> folders;  // the folders the lines belong to
  std::vector<TreeLine> lines;
  // Entries past the row limit, with every entry of the open folders among them (and of theirs).
  std::size_t left_out = 0;
};

// The lines of the open folder `root` and of every open folder below it.
TreeLines tree_lines(const ProjectTree& tree, const std::string& root, std::size_t row_limit = kTreeRowLimit);

// A folder's entry as a path: "/" between the two unless the folder ends in one.
std::string joined_path(const std::string& folder, const std::string& name);

}  // namespace veknative::app
