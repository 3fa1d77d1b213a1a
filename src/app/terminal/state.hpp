// The terminal pane, the background jobs panel and the scheduled reminders: the feature's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/core.hpp"

namespace veknative::app {

struct TerminalSlice {
  bool terminal_pane = false;              // the terminal pane is shown
  std::optional<std::string> terminal_id;  // the selected session's open terminal
  bool terminal_size_sent = false;
  std::pair<std::uint16_t, std::uint16_t> terminal_size{0, 0};  // columns, rows
  std::string terminal_input;                                   // the command line typed in the pane
  bool terminal_requested = false;                              // the start-up terminal was asked for
  // The start-up switches of the pane and the schedules panel; the schedules flag is also the
  // panel's open state (the jobs panel opens in the overlay slot).
  bool open_terminal_at_start = false, open_schedules_at_start = false;
  bool jobs_schedules_requested = false;
  // The job whose kill was asked for last, and the Host's refusal of a kill, shown on its job's row.
  std::optional<std::string> kill_asked;
  struct KillRefusal {
    std::string job_id, code, message;
    friend bool operator==(const KillRefusal&, const KillRefusal&) = default;
  };
  std::optional<KillRefusal> kill_refused;
};

}  // namespace veknative::app
