// Shared building blocks of the views: buttons, rules, menu rows, cards, formatters, the block
// key of rendered text and the monospace/proportional run splitter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/widgets/canvas.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {

toolkit::Element divider_h(const Palette& p);
toolkit::Element divider_v(Color c);
toolkit::Element icon_button(const Palette& p, toolkit::Element icon, toolkit::Msg msg);
toolkit::Element text_button(const Palette& p, std::string label, bool chosen, toolkit::Msg msg);
toolkit::Element text_button_wide(const Palette& p, std::string label, bool emphasis, toolkit::Msg msg);
toolkit::Element bordered_button(const Palette& p, std::string label, toolkit::Msg msg);
toolkit::Element menu_row(const Palette& p, IconKind kind, std::string label, Color icon_color, toolkit::Msg msg);
toolkit::Element closable_card(const Palette& p, std::string title, toolkit::Element body);
toolkit::BoxStyle notice_card_style(const toolkit::Theme& theme);

// The button styles behind the helpers, exposed for the views and tests.
toolkit::ButtonStyle icon_button_style(const Palette& p, toolkit::ButtonStatus s);
toolkit::ButtonStyle text_button_style(const Palette& p, bool chosen, toolkit::ButtonStatus s);
toolkit::ButtonStyle text_button_wide_style(const Palette& p, bool emphasis, toolkit::ButtonStatus s);
toolkit::ButtonStyle bordered_button_style(const Palette& p, toolkit::ButtonStatus s);

// "now", "5m", "3h", "2d" (or the Chinese units); `now_ms` defaults to the system clock.
std::string relative_time(double timestamp_ms, UiLanguage language);
std::string relative_time_at(double timestamp_ms, double now_ms, UiLanguage language);
// `relative_time`, or empty when the time is not known (0 or less: a session summary without an
// update time), instead of the age of the epoch.
std::string known_relative_time(double timestamp_ms, UiLanguage language);
std::string compact_count(double n);

struct PolylineTransform {
  double offset_x = 0, offset_y = 0, scale_x = 1, scale_y = 1;
};
toolkit::Path canvas_polyline(const PolylineTransform& t, const std::vector<std::pair<double, double>>& points);

// SipHash-1-3 with zero keys over the three texts, each followed by a 0xFF byte.
std::uint64_t text_cache_key(std::string_view a, std::string_view b, std::string_view c);
// SipHash-1-3 (zero keys) over raw bytes.
std::uint64_t siphash13(std::string_view bytes);
// The same over bytes written in parts, one after another, as if they were one text.
class SipHasher {
 public:
  void write(std::string_view bytes);
  std::uint64_t finish();

 private:
  static std::uint64_t rotl(std::uint64_t x, int b);
  void round();
  void block(std::uint64_t m);
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  std::uint64_t tail = 0;
  std::size_t ntail = 0, length = 0;
};
// The same over the parts written one after another, as if they were one text.
std::uint64_t siphash13_parts(std::initializer_list<std::string_view> parts);

// Maximal ASCII runs in monospace, other runs in "Inter", in the given colour.
std::vector<toolkit::Span> split_font_runs(std::string_view text, Color color);

// Cuts a text to at most `max_chars` characters, adding an ellipsis when cut.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace veknative::ui
