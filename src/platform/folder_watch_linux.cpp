#include "platform/folder_watch.hpp"

#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace veknative::platform {

Result<FolderWatch, int> FolderWatch::open(const std::filesystem::path& folder) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return err(errno);
  constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR;
  if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
    const int e = errno;
    ::close(fd);
    return err(e);
  }
  return FolderWatch(fd);
}

FolderWatch::FolderWatch(FolderWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderWatch& FolderWatch::operator=(FolderWatch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<FolderWatch::Change> FolderWatch::take_changed() {
  std::vector<Change> names;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more waits
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      if (event.len > 0)
        names.push_back(
            Change{std::string(name, ::strnlen(name, event.len)), (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0});
      // An overflowed queue names nothing: the caller learns only that something changed.
      else if (event.mask & IN_Q_OVERFLOW)
        names.emplace_back();
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return names;
}

Result<int, int> process_end_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return err(errno);
  return static_cast<int>(fd);
#else
  (void)pid;
  return err(ENOSYS);
#endif
}

}  // namespace veknative::platform
