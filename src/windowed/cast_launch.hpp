// Receiver windows started by the main window: the program a receiver runs (this program's file,
// the new build that replaced it, or VEK_BIN), its command line, and the monitor for a second
// receiver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/cast_road.hpp"
#include "base/process.hpp"
#include "base/result.hpp"

namespace veknative::windowed {

// The executable for a receiver from the running program's path (or why it is unknown) and the
// value of VEK_BIN: the file that replaced a rebuilt program, the program's own file, VEK_BIN,
// else the refusal app::kReceiverProgramReplaced.
Result<std::filesystem::path, std::string> receiver_program(const Result<std::filesystem::path, std::string>& own,
                                                            const std::optional<std::string>& vek_bin);

// "--display" ["--cast-session" id] "--display-id" id ["--display-position" "x,y"].
std::vector<std::string> receiver_arguments(const std::optional<std::string>& session, const std::string& display_id,
                                            const std::optional<std::pair<std::int32_t, std::int32_t>>& position);

Result<base::Process, std::string> spawn_cast_display(
    const std::optional<std::string>& session, const std::string& display_id,
    const std::optional<std::pair<std::int32_t, std::int32_t>>& position);

// One monitor of this computer as the toolkit's screens report it.
struct MonitorInfo {
  std::string name;
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  bool primary = false;
};
// The monitor for a second receiver: the first one that is not primary; with every one primary,
// the second of two or more; none with one monitor.
std::optional<MonitorInfo> pick_monitor(std::vector<MonitorInfo> monitors);
std::vector<MonitorInfo> screen_monitors();

}  // namespace veknative::windowed
