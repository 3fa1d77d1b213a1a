// Updates of the program: the updater's settings, the state of the checks, the offered release
// and its installer download, the About dialog, and the other copies of the program on the
// search path: the feature's record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/update_records.hpp"
#include "app/core/update_checks.hpp"
#include "base/channel.hpp"

namespace veknative::app {

struct UpdateSlice {
  UpdaterSettings updater_settings;
  std::vector<std::string> earlier_copies;  // other copies of the program ahead on the search path
  UpdaterState updater;
  // The running download's progress reports; polled every 120 ms while it exists.
  std::shared_ptr<base::Receiver<UpdateProgress>> download_progress;
  // When the tick asks for the next automatic check, and when it last polled the progress.
  std::optional<std::chrono::steady_clock::time_point> next_check_due;
  // The install helper is being written and started on the blocking pool: a second ask waits.
  bool helper_starting = false;
};

}  // namespace veknative::app
