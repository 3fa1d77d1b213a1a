#include "windowed/cast_launch.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/utf8.hpp"

namespace veknative::windowed {

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

Result<fs::path, std::string> receiver_program(const Result<fs::path, std::string>& own,
                                               const std::optional<std::string>& vek_bin) {
  if (!own) return err(own.error());
  const std::string text = base::utf8_lossy(own->string());
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    fs::path candidate = text.substr(0, text.size() - kDeleted.size());
    if (entry_exists(candidate)) return candidate;
  } else if (entry_exists(*own)) {
    return *own;
  }
  if (vek_bin && !vek_bin->empty() && base::utf8_lossy(*vek_bin) == *vek_bin && entry_exists(*vek_bin))
    return fs::path(*vek_bin);
  return err(std::string(app::kReceiverProgramReplaced));
}

std::vector<std::string> receiver_arguments(const std::optional<std::string>& session, const std::string& display_id,
                                            const std::optional<std::pair<std::int32_t, std::int32_t>>& position) {
  std::vector<std::string> args{"--display"};
  if (session) {
    args.push_back("--cast-session");
    args.push_back(*session);
  }
  args.push_back("--display-id");
  args.push_back(display_id);
  if (position) {
    args.push_back("--display-position");
    args.push_back(fmt::format("{},{}", position->first, position->second));
  }
  return args;
}

Result<base::Process, std::string> spawn_cast_display(
    const std::optional<std::string>& session, const std::string& display_id,
    const std::optional<std::pair<std::int32_t, std::int32_t>>& position) {
  std::optional<std::string> vek_bin;
  if (const char* v = std::getenv("VEK_BIN")) vek_bin = v;
  base::ProcessSpec spec;
  spec.program = VEK_TRY(receiver_program(base::own_executable(), vek_bin));
  spec.args = receiver_arguments(session, display_id, position);
  spec.in = base::Stdio::Null;
  spec.out = base::Stdio::Inherit;
  spec.err = base::Stdio::Inherit;
  auto started = base::Process::spawn(spec);
  if (!started) return err(std::generic_category().message(started.error()));
  return std::move(*started);
}

std::optional<MonitorInfo> pick_monitor(std::vector<MonitorInfo> monitors) {
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorInfo& a, const MonitorInfo& b) { return a.primary && !b.primary; });
  for (const auto& m : monitors)
    if (!m.primary) return m;
  if (monitors.size() >= 2) return monitors[1];
  return std::nullopt;
}

std::vector<MonitorInfo> screen_monitors() {
  std::vector<MonitorInfo> out;
  if (!QGuiApplication::instance()) return out;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    MonitorInfo m;
    m.name = fmt::format("DISPLAY{}", out.size() + 1);
    m.left = g.x();
    m.top = g.y();
    m.width = std::max(g.width(), 0);
    m.height = std::max(g.height(), 0);
    m.primary = s == primary;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace veknative::windowed
