#include "app/core/services.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "base/channel.hpp"
#include "base/export_files.hpp"
#include "base/preferences.hpp"

namespace veknative::app {

std::chrono::steady_clock::time_point Clock::now() const { return std::chrono::steady_clock::now(); }

std::uint64_t Clock::unix_seconds() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// The lines waiting for the standard error, on the program's channel, and the thread that writes
// them. A writer held up past `kFrameLogBacklog` lines drops the newest and says how many; a
// standard error that takes nothing is given up on when the sink goes, so it holds no shutdown
// either.
struct FrameLogSink::Writer {
  static constexpr std::size_t kFrameLogBacklog = 4096;
  base::Sender<std::string> lines;
  base::Receiver<std::string> taken;
  std::atomic<std::size_t> waiting{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> stopping{false};
  std::thread thread;

  Writer() {
    std::tie(lines, taken) = base::make_channel<std::string>();
    thread = std::thread([this] { run(); });
  }

  ~Writer() {
    stopping = true;
    lines.close();
    thread.join();
  }

  void send(const std::string& line) {
    if (waiting.load() >= kFrameLogBacklog) {
      ++dropped;
      return;
    }
    ++waiting;
    lines.send(line);
  }

  // Writes the bytes to the standard error, waiting for it to take them; false once the sink is
  // going and the standard error has taken nothing for a while.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd out{STDERR_FILENO, POLLOUT, 0};
      const int ready = ::poll(&out, 1, 200);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) {
        if (stopping) return false;
        continue;
      }
      const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Each wake writes every line waiting then in one go, after the count of those dropped.
  void run() {
    while (auto first = taken.recv()) {
      std::string text;
      if (const auto lost = dropped.exchange(0)) text = fmt::format("frame log: {} lines dropped\n", lost);
      for (auto line = std::move(first); line; line = taken.try_recv()) {
        --waiting;
        text += *line;
        text += '\n';
      }
      if (!write_all(text)) return;
    }
  }
};

FrameLogSink::FrameLogSink() = default;
FrameLogSink::~FrameLogSink() = default;

void FrameLogSink::write_line(const std::string& line) {
  if (!writer_) writer_ = std::make_unique<Writer>();
  writer_->send(line);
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
