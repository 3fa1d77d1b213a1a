// Frame timing: how long view builds and Host event pumps take, reported every two seconds or
// more while VEKNATIVE_FRAME_LOG asks for it. The toolkit times the view builds; the window's
// figures are taken from its timing when a report looks at them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::toolkit {
class ViewTimes;
}

namespace veknative::app {

class FrameLogSink;

struct FrameLog {
  std::chrono::steady_clock::time_point window_start;
  std::chrono::nanoseconds view_total{0};
  std::chrono::nanoseconds view_worst{0};
  std::chrono::nanoseconds pump_total{0};
  std::uint32_t frames = 0;
  std::uint32_t events = 0;
  // Where the window starts in the toolkit's timing: the number of its first build and the time
  // of all builds before it.
  std::uint64_t first_build = 0;
  std::chrono::nanoseconds views_before{0};
};

// Whether a value of VEKNATIVE_FRAME_LOG turns the log on (none: the variable is unset).
bool frame_log_wanted(std::optional<std::string_view> value);
// A log whose window starts at `now`, or none when the environment does not ask for one.
std::optional<FrameLog> frame_log_from_env(std::chrono::steady_clock::time_point now);
// The report line for the window, or none while fewer than 2 whole seconds have passed.
std::optional<std::string> frame_log_line(const FrameLog& log, std::chrono::steady_clock::time_point now);
// The window starts counting view builds at the next one (none: no timing to count from).
void frame_log_start_views(FrameLog& log, const toolkit::ViewTimes* views);
// The view builds timed since the window started become its frames, view total and worst.
void frame_log_take_views(FrameLog& log, const toolkit::ViewTimes* views);
// Takes the view builds in, then writes the line and restarts the window when the window is old
// enough.
void frame_log_report(FrameLog& log, const toolkit::ViewTimes* views, std::chrono::steady_clock::time_point now,
                      FrameLogSink& sink);

}  // namespace veknative::app
