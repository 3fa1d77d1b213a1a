// The path a guest names in the room's file views, against a real folder: whatever the text, a
// path that is accepted lies inside the room's folder, and neither the text nor the resolved path
// has a piece that names the repository's own files. The folder holds a repository folder, a
// worktree's pointer file, a link into the repository folder and a link out of the room.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "collab/guest_server/guest_paths.hpp"

namespace collab = veknative::collab;
namespace fs = std::filesystem;

namespace {

void spit(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// <temp>/vek-fuzz-guest-paths-<pid>/room, made once.
const fs::path& room() {
  static const fs::path root = [] {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec) / ("vek-fuzz-guest-paths-" + std::to_string(::getpid()));
    const fs::path r = base / "room";
    fs::create_directories(r / ".git" / "refs", ec);
    fs::create_directories(r / "src" / "deep", ec);
    fs::create_directories(r / "sub", ec);
    fs::create_directories(base / "outside", ec);
    spit(r / ".git" / "config", "[remote \"origin\"]\n");
    spit(r / ".git" / "HEAD", "ref: refs/heads/main\n");
    spit(r / "sub" / ".git", "gitdir: /elsewhere\n");
    spit(r / "src" / "main.rs", "fn main() {}\n");
    spit(r / "README.md", "hi\n");
    spit(base / "outside" / "secret", "no\n");
    fs::create_directory_symlink(r / ".git", r / "repo-link", ec);
    fs::create_symlink(r / ".git" / "config", r / "src" / "config-link", ec);
    fs::create_directory_symlink(base / "outside", r / "out", ec);
    return fs::canonical(r, ec);
  }();
  return root;
}

bool git_piece_in(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    if (collab::is_git_path_piece(text.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)collab::normalize_guest_path(text);
  const auto got = collab::confine_guest_path(room(), text);
  const auto* path = std::get_if<fs::path>(&got);
  if (!path) return 0;
  if (git_piece_in(text)) std::abort();  // the text names the repository's files, yet passed
  const fs::path rel = path->lexically_relative(room());
  const std::string r = rel.generic_string();
  if (rel.empty() || r.starts_with("..")) std::abort();  // outside the room
  if (git_piece_in(r)) std::abort();                     // resolved into the repository's files
  return 0;
}
