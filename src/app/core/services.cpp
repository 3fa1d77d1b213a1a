#include "app/core/services.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/export_files.hpp"
#include "base/preferences.hpp"

namespace veknative::app {

std::chrono::steady_clock::time_point Clock::now() const { return std::chrono::steady_clock::now(); }

std::uint64_t Clock::unix_seconds() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// The lines waiting for the standard error, and the thread that writes them. A writer held up past
// `kFrameLogBacklog` lines drops the newest and says how many; a standard error that takes nothing
// is given up on when the sink goes, so it holds no shutdown either.
struct FrameLogSink::Writer {
  static constexpr std::size_t kFrameLogBacklog = 4096;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> lines;
  std::uint64_t dropped = 0;
  bool stopping = false;
  std::thread thread{[this] { run(); }};

  ~Writer() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }

  // Writes the bytes to the standard error, waiting for it to take them; false once the sink is
  // going and the standard error has taken nothing for a while.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd out{STDERR_FILENO, POLLOUT, 0};
      const int ready = ::poll(&out, 1, 200);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        continue;
      }
      const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !lines.empty() || dropped > 0; });
      if (lines.empty() && dropped == 0) return;  // stopping, everything written
      std::string text;
      if (dropped > 0) text = fmt::format("frame log: {} lines dropped\n", std::exchange(dropped, 0));
      for (auto& line : std::exchange(lines, {})) {
        text += line;
        text += '\n';
      }
      lock.unlock();
      const bool written = write_all(text);
      lock.lock();
      if (!written) return;
    }
  }
};

FrameLogSink::FrameLogSink() = default;
FrameLogSink::~FrameLogSink() = default;

void FrameLogSink::write_line(const std::string& line) {
  if (!writer_) writer_ = std::make_unique<Writer>();
  {
    std::lock_guard lock(writer_->mutex);
    if (writer_->lines.size() >= Writer::kFrameLogBacklog)
      ++writer_->dropped;
    else
      writer_->lines.push_back(line);
  }
  writer_->wake.notify_one();
}

std::filesystem::path ReplyExporter::downloads_dir() const { return base::downloads_dir(); }

struct PreferencesStore::Writes {
  std::mutex mutex;
  std::uint64_t written = 0;  // the newest save written (or tried)
};

toolkit::Task PreferencesStore::save(std::filesystem::path file, const base::Preferences& preferences,
                                     std::function<toolkit::Msg(std::string)> failed) {
  if (!writes_) writes_ = std::make_shared<Writes>();
  const std::uint64_t serial = ++asked_;
  return toolkit::Task::blocking(
      [writes = writes_, serial, file = std::move(file), preferences, failed = std::move(failed)]() -> toolkit::Msg {
        std::lock_guard lock(writes->mutex);
        if (serial < writes->written) return toolkit::Msg();  // a newer save has landed already
        writes->written = serial;
        auto written = base::save_preferences_to(file, preferences);
        if (!written.ok()) return failed(written.error());
        return toolkit::Msg();
      });
}

}  // namespace veknative::app
