#include "cast/store_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "cast/record_json.hpp"
#include "vek/wire/uuid.hpp"

namespace veknative::cast {

namespace {
constexpr std::uint64_t kStoreClockFree = UINT64_MAX;
std::atomic<std::uint64_t> g_store_pinned_clock{kStoreClockFree};
}  // namespace

std::uint64_t now_secs() {
  std::uint64_t pinned = g_store_pinned_clock.load();
  if (pinned != kStoreClockFree) return pinned;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void pin_clock_for_tests(std::optional<std::uint64_t> secs) {
  g_store_pinned_clock.store(secs ? *secs : kStoreClockFree);
}

std::string random_hex32() { return vek::wire::uuid_simple(vek::wire::new_uuid_v4()); }
std::string random_ticket() { return vek::wire::uuid_hyphenated(vek::wire::new_uuid_v4()); }

std::string random_six_digits() {
  auto u = vek::wire::new_uuid_v4();
  // The 128-bit big-endian number modulo 1000000, one byte at a time.
  std::uint64_t rem = 0;
  for (std::uint8_t b : u) rem = (rem * 256 + b) % 1000000;
  return fmt::format("{:06}", rem);
}

fs::path cast_dir() { return base::config_root() / "cast"; }
fs::path devices_path() { return cast_dir() / "devices.json"; }
fs::path displays_path() { return cast_dir() / "displays.json"; }
fs::path grants_path() { return cast_dir() / "grants.json"; }
fs::path sessions_path() { return cast_dir() / "sessions.json"; }
fs::path annotations_path() { return cast_dir() / "annotations.json"; }
fs::path cast_config_path() { return cast_dir() / "config.json"; }
fs::path control_info_path() { return cast_dir() / "control.json"; }

Error os_error(int err_no) { return Error(std::strerror(err_no)); }

Result<void, Error> make_cast_folders(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    auto up = make_cast_folders(parent);
    if (!up) return up;
  }
  // The cast folder holds tokens: only its owner may look in. Folders below it inherit that
  // protection and keep the usual mode.
  mode_t mode = dir.filename() == "cast" ? 0700 : 0777;
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return vek::wire::err(os_error(errno));
  return {};
}

StoreLock& StoreLock::operator=(StoreLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path lock_path_for(const fs::path& store) {
  std::string name = store.filename().string();
  if (name.empty()) name = "cast";
  return store.parent_path() / (name + ".lock");
}

Result<StoreLock, Error> lock_store_file(const fs::path& store) {
  fs::path lock = lock_path_for(store);
  if (!lock.parent_path().empty()) {
    auto made = make_cast_folders(lock.parent_path());
    if (!made) return vek::wire::err(made.error());
  }
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return vek::wire::err(os_error(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    return vek::wire::err(os_error(e));
  }
  return StoreLock(fd);
}

Error store_read_error(const fs::path& path, std::string cause) {
  return Error(fmt::format("read {}", path.string()), {std::move(cause)});
}

Error store_parse_error(const fs::path& path, std::string cause) {
  return Error(fmt::format("parse {}", path.string()), {std::move(cause)});
}

Result<std::optional<std::string>, Error> read_store_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return vek::wire::err(store_read_error(path, std::strerror(errno)));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return vek::wire::err(store_read_error(path, std::strerror(e)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

Result<void, Error> write_store_bytes(const fs::path& path, std::string_view bytes, int mode) {
  if (auto made = make_cast_folders(path.parent_path()); !made) return made;
  // A temporary name of this writer's own beside the file, then a rename over it.
  if (int e = base::write_file_whole(path, bytes, false, mode); e != 0)
    return vek::wire::err(Error(fmt::format("write {}", path.string()), {std::strerror(e)}));
  return {};
}

Result<void, Error> write_store_file(const fs::path& path, const nlohmann::ordered_json& record) {
  return write_store_bytes(path, indented(record), 0600);
}

Result<void, Error> write_deck_file(const fs::path& path, std::string_view bytes) {
  if (int e = base::write_file_whole(path, bytes, false, -1); e != 0)
    return vek::wire::err(Error(fmt::format("write {}: {}", path.string(), std::strerror(e))));
  return {};
}

Result<std::string, Error> deck_dir(const fs::path& base) {
  std::string id = "cast-" + random_hex32().substr(0, 8);
  if (auto made = make_cast_folders(base / id / "pages"); !made)
    return vek::wire::err(made.error().context(fmt::format("create cast session {}", id)));
  return id;
}

bool is_safe_deck_id(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.size() > 255) return false;
  for (char c : id)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

}  // namespace veknative::cast
