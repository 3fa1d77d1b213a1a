#include "app/core/services.hpp"

#include <cstdio>

#include "base/export_files.hpp"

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

}  // namespace veknative::app
