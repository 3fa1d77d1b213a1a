#include "app/file_writes.hpp"

#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/core/message.hpp"
#include "base/atomic_file.hpp"
#include "base/export_files.hpp"

namespace veknative::app {

std::optional<std::string> write_effect_file(const effect::WriteFile& write) {
  const std::filesystem::path path(write.path);
  auto why = [](const Status& written) -> std::optional<std::string> {
    if (!written) return written.error();
    return std::nullopt;
  };
  switch (write.how) {
    case effect::FileWriteKind::Export: return why(base::write_export_file(write.bytes, path));
    case effect::FileWriteKind::ExportKeepExisting:
      return why(base::write_export_file(write.bytes, path, /*keep_existing=*/true));
    case effect::FileWriteKind::PrivateSetAside: {
      std::error_code ec;
      std::filesystem::rename(path, std::filesystem::path(path).concat(".unreadable"), ec);
      if (ec && std::filesystem::exists(path)) return fmt::format("set aside {}: {}", path.string(), ec.message());
      [[fallthrough]];
    }
    case effect::FileWriteKind::Private:
      (void)base::create_private_folders(path.parent_path());
      return why(base::atomic_write_file(path, write.bytes, 0600));
    case effect::FileWriteKind::Settings: return why(base::atomic_write_file(path, write.bytes));
    case effect::FileWriteKind::InFolder:
      if (int e = base::write_file_whole(path, write.bytes, /*keep_existing=*/false); e != 0)
        return fmt::format("write {}: {}", path.string(), std::strerror(e));
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// One write asked, and once written its outcome.
struct Job {
  effect::WriteFile write;
  bool written = false;
  std::optional<std::string> error;
};

// The writes of one path not yet written, oldest first; `run` is held while one is written.
struct Lane {
  std::mutex run;
  std::deque<std::shared_ptr<Job>> waiting;  // under the lanes' mutex
};

std::optional<std::string> carry_out(const effect::WriteFile& write) {
  try {
    return write_effect_file(write);
  } catch (const std::exception& e) {
    return fmt::format("write {}: {}", write.path, e.what());
  }
}

}  // namespace

struct FileWrites::Lanes {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Lane>> by_path;
};

FileWrites::FileWrites() : lanes_(std::make_shared<Lanes>()) {}

toolkit::Task FileWrites::write(effect::WriteFile write) {
  auto job = std::make_shared<Job>(Job{std::move(write), false, std::nullopt});
  std::shared_ptr<Lane> lane;
  {
    std::lock_guard lock(lanes_->mutex);
    auto& slot = lanes_->by_path[job->write.path];
    if (!slot) slot = std::make_shared<Lane>();
    slot->waiting.push_back(job);
    lane = slot;
  }
  return toolkit::Task::blocking([lanes = lanes_, lane = std::move(lane), job = std::move(job)]() -> toolkit::Msg {
    {
      std::lock_guard running(lane->run);
      while (!job->written) {
        std::shared_ptr<Job> next;
        {
          std::lock_guard lock(lanes->mutex);
          next = std::move(lane->waiting.front());
          lane->waiting.pop_front();
        }
        next->error = carry_out(next->write);
        next->written = true;
      }
      // A lane is let go only once its last write landed, so that a write asked later of the same
      // path never runs beside it.
      std::lock_guard lock(lanes->mutex);
      if (auto it = lanes->by_path.find(job->write.path);
          it != lanes->by_path.end() && it->second == lane && lane->waiting.empty())
        lanes->by_path.erase(it);
    }
    if (!job->write.answer) return toolkit::Msg();
    return toolkit::Msg(job->write.answer(std::move(job->error)));
  });
}

}  // namespace veknative::app
