#include "platform/folder_watch.hpp"

#include <cerrno>
#include <utility>

namespace veknative::platform {

Result<FolderWatch, int> FolderWatch::open(const std::filesystem::path&) { return err(ENOSYS); }
FolderWatch::FolderWatch(FolderWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
FolderWatch& FolderWatch::operator=(FolderWatch&& other) noexcept {
  fd_ = std::exchange(other.fd_, -1);
  return *this;
}
FolderWatch::~FolderWatch() = default;
std::vector<FolderWatch::Change> FolderWatch::take_changed() { return {}; }
Result<int, int> process_end_fd(pid_t) { return err(ENOSYS); }

}  // namespace veknative::platform
