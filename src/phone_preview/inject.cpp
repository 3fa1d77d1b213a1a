// Replaying the phone's events through the input primitives.
#include "phone_preview/inject.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"

namespace veknative::phone_preview {

namespace {

int saturate(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (r <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

// Decodes UTF-8 (the text was validated on reading).
template <class F>
void each_char(std::string_view s, F f) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(cp);
    i += static_cast<std::size_t>(len);
  }
}

}  // namespace

std::optional<std::uint32_t> key_keysym(std::string_view name) {
  struct Row {
    std::string_view name;
    std::uint32_t keysym;
  };
  static constexpr Row kKeys[] = {
      {"backspace", 0xff08},  {"tab", 0xff09},       {"enter", 0xff0d},     {"return", 0xff0d},  {"esc", 0xff1b},
      {"escape", 0xff1b},     {"pageup", 0xff55},    {"pagedown", 0xff56},  {"end", 0xff57},     {"home", 0xff50},
      {"left", 0xff51},       {"arrowleft", 0xff51}, {"up", 0xff52},        {"arrowup", 0xff52}, {"right", 0xff53},
      {"arrowright", 0xff53}, {"down", 0xff54},      {"arrowdown", 0xff54}, {"delete", 0xffff},
  };
  const std::string lowered = base::ascii_lower(name);
  for (const auto& r : kKeys)
    if (r.name == lowered) return r.keysym;
  return std::nullopt;
}

std::optional<std::uint32_t> modifier_keysym(std::string_view word) {
  if (word == "ctrl" || word == "control") return 0xffe3;                                      // Control_L
  if (word == "shift") return 0xffe1;                                                          // Shift_L
  if (word == "alt" || word == "option") return 0xffe9;                                        // Alt_L
  if (word == "meta" || word == "cmd" || word == "command" || word == "super") return 0xffeb;  // Super_L
  return std::nullopt;
}

std::uint32_t char_keysym(char32_t c) {
  if (c == '\n' || c == '\r') return 0xff0d;
  if (c == '\t') return 0xff09;
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;  // Latin-1 keysyms are the code points
  return 0x01000000 | static_cast<std::uint32_t>(c);
}

std::pair<int, int> map_position(const ScreenRect& rect, double u, double v) {
  const float w = std::isnan(rect.width) ? 1.0f : std::max(rect.width, 1.0f);
  const float h = std::isnan(rect.height) ? 1.0f : std::max(rect.height, 1.0f);
  const double cu = std::clamp(u, 0.0, 1.0), cv = std::clamp(v, 0.0, 1.0);
  return {saturate(static_cast<double>(rect.x) + w * cu), saturate(static_cast<double>(rect.y) + h * cv)};
}

Status inject_input(InputSink& sink, const ScreenRect& rect, const InputEvent& event) {
  if (const auto* p = std::get_if<PointerEvent>(&event)) {
    static constexpr std::string_view kActions[] = {"down", "up", "move", "right", "double"};
    if (std::find(std::begin(kActions), std::end(kActions), p->action) == std::end(kActions))
      return err(fmt::format("unknown pointer action {}", p->action));
    const auto [x, y] = map_position(rect, p->u, p->v);
    if (auto s = sink.move_pointer(x, y); !s) return s;
    if (p->action == "down") return sink.button(1, true);
    if (p->action == "up") return sink.button(1, false);
    if (p->action == "right") {
      if (auto s = sink.button(3, true); !s) return s;
      return sink.button(3, false);
    }
    if (p->action == "double")
      for (int i = 0; i < 2; ++i) {
        if (auto s = sink.button(1, true); !s) return s;
        if (auto s = sink.button(1, false); !s) return s;
      }
    return {};
  }
  if (const auto* s = std::get_if<ScrollEvent>(&event)) {
    const auto [x, y] = map_position(rect, s->u, s->v);
    if (auto m = sink.move_pointer(x, y); !m) return m;
    const int r = saturate(s->dy);
    // A positive amount turns the wheel away from the user (button 4), as a positive wheel delta
    // does elsewhere; twenty notches at most, and no horizontal wheel.
    const int notches = std::min<long long>(std::llabs(static_cast<long long>(r)), 20);
    const int b = r > 0 ? 4 : 5;
    for (int i = 0; i < notches; ++i) {
      if (auto d = sink.button(b, true); !d) return d;
      if (auto u = sink.button(b, false); !u) return u;
    }
    return {};
  }
  if (const auto* k = std::get_if<KeyEvent>(&event)) {
    const auto keysym = key_keysym(k->key);
    if (!keysym) return err(fmt::format("unsupported key {}", k->key));
    if (desktop_chord(*k)) {
      std::string chord;
      for (const auto& m : k->mods) chord += m + "+";
      return err(fmt::format("the key chord {}{} belongs to the desktop and is not sent", chord, k->key));
    }
    std::vector<std::uint32_t> held;
    for (const auto& word : k->mods)
      if (auto m = modifier_keysym(word)) held.push_back(*m);
    Status result;
    std::size_t pressed = 0;
    for (; pressed < held.size() && result; ++pressed) result = sink.key(held[pressed], true);
    if (result) result = sink.key(*keysym, true);
    if (result) result = sink.key(*keysym, false);
    // Whatever failed, the modifiers already down are let go again, in reverse order.
    while (pressed > 0) (void)sink.key(held[--pressed], false);
    return result;
  }
  const auto& t = std::get<TextEvent>(event);
  Status result;
  each_char(t.text, [&](char32_t c) {
    if (result) result = sink.type_keysym(char_keysym(c));
  });
  return result;
}

bool desktop_chord(const KeyEvent& k) {
  bool ctrl = false, alt = false, super = false;
  for (const auto& word : k.mods) {
    const auto m = modifier_keysym(word);
    ctrl = ctrl || m == 0xffe3u;
    alt = alt || m == 0xffe9u;
    super = super || m == 0xffebu;
  }
  const auto key = key_keysym(k.key);
  const bool tab = key == 0xff09u, esc = key == 0xff1bu;
  return super || (ctrl && alt) || (alt && (tab || esc)) || (ctrl && esc);
}

Status check_window_target(InputSink& sink, const platform::ScreenWindow& w) {
  auto now = sink.locate(w);
  if (!now) return err(fmt::format("cannot tell where window {} is: {}", w.id, now.error()));
  if (!*now) return err(fmt::format("window {} is gone", w.id));
  const auto& at = **now;
  if (at.left != w.left || at.top != w.top || at.width != w.width || at.height != w.height)
    return err(fmt::format("window {} moved since its last frame", w.id));
  (void)sink.raise(w);
  // A window manager hands the focus over on its own time: a few short waits.
  for (int attempt = 0;; ++attempt) {
    auto focused = sink.has_focus(w);
    if (!focused) return err(fmt::format("cannot tell where window {} is: {}", w.id, focused.error()));
    if (*focused) return {};
    if (attempt == 4) return err(fmt::format("window {} does not have the keyboard focus", w.id));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status focus_target_window(InputSink& sink, const platform::ScreenWindow& w, double inset_top,
                           const InputEvent& event) {
  if (auto valid = validate_input_event(event); !valid) return valid;
  (void)sink.raise(w);  // a window manager may refuse; the input goes anyway
  const double band = std::max(inset_top, 0.0);
  const ScreenRect rect{static_cast<float>(w.left + static_cast<double>(w.client_inset_x)),
                        static_cast<float>(w.top + static_cast<double>(w.client_inset_y) + band),
                        static_cast<float>(w.width - static_cast<double>(w.client_inset_x)),
                        static_cast<float>(std::max(w.height - static_cast<double>(w.client_inset_y) - band, 1.0))};
  return inject_input(sink, rect, event);
}

Status inject_window_events(InputSink& sink, const platform::ScreenWindow& window, double inset_top,
                            const std::vector<InputEvent>& events) {
  if (events.empty()) return {};
  if (auto checked = check_window_target(sink, window); !checked) return checked;
  for (const auto& event : events)
    if (auto s = focus_target_window(sink, window, inset_top, event); !s) return s;
  return {};
}

Status apply_app_input(InputSink& sink, const PreviewState& state, const std::vector<InputEvent>& events) {
  const InputRect rect = VEK_TRY(app_input_rect(state));
  const ScreenRect screen{rect.x, rect.y, rect.width, rect.height};
  for (const auto& event : events) {
    if (auto valid = validate_input_event(event); !valid) return valid;
    if (auto s = inject_input(sink, screen, event); !s) return s;
  }
  return {};
}

Result<platform::ScreenWindow> find_window(const std::vector<platform::ScreenWindow>& windows, std::string_view text) {
  const std::string needle = base::ascii_lower(text);
  const std::string_view exact = base::trim_unicode(text);
  // A window named exactly as asked goes first (its program's name counts double), then the largest.
  auto score = [&](const platform::ScreenWindow& w) {
    return (base::ascii_iequals(w.app_name, exact) ? 4 : 0) + (base::ascii_iequals(w.title, exact) ? 2 : 0);
  };
  std::vector<const platform::ScreenWindow*> candidates;
  for (const auto& w : windows) {
    if (w.width < 120 || w.height < 120) continue;
    if (base::ascii_lower(w.app_name).find(needle) != std::string::npos ||
        base::ascii_lower(w.title).find(needle) != std::string::npos)
      candidates.push_back(&w);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const auto* a, const auto* b) {
    const int sa = score(*a), sb = score(*b);
    if (sa != sb) return sa > sb;
    return a->width * a->height > b->width * b->height;
  });
  if (!candidates.empty()) return *candidates.front();
  return err(fmt::format("no window matches {} ({} on-screen windows)", text, windows.size()));
}

}  // namespace veknative::phone_preview
