// The context meter of the open session, the usage strip under the session and the content of the
// context usage popover.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/view_queries.hpp"
#include "app/sessions/state.hpp"
#include "model/session_model.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/views.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_lookup.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

// A member that holds a JSON number; anything else (or a parent that is no object) is absent.
std::optional<double> number_at(const nlohmann::json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  auto it = object->find(key);
  if (it == object->end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The turn and step ends among the open session's events, kept across frames in the record's
// view cache: events never change once sent, so while the events start where they did (and are no
// fewer), only those added since the last count are read, not the whole session every frame.
struct SessionEndCounts {
  const void* transcript = nullptr;
  std::string session;
  double first_seq = 0, first_time = 0;
  std::size_t events = 0;
  std::uint64_t turns = 0, steps = 0;
};

// The turn and step ends among the session's events, brought up to them from the last count.
const SessionEndCounts& end_counts(const SessionsSlice& slice, const model::SessionTranscript& s) {
  SessionEndCounts& kept = slice.view_cache.get<SessionEndCounts>();
  const auto& events = s.events;
  const bool extends = kept.transcript == &s && kept.session == s.session_id && !events.empty() &&
                       kept.events <= events.size() && events.front().seq == kept.first_seq &&
                       events.front().time == kept.first_time;
  if (!extends)
    kept = SessionEndCounts{&s, s.session_id, events.empty() ? 0 : events.front().seq,
                            events.empty() ? 0 : events.front().time};
  for (std::size_t i = kept.events; i < events.size(); ++i) {
    if (events[i].kind == "turn/end") ++kept.turns;
    if (events[i].kind == "step/end") ++kept.steps;
  }
  kept.events = events.size();
  return kept;
}

}  // namespace

std::string decode_speed_text(double rate) {
  if (rate >= 10) return fmt::format("{:.0f}", rate);
  return fmt::format("{:.1f}", rate);
}

ContextMeter context_meter(const SessionsView& app) {
  ContextMeter m;
  const auto& open = app.session_model.open_session;
  // The new-session draft has had no turn: the session still open under it is not counted.
  if (!open || app.sessions.new_session) return m;
  const nlohmann::json *S = nullptr, *U = nullptr, *C = nullptr, *B = nullptr;
  if (auto it = app.session_model.projections.find(open->session_id); it != app.session_model.projections.end()) {
    auto get = [&](const char* name) -> const nlohmann::json* {
      auto p = it->second.find(name);
      return p == it->second.end() ? nullptr : &p->second;
    };
    S = get("sessionStats");
    U = get("tokenUsage");
    C = get("contextPressure");
    B = get("contextBreakdown");
  }

  const SessionEndCounts& ends = end_counts(app.sessions, *open);
  if (auto t = number_at(S, "turns"))
    m.turns = vek::wire::saturating_u32(*t);
  else
    m.turns = static_cast<std::uint32_t>(std::min<std::uint64_t>(ends.turns, 4294967295u));
  if (auto s = number_at(S, "steps"))
    m.steps = vek::wire::saturating_u64(*s);
  else
    m.steps = ends.steps;

  const double I = open->input_tokens, O = open->output_tokens, R = open->cache_read_tokens,
               W = open->cache_write_tokens;
  const double own_total = I + O + R + W;
  if (U != nullptr) {
    const double uncached = number_at(U, "uncachedInputTokens").value_or(0),
                 read = number_at(U, "cacheReadTokens").value_or(0),
                 write = number_at(U, "cacheWriteTokens").value_or(0),
                 output = number_at(U, "outputTokens").value_or(0);
    const double sum = uncached + read + write + output;
    m.total_tokens = sum > 0 ? sum : own_total;
  } else {
    m.total_tokens = own_total;
  }

  const auto u_read = number_at(U, "cacheReadTokens");
  if (u_read && *u_read > 0) {
    const double denominator =
        number_at(U, "uncachedInputTokens").value_or(0) + *u_read + number_at(U, "cacheWriteTokens").value_or(0);
    m.cache_hit_percent = denominator > 0 ? *u_read / denominator * 100 : 0;
  } else {
    const double denominator = I + R + W;
    m.cache_hit_percent = denominator > 0 ? R / denominator * 100 : 0;
  }

  if (auto w = number_at(C, "contextWindow"); w && *w > 0) m.context_window = *w;
  if (auto p = number_at(C, "projectedTokens"))
    m.pressure_tokens = *p;
  else if (auto q = number_at(C, "pressureTokens"))
    m.pressure_tokens = *q;
  else if (open->context_tokens > 0)
    m.pressure_tokens = open->context_tokens;

  if (m.pressure_tokens) {
    const double d = m.context_window.value_or(1'000'000.0);
    const double percent = std::clamp(*m.pressure_tokens / d * 100, 0.0, 100.0);
    m.context_percent = static_cast<float>(std::round(percent));
  }

  auto sys = number_at(B, "systemTokens"), tools = number_at(B, "toolsTokens"), msgs = number_at(B, "messageTokens");
  if (sys && tools && msgs) m.breakdown = ContextBreakdown{*sys, *tools, *msgs};

  std::optional<double> speed;
  speed = live_decode_speed(app.root, open->session_id);
  if (!speed) {
    auto tokens = number_at(S, "decodeTokens");
    auto ms = number_at(S, "decodeMs");
    if (tokens && ms && *ms > 0) speed = *tokens / (*ms / 1000);
  }
  if (speed) m.decode_speed_text = decode_speed_text(*speed);
  return m;
}

// ---- usage strip ----

tk::Element view_usage_divider(const ui::Palette& p, bool) {
  tk::BoxStyle style;
  style.background = p.border;
  return tk::container(tk::space(Length::fixed(1), Length::fixed(11))).style(style);
}

tk::Element view_usage_row(const ui::Palette& p, ui::IconKind kind, std::string label,
                           std::optional<std::string> value) {
  tk::Flex group = tk::row().spacing(5).align_items(tk::Align::Start);
  group.push(tk::container(ui::icon(kind, 12, p.faint)).padding(tk::Padding(1.5f, 0, 0, 0)));
  if (value) group.push(label_text(std::move(*value), 11.5f, p.text));
  group.push(label_text(std::move(label), 11.5f, p.muted));
  return group;
}

std::string cache_hit_text(ui::UiLanguage language, double percent) {
  return fmt::format("{} {:>4.1f}%", tx(language, text_key::CacheHit), percent);
}

tk::Element view_usage_strip(const SessionsView& app) {
  const bool light = app.appearance == 1;
  const ui::UiLanguage language = app.ui_language;
  const auto& p = ui::palette_for(light);
  const ContextMeter m = context_meter(app);

  const tk::Color hit_colour = overlay_is<overlay::UsagePopover>(app.overlay) ? p.accent : p.muted;
  const tk::Color hover = p.hover;
  tk::Element hit = tk::button(label_text(cache_hit_text(language, m.cache_hit_percent), 11.5f, hit_colour))
                        .padding(tk::Padding(2, 4))
                        .style([hover, hit_colour](const tk::Theme&, tk::ButtonStatus s) {
                          tk::ButtonStyle st;
                          if (s == tk::ButtonStatus::Hovered) st.background = hover;
                          st.text_color = hit_colour;
                          st.border = tk::Border::rounded(6);
                          return st;
                        })
                        .on_press(tk::Msg(msg::UsagePopoverToggle()));

  tk::Element strip_row =
      tk::row({
                  view_usage_row(p, ui::IconKind::Refresh,
                                 tx(language, m.turns == 1 ? text_key::TurnSessions : text_key::Turns),
                                 std::to_string(m.turns)),
                  view_usage_row(p, ui::IconKind::ChevronRight,
                                 tx(language, m.steps == 1 ? text_key::StepCount : text_key::Steps),
                                 std::to_string(m.steps)),
                  view_usage_divider(p, light),
                  view_usage_row(p, ui::IconKind::Bolt, tx(language, text_key::TokS), m.decode_speed_text),
                  view_usage_divider(p, light),
                  view_usage_row(p, ui::IconKind::Checklist, "tok", ui::compact_count(m.total_tokens)),
                  hit,
              })
          .spacing(14)
          .align_items(tk::Align::Centre);
  tk::BoxStyle style;
  style.background = light ? tk::Color::rgb8(0xF1, 0xF2, 0xF4) : tk::Color::rgb8(0x2C, 0x2C, 0x2C);
  return tk::container(strip_row)
      .width(Length::fill())
      .height(Length::fixed(28))
      .padding(tk::Padding(0, 20))
      .align_x(tk::Align::Start)
      .align_y(tk::Align::Centre)
      .style(style);
}

// ---- context usage popover ----

std::string format_token_count(double x) {
  auto write = [](double y, const char* suffix) {
    if (y == std::floor(y)) return fmt::format("{:.0f}{}", y, suffix);
    return fmt::format("{:.1f}{}", y, suffix);
  };
  if (x < 1000) return fmt::format("{:.0f}", std::round(x));
  const double unit = x < 1'000'000 ? 1000.0 : 1'000'000.0;
  const char* suffix = x < 1'000'000 ? "K" : "M";
  const double y = x / unit;
  // Rounding works on the count itself so that 99,950 reads 100K and not 99.9K.
  const double rounded = y >= 100 ? std::round(y) : std::round(x / (unit / 10)) / 10;
  return write(rounded, suffix);
}

float context_usage_panel_height(const ContextMeter& meter) { return meter.breakdown ? 128.0f : 70.0f; }

std::vector<std::pair<float, int>> context_bar_segments(const ContextMeter& meter) {
  const float f = std::clamp(meter.context_percent / 100.0f, 0.0f, 1.0f) * 240.0f;
  std::vector<std::pair<float, int>> out;
  if (meter.breakdown) {
    const double values[3] = {meter.breakdown->system_tokens, meter.breakdown->tools_tokens,
                              meter.breakdown->message_tokens};
    const double sum = values[0] + values[1] + values[2];
    if (sum > 0) {
      for (int i = 0; i < 3; ++i) {
        if (values[i] > 0) out.emplace_back(std::max(2.0f, static_cast<float>(values[i] / sum * f)), i);
      }
    }
  }
  if (out.empty()) out.emplace_back(f, 0);
  return out;
}

tk::Element view_context_usage(ui::UiLanguage language, const ui::Palette& p, const ContextMeter& meter) {
  tk::Flex header = tk::row().spacing(6).align_items(tk::Align::Centre).width(Length::fill());
  header.push(label_text(tx(language, text_key::ContextUsed), 12, p.faint));
  header.push(label_text(fmt::format("{:.0f}%", meter.context_percent), 12, p.text));
  if (meter.pressure_tokens && meter.context_window) {
    header.push(tk::horizontal_space());
    header.push(label_text(
        fmt::format("~{} / {}", format_token_count(*meter.pressure_tokens), format_token_count(*meter.context_window)),
        12, p.text));
  }

  const tk::Color colours[3] = {p.faint, p.violet, p.blue};
  tk::Flex fill = tk::row().spacing(1);
  for (const auto& [length, colour] : context_bar_segments(meter)) {
    tk::BoxStyle seg;
    seg.background = colours[colour];
    seg.border = tk::Border::rounded(1);
    fill.push(tk::container(tk::space(Length::fixed(length), Length::fixed(5))).style(seg));
  }
  tk::BoxStyle track;
  track.background = p.sunken;
  track.border = tk::Border::rounded(3);
  tk::Element bar =
      tk::container(fill).width(Length::fill()).height(Length::fixed(5)).align_x(tk::Align::Start).clip().style(track);

  tk::Flex content = tk::column({header, bar}).spacing(14).padding(12).width(Length::fill());
  if (meter.breakdown) {
    const std::pair<UiTextKey, double> rows[3] = {{text_key::SystemPrompt, meter.breakdown->system_tokens},
                                                  {text_key::ToolDefinitions, meter.breakdown->tools_tokens},
                                                  {text_key::Messages, meter.breakdown->message_tokens}};
    tk::Flex legend = tk::column().spacing(6).width(Length::fill());
    for (int i = 0; i < 3; ++i) {
      tk::BoxStyle swatch;
      swatch.background = colours[i];
      swatch.border = tk::Border::rounded(2);
      legend.push(tk::row({tk::container(tk::space(Length::fixed(8), Length::fixed(8))).style(swatch),
                           label_text(tx(language, rows[i].first), 11.5f, p.muted), tk::horizontal_space(),
                           label_text("~" + format_token_count(rows[i].second), 11.5f, p.text)})
                      .spacing(6)
                      .align_items(tk::Align::Centre)
                      .width(Length::fill()));
    }
    content.push(legend);
  }
  return content;
}

}  // namespace veknative::app
