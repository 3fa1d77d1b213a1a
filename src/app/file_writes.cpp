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
  std::string lane;
  std::function<std::optional<std::string>()> write;
  std::function<Message(std::optional<std::string>)> answer;
  bool written = false;
  std::optional<std::string> error;
};

// The writes of one lane not yet written, oldest first; `run` is held while one is written.
struct Lane {
  std::mutex run;
  std::deque<std::shared_ptr<Job>> waiting;  // under the lanes' mutex
};

std::optional<std::string> carry_out(const Job& job) {
  try {
    return job.write();
  } catch (const std::exception& e) {
    return fmt::format("write {}: {}", job.lane, e.what());
  }
}

}  // namespace

struct FileWrites::Lanes {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Lane>> by_lane;

  toolkit::Task queue(std::shared_ptr<Lanes> self, std::shared_ptr<Job> job) {
    std::shared_ptr<Lane> lane;
    {
      std::lock_guard lock(mutex);
      auto& slot = by_lane[job->lane];
      if (!slot) slot = std::make_shared<Lane>();
      slot->waiting.push_back(job);
      lane = slot;
    }
    // The write draws nothing: only the answer it brings back may change the view.
    return toolkit::Task::unchanged(toolkit::Task::blocking(
        [lanes = std::move(self), lane = std::move(lane), job = std::move(job)]() -> toolkit::Msg {
          {
            std::lock_guard running(lane->run);
            while (!job->written) {
              std::shared_ptr<Job> next;
              {
                std::lock_guard lock(lanes->mutex);
                next = std::move(lane->waiting.front());
                lane->waiting.pop_front();
              }
              next->error = carry_out(*next);
              next->written = true;
            }
            // A lane is let go only once its last write landed, so that a write asked later of the
            // same lane never runs beside it.
            std::lock_guard lock(lanes->mutex);
            if (auto it = lanes->by_lane.find(job->lane);
                it != lanes->by_lane.end() && it->second == lane && lane->waiting.empty())
              lanes->by_lane.erase(it);
          }
          if (!job->answer) return toolkit::Msg();
          return toolkit::Msg(job->answer(std::move(job->error)));
        }));
  }
};

FileWrites::FileWrites() : lanes_(std::make_shared<Lanes>()) {}

toolkit::Task FileWrites::write(effect::WriteFile write) {
  std::string lane = write.path;
  auto answer = std::move(write.answer);
  auto job = std::make_shared<Job>(Job{std::move(lane), [write = std::move(write)] { return write_effect_file(write); },
                                       std::move(answer), false, std::nullopt});
  return lanes_->queue(lanes_, std::move(job));
}

toolkit::Task FileWrites::write(effect::StoreWrite write) {
  // A store's lane is kept apart from any file path's.
  auto job = std::make_shared<Job>(
      Job{"store:" + write.store, std::move(write.write), std::move(write.answer), false, std::nullopt});
  return lanes_->queue(lanes_, std::move(job));
}

}  // namespace veknative::app
