#include "app/core/frame_log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "app/core/services.hpp"
#include "toolkit/runtime/view_times.hpp"

namespace veknative::app {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
double ms(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e6; }
}  // namespace

bool frame_log_wanted(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view v = *value;
  while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
  std::string lower(v);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return !(lower.empty() || lower == "0" || lower == "off" || lower == "false");
}

std::optional<FrameLog> frame_log_from_env(std::chrono::steady_clock::time_point now) {
  const char* raw = std::getenv("VEKNATIVE_FRAME_LOG");
  if (!frame_log_wanted(raw ? std::optional<std::string_view>(raw) : std::nullopt)) return std::nullopt;
  FrameLog log;
  log.window_start = now;
  return log;
}

std::optional<std::string> frame_log_line(const FrameLog& log, std::chrono::steady_clock::time_point now) {
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - log.window_start);
  if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() < 2) return std::nullopt;
  double secs = static_cast<double>(elapsed.count()) / 1e9;
  double fps = secs > 0 ? static_cast<double>(log.frames) / secs : 0.0;
  double view_avg = ms(log.view_total / (log.frames == 0 ? 1 : log.frames));
  double worst = ms(log.view_worst);
  double pump_avg = log.events == 0 ? 0.0 : ms(log.pump_total / log.events);
  return fmt::format("frame-log: {:.1f} fps · view avg {:.1f} ms · worst {:.1f} ms · pump avg {:.1f} ms over {} events",
                     fps, view_avg, worst, pump_avg, log.events);
}

void frame_log_start_views(FrameLog& log, const toolkit::ViewTimes* views) {
  log.first_build = views ? views->builds() : 0;
  log.views_before = views ? views->total() : std::chrono::nanoseconds{0};
  log.frames = 0;
  log.view_total = std::chrono::nanoseconds{0};
  log.view_worst = std::chrono::nanoseconds{0};
}

void frame_log_take_views(FrameLog& log, const toolkit::ViewTimes* views) {
  if (!views || views->builds() < log.first_build) return;
  const std::uint64_t frames = views->builds() - log.first_build;
  log.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
  log.view_total = views->total() - log.views_before;
  log.view_worst = views->worst_since(log.first_build);
}

void frame_log_report(FrameLog& log, const toolkit::ViewTimes* views, std::chrono::steady_clock::time_point now,
                      FrameLogSink& sink) {
  frame_log_take_views(log, views);
  auto line = frame_log_line(log, now);
  if (!line) return;
  sink.write_line(*line);
  log = FrameLog{};
  log.window_start = now;
  frame_log_start_views(log, views);
}

}  // namespace veknative::app
