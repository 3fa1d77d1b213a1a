#include "app/files/tree_lines.hpp"

#include "app/files/state.hpp"

namespace veknative::app {

std::string joined_path(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

struct Walk {
  const ProjectTree& tree;
  std::size_t limit;
  TreeLines out;
  std::size_t shown = 0;  // entry lines so far

  bool open(const model::ExplorerRow& e, const std::string& path) const {
    return e.is_directory && tree.expanded.count(path) > 0;
  }

  // The entries of an open folder past the limit, and of the open folders among them.
  void count(const std::string& folder) {
    const auto it = tree.listings.find(folder);
    if (it == tree.listings.end() || it->second.error) return;
    for (const auto& e : it->second.entries) {
      ++out.left_out;
      if (const std::string path = joined_path(folder, e.name); open(e, path)) count(path);
    }
  }

  void note(TreeLine::Kind kind, std::uint32_t depth, std::uint32_t folder) {
    if (shown < limit) out.lines.push_back({kind, depth, folder, 0});
  }

  void lines(const std::string& folder, std::uint32_t depth) {
    const auto index = static_cast<std::uint32_t>(out.folders.size());
    out.folders.push_back(folder);
    const auto it = tree.listings.find(folder);
    if (it == tree.listings.end()) return note(TreeLine::Kind::Loading, depth, index);
    const DirListing& listing = it->second;
    if (listing.error) return note(TreeLine::Kind::Refused, depth, index);
    if (listing.entries.empty()) note(TreeLine::Kind::Empty, depth, index);
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      const auto& e = listing.entries[i];
      const std::string path = joined_path(folder, e.name);
      if (shown >= limit) {
        ++out.left_out;
        if (open(e, path)) count(path);
        continue;
      }
      ++shown;
      out.lines.push_back({TreeLine::Kind::Entry, depth, index, static_cast<std::uint32_t>(i)});
      if (open(e, path)) lines(path, depth + 1);
    }
    // Said also past the row limit: the folder holds more than any row shows.
    if (listing.truncated) out.lines.push_back({TreeLine::Kind::Cut, depth, index, 0});
  }
};

}  // namespace

TreeLines tree_lines(const ProjectTree& tree, const std::string& root, std::size_t row_limit) {
  Walk walk{tree, row_limit, {}};
  walk.lines(root, 0);
  return std::move(walk.out);
}

}  // namespace veknative::app
