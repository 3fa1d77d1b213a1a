#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "vek/sys/uuid.hpp"

namespace veknative::base {

namespace fs = std::filesystem;

std::string temporary_file_name(std::string_view target_name) {
  return fmt::format(".{}.{}-{}.tmp", target_name, ::getpid(),
                     vek::sys::uuid_simple(vek::sys::new_uuid_v4()).substr(0, 12));
}

std::size_t sweep_temporary_files(const fs::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 6 || name.front() != '.' || !name.ends_with(".tmp")) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    // The writer's mark: "<pid>-<hex>" or, of an older build, "<16 hex>".
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    const std::string_view mark = stem.substr(stem.rfind('.') + 1);
    const auto dash = mark.find('-');
    bool gone = false;
    if (dash != std::string_view::npos && dash > 0 &&
        mark.substr(0, dash).find_first_not_of("0123456789") == std::string_view::npos) {
      long pid = 0;
      for (char c : mark.substr(0, dash)) pid = pid * 10 + (c - '0');
      gone = pid > 0 && pid <= 0x7fffffff && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    } else if (mark.size() == 16 && mark.find_first_not_of("0123456789abcdef") == std::string_view::npos) {
      std::error_code time;
      const auto changed = fs::last_write_time(it->path(), time);
      gone = !time && changed < hour_ago;
    }
    if (gone && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

int write_file_whole(const fs::path& path, std::string_view bytes, bool keep_existing, int mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmp_name = temporary_file_name(path.filename().string());
  fs::path tmp = dir / tmp_name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };

  // Keep the permissions of the file being replaced, else the usual 0644 less the umask.
  struct stat st {};
  if (mode >= 0) {
    ::fchmod(fd, static_cast<mode_t>(mode) & 07777);
  } else if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  ::close(fd);
  fd = -1;
  if (keep_existing) {
    // link() fails when the name is taken, so an entry that appeared meanwhile is never replaced.
    if (::link(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    ::unlink(tmp.c_str());
  } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(errno);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

Status create_private_folders(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (auto up = create_private_folders(dir.parent_path()); !up) return up;
  if (::mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(dir, ec)))
    return err(fmt::format("create folder {}: {}", dir.string(), std::strerror(errno)));
  return {};
}

Status atomic_write_file(const fs::path& path, std::string_view bytes, int mode) {
  std::error_code ec;
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (mode >= 0 && (mode & 077) == 0) {
    if (auto made = create_private_folders(dir); !made) return made;
  } else {
    fs::create_directories(dir, ec);
    if (ec) return err(fmt::format("create folder {}: {}", dir.string(), ec.message()));
  }
  if (int e = write_file_whole(path, bytes, false, mode); e != 0)
    return err(fmt::format("write {}: {}", path.string(), std::strerror(e)));
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(fmt::format("read {}: {}", path.string(), std::strerror(errno)));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return err(fmt::format("read {}: read failed", path.string()));
  return ss.str();
}

int keep_to_owner(const fs::path& path, unsigned mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return 0;
  return ::chmod(path.c_str(), st.st_mode & mode & 07777) == 0 ? 0 : errno;
}

}  // namespace veknative::base
