// The exchange folder's writes and freshness checks.
#include "phone_preview/files.hpp"

#include <fstream>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "base/atomic_file.hpp"

namespace veknative::phone_preview {

namespace fs = std::filesystem;

Status create_exchange_dir(const fs::path& dir) {
  auto made = base::create_private_folders(dir);
  if (made) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return err(fmt::format("create {}: {}", dir.string(), std::strerror(ENOTDIR)));
    // The folder holds the Host's launch token: whoever made it first (the plugin may), it is
    // kept private.
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(dir.c_str(), st.st_mode & 0700);
    return {};
  }
  // The layer's text names the folder that failed; ours names the exchange folder and the cause
  // (the system's text, which holds no ": ").
  const std::string& text = made.error();
  const auto cut = text.rfind(": ");
  return err(fmt::format("create {}: {}", dir.string(), cut == std::string::npos ? text : text.substr(cut + 2)));
}

Status write_file_replace(const fs::path& path, std::string_view bytes) {
  const int e = base::write_file_whole(path, bytes, false, 0600);
  if (e != 0) return err(fmt::format("write {}: {}", path.string(), std::strerror(e)));
  return {};
}

Status write_file_if_changed(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size() && !ec) {
    std::ifstream in(path, std::ios::binary);
    std::string held(bytes.size(), '\0');
    if (in.read(held.data(), static_cast<std::streamsize>(held.size())) && held == bytes) return {};
  }
  return write_file_replace(path, bytes);
}

std::optional<std::chrono::system_clock::time_point> modified_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

bool fresh(const fs::path& path, std::chrono::system_clock::time_point now, std::chrono::milliseconds window,
           bool future_counts) {
  const auto at = modified_at(path);
  if (!at) return false;
  if (*at > now) return future_counts;
  return now - *at <= window;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace veknative::phone_preview
