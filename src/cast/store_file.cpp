#include "cast/store_file.hpp"

#include "base/strict_json.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "base/result.hpp"
#include "cast/record_json.hpp"
#include "vek/sys/uuid.hpp"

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

std::string random_hex32() { return vek::sys::uuid_simple(vek::sys::new_uuid_v4()); }
std::string random_ticket() { return vek::sys::new_uuid(); }

namespace {
std::mutex g_codes_mutex;
std::function<std::optional<std::string>()> g_pinned_codes;
}  // namespace

void pin_codes_for_tests(std::function<std::optional<std::string>()> source) {
  std::lock_guard lock(g_codes_mutex);
  g_pinned_codes = std::move(source);
}

std::string random_six_digits() {
  {
    std::lock_guard lock(g_codes_mutex);
    if (g_pinned_codes)
      if (auto code = g_pinned_codes()) return *code;
  }
  auto u = vek::sys::new_uuid_v4();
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

Result<void, Error> secure_cast_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (int e = base::keep_to_owner(dir, 0700))
    return vek::wire::err(Error(fmt::format("protect {}", dir.string()), {std::strerror(e)}));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    if (int e = base::keep_to_owner(entry.path(), 0600))
      return vek::wire::err(Error(fmt::format("protect {}", entry.path().string()), {std::strerror(e)}));
  }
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
    VEK_TRY(make_cast_folders(lock.parent_path()));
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
  return Error(fmt::format("parse {}", path.string()), {base::json_error_in_words(cause)});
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

namespace {
struct Pending {
  fs::path tmp;
  int fd = -1;
};

void drop(std::vector<Pending>& pending) {
  for (auto& p : pending) {
    if (p.fd >= 0) ::close(p.fd);
    if (!p.tmp.empty()) ::unlink(p.tmp.c_str());
  }
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Creates the temporary file of `w` and writes its bytes, starting their way to the disk.
int start_write(const FileWrite& w, Pending& p) {
  fs::path dir = w.path.has_parent_path() ? w.path.parent_path() : fs::path(".");
  p.tmp = dir / base::temporary_file_name(w.path.filename().string());
  p.fd = ::open(p.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (p.fd < 0) {
    p.tmp.clear();
    return errno;
  }
  struct stat st {};
  mode_t mode = 0;
  if (w.mode >= 0) {
    mode = static_cast<mode_t>(w.mode) & 07777;
  } else if (::stat(w.path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(p.fd, mode) != 0) return errno;
  if (int e = write_all(p.fd, w.bytes); e != 0) return e;
  // Starts the bytes on their way, so that the next file is written while this one goes to disk;
  // the flush below is what makes them durable.
  ::sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return 0;
}

Error write_error(const fs::path& path, int e) {
  return Error(fmt::format("write {}", path.string()), {std::strerror(e)});
}

// Writes `a` and flushes it; on failure what was added is cut off again (the error is the cause).
int append_bytes(const FileAppend& a) {
  const int fd = ::open(a.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const auto at = static_cast<off_t>(a.at);
  struct stat st {};
  int e = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (e == 0 && st.st_size != at && ::ftruncate(fd, at) != 0) e = errno;
  for (std::string_view rest = a.bytes; e == 0 && !rest.empty();) {
    const ssize_t n = ::pwrite(fd, rest.data(), rest.size(), at + static_cast<off_t>(a.bytes.size() - rest.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      e = errno;
    else
      rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (e == 0 && ::fdatasync(fd) != 0) e = errno;
  if (e != 0) (void)!::ftruncate(fd, at);
  if (::close(fd) != 0 && e == 0) e = errno;
  return e;
}
}  // namespace

Result<void, Error> write_files(std::span<const FileWrite> writes, const FileAppend* append) {
  std::vector<Pending> pending(writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i)
    if (int e = start_write(writes[i], pending[i]); e != 0) {
      drop(pending);
      return vek::wire::err(write_error(writes[i].path, e));
    }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    int e = ::fsync(pending[i].fd) == 0 ? 0 : errno;
    if (::close(std::exchange(pending[i].fd, -1)) != 0 && e == 0) e = errno;
    if (e != 0) {
      drop(pending);
      return vek::wire::err(write_error(writes[i].path, e));
    }
  }
  if (append)
    if (int e = append_bytes(*append); e != 0) {
      drop(pending);
      return vek::wire::err(write_error(append->path, e));
    }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (::rename(pending[i].tmp.c_str(), writes[i].path.c_str()) != 0) {
      int e = errno;
      drop(pending);
      return vek::wire::err(write_error(writes[i].path, e));
    }
    pending[i].tmp.clear();
  }
  // Make the renames themselves durable, each folder once.
  std::vector<fs::path> folders;
  for (const auto& w : writes) {
    if (!w.flush_folder) continue;
    fs::path dir = w.path.has_parent_path() ? w.path.parent_path() : fs::path(".");
    if (std::find(folders.begin(), folders.end(), dir) != folders.end()) continue;
    folders.push_back(dir);
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return {};
}

Result<void, Error> write_store_bytes(const fs::path& path, std::string_view bytes, int mode) {
  if (auto made = make_cast_folders(path.parent_path()); !made) return made;
  FileWrite w{path, bytes, mode};
  return write_files({&w, 1});
}

Result<void, Error> write_store_file(const fs::path& path, const nlohmann::ordered_json& record) {
  return write_store_bytes(path, indented(record), 0600);
}

Result<void, Error> write_deck_file(const fs::path& path, std::string_view bytes) {
  FileWrite w{path, bytes, -1};
  auto wrote = write_files({&w, 1});
  // One message, "write {}: {}".
  if (!wrote) return vek::wire::err(Error(wrote.error().full_text()));
  return {};
}

Result<std::string, Error> deck_dir(const fs::path& base) {
  std::string id = "cast-" + random_hex32().substr(0, 8);
  if (auto made = make_cast_folders(base / id / "pages"); !made) {
    NewDeckFolder unfinished(base, id);
    return vek::wire::err(made.error().context(fmt::format("create cast session {}", id)));
  }
  return id;
}

bool is_safe_deck_id(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.size() > 255) return false;
  for (char c : id)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

}  // namespace veknative::cast
