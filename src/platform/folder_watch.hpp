// Watches on what the system can report without being asked again: the entries of a folder
// changing, and a process ending. Each is a descriptor that turns readable when there is news, for
// a service's own loop to wait on.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace veknative::platform {

// A watch on the entries of one folder (inotify on Linux): its descriptor turns readable when a
// file in the folder is written and closed, created, deleted, or renamed into or out of it.
// Move-only; the destructor closes the descriptor.
class FolderWatch {
 public:
  // One entry's news: its name (empty when the queue overflowed and any entry may have changed),
  // and whether it left the folder (deleted or renamed away) rather than arrived or was written.
  struct Change {
    std::string name;
    bool gone = false;
  };

  // The errno when the folder cannot be watched (ENOSYS where the system has no such watch).
  static Result<FolderWatch, int> open(const std::filesystem::path& folder);
  FolderWatch(FolderWatch&& other) noexcept;
  FolderWatch& operator=(FolderWatch&& other) noexcept;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();

  int fd() const { return fd_; }
  // The entries that changed since the last call, in the order reported (a name may come more
  // than once); empty when nothing waits. Never blocks.
  std::vector<Change> take_changed();

 private:
  explicit FolderWatch(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A descriptor that turns readable once the process has ended (a pidfd on Linux), which the caller
// closes; the errno when the system gives none (ENOSYS where there is no such descriptor).
Result<int, int> process_end_fd(pid_t pid);

}  // namespace veknative::platform
