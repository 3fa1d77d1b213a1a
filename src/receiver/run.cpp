// The receiver's start: the session to show, the window's settings and the program loop.
#include <QGuiApplication>
#include <QScreen>

#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "cast/deck_build.hpp"
#include "receiver/receiver.hpp"
#include "receiver/state.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace veknative::receiver {
namespace {

std::optional<float> read_number(std::string_view s) {
  s = base::trim_unicode(s);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  // Positions beyond any desktop are refused rather than handed to the window system.
  if (std::abs(v) > 1e6) return std::nullopt;
  return static_cast<float>(v);
}

// The program object the toolkit runs: the state and the four functions over it.
struct ReceiverProgram {
  using Message = ReceiverMessage;
  ReceiverState state;
  tk::Task update(const Message& m) { return receiver_update(state, m); }
  tk::Element view() const { return receiver_view(state); }
  tk::Subscription subscription() const { return receiver_subscription(state); }
  tk::Theme theme() const { return tk::Theme::dark(); }
};

}  // namespace

std::optional<tk::Point> read_display_position(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = read_number(text.substr(0, comma));
  auto y = read_number(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return tk::Point{*x, *y};
}

StartSession resolve_start_session(const ReceiverOptions& o, std::string* error) {
  StartSession out;
  if (!o.images.empty()) {
    auto made = cast::deck_from_cli(o.cast_dir, o.images, o.title);
    if (!made) {
      if (error) *error = made.error().full_text();
      return out;
    }
    out.id = made->first;
    out.from_images = true;
  } else if (o.session) {
    out.id = *o.session;
  } else if (auto newest = cast::latest_deck_dir(o.cast_dir)) {
    out.id = *newest;
  }
  return out;
}

std::string run_receiver(const ReceiverOptions& o) {
  std::string error;
  StartSession start = resolve_start_session(o, &error);
  if (!error.empty()) return error;
  // A session id that names no folder inside the cast folder shows nothing rather than reading
  // outside it.
  if (!start.id.empty() && !cast::inside_deck(o.cast_dir, start.id)) start.id.clear();

  tk::Settings settings;
  settings.app_id = "VEKNative";
  settings.title = "VEK Cast";
  settings.size = {1024, 768};
  settings.decorations = false;
  settings.fullscreen = !o.windowed;
  settings.default_font = "Inter";
  settings.default_text_size = 16;
  settings.antialiasing = true;
  // Windowed, the window's corner goes where asked; fullscreen, the position picks the monitor.
  if (o.display_position) settings.position = read_display_position(*o.display_position);

  static int argc = 1;
  static char name[] = "veknative";
  char* argv[] = {name, nullptr};
  std::optional<QGuiApplication> owned;
  if (!QGuiApplication::instance()) owned.emplace(argc, argv);
  // A windowed receiver without a position that reads is centred on the main monitor.
  if (o.windowed && !settings.position) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      settings.position = tk::Point{static_cast<float>(area.x() + (area.width() - 1024) / 2),
                                    static_cast<float>(area.y() + (area.height() - 768) / 2)};
    }
  }
  ReceiverProgram program{receiver_new(o.cast_dir, start.id, o.display_id, o.windowed)};
  program.state.cli_deck = start.from_images;
  return tk::run(settings, tk::program_of(program));
}

}  // namespace veknative::receiver
