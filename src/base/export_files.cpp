#include "base/export_files.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_file.hpp"

namespace veknative::base {

namespace fs = std::filesystem;

namespace {

// HOME, or USERPROFILE only when HOME is not set at all; none when the one read is empty.
std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  if (!home || !*home) return std::nullopt;
  return std::string(home);
}

fs::path temporary_folder() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty()) return fs::path("/tmp");
  return tmp;
}

// The components of a path that name something: a trailing separator adds an empty one.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p)
    if (!part.empty()) out.push_back(part);
  return out;
}

}  // namespace

fs::path downloads_dir() {
  if (auto home = home_folder()) return fs::path(*home) / "Downloads";
  return temporary_folder();
}

fs::path unique_file_path(const fs::path& folder, std::string_view stem, std::string_view ext) {
  // An entry whose metadata cannot be read (missing, or not inspectable) counts as free.
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    const auto type = fs::symlink_status(p, ec).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
  };
  fs::path candidate = folder / fmt::format("{}.{}", stem, ext);
  for (std::uint64_t n = 1; taken(candidate); ++n) candidate = folder / fmt::format("{}-{}.{}", stem, n, ext);
  return candidate;
}

Status write_export_file(std::string_view bytes, const fs::path& path, bool keep_existing) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return err(fmt::format("{}: {}", parent.string(), ec.message()));
  }
  if (int e = write_file_whole(path, bytes, keep_existing); e != 0)
    return err(fmt::format("{}: {}", path.string(), std::strerror(e)));
  return {};
}

std::string tilde_path(const fs::path& path) {
  auto home = home_folder();
  if (!home) return path.string();
  const auto base = components(fs::path(*home));
  const auto full = components(path);
  if (base.empty() || full.size() < base.size()) return path.string();
  for (std::size_t i = 0; i < base.size(); ++i)
    if (full[i] != base[i]) return path.string();
  fs::path rest;
  for (std::size_t i = base.size(); i < full.size(); ++i) rest /= full[i];
  return fmt::format("~/{}", rest.string());
}

}  // namespace veknative::base
