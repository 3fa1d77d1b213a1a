#include "app/core/services.hpp"

#include <cstdio>
#include <mutex>

#include "base/export_files.hpp"
#include "base/preferences.hpp"

namespace veknative::app {

std::chrono::steady_clock::time_point Clock::now() const { return std::chrono::steady_clock::now(); }

std::uint64_t Clock::unix_seconds() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

void FrameLogSink::write_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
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
