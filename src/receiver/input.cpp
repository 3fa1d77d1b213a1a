// Keys, the pointer, drawing and fullscreen: the receiver window has no buttons.
#include <algorithm>
#include <cmath>

#include "cast/annotation.hpp"
#include "receiver/state.hpp"

namespace veknative::receiver {
namespace {

std::pair<double, double> page_point(const SlideRect& r, tk::Point p) {
  if (r.size.width <= 0 || r.size.height <= 0) return {0.0, 0.0};
  return {(static_cast<double>(p.x) - r.offset.x) / r.size.width,
          (static_cast<double>(p.y) - r.offset.y) / r.size.height};
}

std::pair<double, double> clamped(std::pair<double, double> p) {
  return {std::clamp(p.first, 0.0, 1.0), std::clamp(p.second, 0.0, 1.0)};
}

void append_point(ReceiverState& s, tk::Point p) {
  auto rect = slide_rect(s);
  if (!rect || !s.current_stroke) return;
  auto& points = s.current_stroke->points;
  if (points.size() >= cast::kMaxStrokePoints) return;
  auto next = clamped(page_point(*rect, p));
  if (!points.empty() && std::abs(next.first - points.back().first) < 0.001 &&
      std::abs(next.second - points.back().second) < 0.001)
    return;
  points.push_back(next);
}

void finish_stroke(ReceiverState& s) {
  cast::Stroke stroke = std::move(*s.current_stroke);
  s.current_stroke.reset();
  if (stroke.points.size() < 2) return;
  if (auto valid = cast::validate_stroke(stroke); !valid) {
    s.notice = plain_line(valid.error());
    return;
  }
  auto stored = cast::add_stroke(s.annotations_path, std::move(stroke));
  if (!stored) {
    s.notice = plain_line(stored.error().full_text());
    return;
  }
  s.strokes.push_back(std::move(*stored));
}

tk::Task toggle_fullscreen(ReceiverState& s) {
  const bool old = s.fullscreen;
  s.fullscreen = !old;
  s.fullscreen_off = old;
  s.fullscreen_attempts = 0;
  if (!s.window) return {};
  return tk::window::set_mode(old ? tk::WindowMode::Windowed : tk::WindowMode::Fullscreen);
}

bool is_letter(const tk::ev::KeyPressed& k, char lower) {
  const std::string& c = k.key.character;
  return k.key.named == tk::NamedKey::None && c.size() == 1 && (c[0] == lower || c[0] == lower - 'a' + 'A');
}

tk::Task query_mode() {
  return tk::Task::window_mode([](tk::WindowMode m) { return tk::Msg(ReceiverMessage(msg::WindowMode{m})); });
}

bool wants_fullscreen(const ReceiverState& s) {
  return s.fullscreen && !s.fullscreen_off && s.fullscreen_attempts <= 7;
}

}  // namespace

const cast::Slide* sized_slide(const ReceiverState& s) {
  if (!s.deck) return nullptr;
  for (const auto& p : s.deck->pages)
    if (p.index == s.page) return p.width && p.height ? &p : nullptr;
  return nullptr;
}

std::optional<SlideRect> slide_rect(const ReceiverState& s) {
  const cast::Slide* slide = sized_slide(s);
  if (!slide) return std::nullopt;
  const float W = s.window_size.width, H = s.window_size.height;
  const float w = static_cast<float>(*slide->width), h = static_cast<float>(*slide->height);
  if (w != 0 && h != 0 && W > 0 && H > 0) {
    float sx = W / w, sy = H / h;
    float sc = std::isnan(sy) ? sx : std::min(sx, sy);
    return SlideRect{{(W - sc * w) / 2, (H - sc * h) / 2}, {sc * w, sc * h}};
  }
  return SlideRect{{0, 0}, {std::max(W, 0.0f), std::max(H, 0.0f)}};
}

void begin_stroke(ReceiverState& s, tk::Point p) {
  auto rect = slide_rect(s);
  if (!rect) return;
  cast::Stroke stroke = cast::new_local_stroke(s.session_id, s.page, cast::StrokeTool::Pen);
  stroke.points.push_back(clamped(page_point(*rect, p)));
  s.current_stroke = std::move(stroke);
}

void undo_last_stroke(ReceiverState& s) {
  if (s.strokes.empty()) return;
  auto removed = cast::remove_strokes(s.annotations_path, s.session_id, s.strokes.back().id);
  if (removed && *removed) s.strokes.pop_back();
}

tk::Task receiver_key(ReceiverState& s, const tk::Event& event) {
  const auto* press = std::get_if<tk::ev::KeyPressed>(&event);
  // On a screen of this computer Escape gives the screen back, whatever it shows.
  if (press && press->key.is(tk::NamedKey::Escape) && s.own_screen) return close_receiver(s);
  if (!s.live) return {};  // Escape redraws (any handled message does)
  if (s.incoming) {
    s.incoming.reset();
    return {};
  }
  if (!press) return tk::Task::unchanged();
  const auto& key = press->key;
  // A presenter remote sends PageDown and PageUp for its two buttons.
  if (key.is(tk::NamedKey::Space) || key.is(tk::NamedKey::ArrowRight) || key.is(tk::NamedKey::PageDown) ||
      (key.named == tk::NamedKey::None && key.character == " ")) {
    turn_page(s, +1);
  } else if (key.is(tk::NamedKey::ArrowLeft) || key.is(tk::NamedKey::PageUp)) {
    turn_page(s, -1);
  } else if (key.is(tk::NamedKey::Escape)) {
    return {};
  } else if (is_letter(*press, 'z')) {
    if (press->modifiers & tk::kCtrl) undo_last_stroke(s);
  } else if (is_letter(*press, 'b')) {
    s.blackout = !s.blackout;
    write_receiver_state(s);
  } else if (is_letter(*press, 'd')) {
    s.drawing = !s.drawing;
    s.current_stroke.reset();
  } else if (is_letter(*press, 'f')) {
    return toggle_fullscreen(s);
  } else {
    return tk::Task::unchanged();
  }
  return {};
}

tk::Task receiver_input(ReceiverState& s, const tk::Event& event) {
  if (const auto* moved = std::get_if<tk::ev::CursorMoved>(&event)) {
    s.cursor = moved->position;
    if (!s.current_stroke) return tk::Task::unchanged();
    append_point(s, moved->position);
  } else if (const auto* pressed = std::get_if<tk::ev::ButtonPressed>(&event)) {
    if (pressed->button != tk::MouseButton::Left) return tk::Task::unchanged();
    if (s.incoming) {
      s.incoming.reset();
    } else if (s.drawing && s.cursor) {
      begin_stroke(s, *s.cursor);
    }
  } else if (const auto* released = std::get_if<tk::ev::ButtonReleased>(&event)) {
    if (released->button != tk::MouseButton::Left || !s.current_stroke) return tk::Task::unchanged();
    finish_stroke(s);
  } else if (const auto* resized = std::get_if<tk::ev::WindowResized>(&event)) {
    s.window_size = resized->size;
  } else {
    return tk::Task::unchanged();
  }
  return {};
}

tk::Task receiver_window_event(ReceiverState& s, int window, const tk::Event& event) {
  s.window = window;
  if (const auto* opened = std::get_if<tk::ev::WindowOpened>(&event)) s.window_size = opened->size;
  if (const auto* resized = std::get_if<tk::ev::WindowResized>(&event)) s.window_size = resized->size;
  if (s.fullscreen && !s.fullscreen_off && s.fullscreen_attempts == 0) return query_mode();
  return {};
}

tk::Task receiver_fullscreen_retry(ReceiverState& s) {
  if (s.window && wants_fullscreen(s)) return tk::Task::unchanged(query_mode());
  return tk::Task::unchanged();
}

tk::Task receiver_window_mode(ReceiverState& s, tk::WindowMode mode) {
  if (mode == tk::WindowMode::Fullscreen) {
    s.fullscreen_attempts = 8;
    return {};
  }
  if (wants_fullscreen(s) && s.window) {
    s.fullscreen_attempts += 1;
    return tk::window::set_mode(tk::WindowMode::Fullscreen);
  }
  return tk::Task::unchanged();
}

}  // namespace veknative::receiver
