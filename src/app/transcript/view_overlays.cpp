// The layers over the transcript (bottom bar with the run status, turn scrubber, jump-to-latest
// button), the shimmer label, the turn starts and the turn preview card, the agent turn header and
// the Trajectory tab's turn timing table.
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <fmt/format.h>

#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "base/utf8.hpp"
#include "model/tool_text.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/texts.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace transcript {
namespace {

using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string_view overlay_text(ui::UiLanguage language, UiTextKey key) { return ui::ui_text(language, key); }

tk::Element overlay_label(std::string text, float size, std::optional<tk::Color> color = std::nullopt,
                          std::optional<tk::Font> font = std::nullopt) {
  auto t = tk::text(std::move(text)).size(size).line_height(1.3f);
  if (color) t.color(*color);
  if (font) t.font(*font);
  return t;
}

QColor qcolor(tk::Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// The run-status glyph: kind 1 a turning arc around a dot; kind 2 (an approval waits) a pulsing ring.
tk::Element status_glyph(const ui::Palette& p, float phase, int kind) {
  const tk::Color accent = p.accent, soft = p.accent_light, teal = p.teal, inset = p.sunken;
  return tk::canvas([=](QPainter& painter, const tk::Rect& b) {
           painter.setRenderHint(QPainter::Antialiasing);
           const QPointF c(b.width / 2, b.height / 2);
           const double r = std::min(b.width, b.height) / 2 - 1.5;
           painter.setPen(QPen(qcolor(inset), 2));
           painter.drawEllipse(c, r, r);
           if (kind == 2) {
             double pulse = 0.5 + 0.5 * std::sin(phase * 2 * M_PI);
             painter.setPen(QPen(qcolor(accent), 2));
             painter.drawEllipse(c, r, r);
             painter.setPen(Qt::NoPen);
             painter.setBrush(qcolor(soft));
             painter.drawEllipse(c, 2 + 1.5 * pulse, 2 + 1.5 * pulse);
             return;
           }
           QPen arc(qcolor(accent), 2);
           arc.setCapStyle(Qt::RoundCap);
           painter.setPen(arc);
           QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
           painter.drawArc(box, int(-phase * 360 * 16), 110 * 16);
           painter.setPen(Qt::NoPen);
           painter.setBrush(qcolor(teal));
           painter.drawEllipse(c, 2, 2);
         })
      .width(Length::fixed(16))
      .height(Length::fixed(16));
}

// How often the glyph's look changes: the arc's ends run once round its circle each cycle; the
// pulsing dot's radius swings by 1.5 pixels, fastest at 1.5 π pixels a cycle.
tk::AnimationLooks status_glyph_looks(int kind) {
  return [kind](tk::Size box, float scale) {
    const float radius = std::min(box.width, box.height) / 2 - 1.5f;
    return tk::looks_for_motion((kind == 2 ? 1.5f * static_cast<float>(M_PI) : 2 * static_cast<float>(M_PI) * radius) *
                                scale);
  };
}

}  // namespace

// ---- shimmer ----

tk::Color shimmer_color(float phase, std::size_t index, std::size_t count, tk::Color base, tk::Color hl) {
  const float n = static_cast<float>(count);
  const float c = phase * 1.52f - 0.26f;
  const float p = (static_cast<float>(index) + 0.5f) / n;
  const float v = std::abs(p - c) / 0.26f;
  float s = 0;
  if (v < 1) {
    const float t = 1 - v;
    s = t * t * (3 - 2 * t);
  }
  s = std::clamp(s, 0.f, 1.f);
  return {base.r + s * (hl.r - base.r), base.g + s * (hl.g - base.g), base.b + s * (hl.b - base.b),
          base.a + s * (hl.a - base.a)};
}

// The text with a highlight sweeping across it; only its own rectangle is drawn again as it sweeps.
tk::Element shimmer_text(std::string_view text, float size, tk::Color base, tk::Color highlight) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    base::utf8_next(text, i);
    chars.emplace_back(text.substr(at, i - at));
  }
  return tk::animation(
      [chars = std::move(chars), size, base, highlight](float phase) {
        tk::Flex row = tk::row().spacing(0).align_items(Align::Centre);
        for (std::size_t i = 0; i < chars.size(); ++i)
          row.push(tk::text(chars[i])
                       .size(size)
                       .line_height(1.3f)
                       .wrapping(tk::Wrapping::None)
                       .color(shimmer_color(phase, i, chars.size(), base, highlight)));
        return tk::Element(row);
      },
      ui::shimmer_looks);
}

// ---- overlays ----

tk::Element bottom_bar(const TranscriptView& app) {
  const ui::Palette& p = ui::palette_for(app.appearance);
  const bool light = app.appearance == 1;
  tk::Flex status = tk::row().height(Length::fixed(22)).spacing(8).align_items(Align::Centre);
  if (app.session_model.selected_session_id && session_busy(app)) {
    const int kind = app.session_model.approvals.empty() ? 1 : 2;
    status.push(
        tk::animation([p, kind](float phase) { return status_glyph(p, phase, kind); }, status_glyph_looks(kind)));
    status.push(tk::container(shimmer_text(overlay_text(app.ui_language, text_key::AgentRunning), 10.5f,
                                           light ? p.muted : p.faint, light ? p.text : tk::Color::white()))
                    .id("run-status-label"));
  }
  tk::Flex col = tk::column().width(Length::fill()).padding(tk::Padding(0, 24, 0, 24)).spacing(8);
  if (const auto& sel = app.session_model.selected_session_id) {
    auto queued = model::read_next_turn_inbox(app.session_model, *sel);
    if (!queued.empty() && app.queue_strip) col.push(app.queue_strip(queued));
  }
  col.push(status);
  tk::Element fixed = tk::container(col).width(Length::fixed(884));
  return tk::container(fixed)
      .width(Length::fill())
      .height(Length::fill())
      .padding(tk::Padding(0, 0, 10, 0))
      .align_x(Align::Centre)
      .align_y(Align::End);
}

namespace {

tk::Element scrubber_marks(const ui::Palette& p, const std::vector<TurnStart>& starts, std::size_t current,
                           std::optional<std::uint64_t> hovered) {
  tk::Flex marks = tk::column().spacing(0).align_items(Align::Centre);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const bool cur = i == current;
    tk::Element bar = tk::container(tk::space(Length::fixed(cur ? 14.f : 10.f), Length::fixed(3)))
                          .style(solid_box(cur ? p.muted : p.faint.with_alpha(0.38f), 1.5f));
    tk::Container cell = tk::container(bar).center().width(Length::fixed(22)).height(Length::fixed(10));
    if (hovered && *hovered == starts[i].turn) cell.style(solid_box(p.sunken, 6));
    marks.push(tk::mouse_area(cell)
                   .on_press(to_msg(msg::TranscriptScrollTo(starts[i].row + 1)))
                   .on_enter(to_msg(msg::TranscriptContextSet({1, starts[i].turn})))
                   .on_exit(to_msg(msg::TranscriptContextSet({0, 0}))));
  }
  tk::Element box = tk::container(marks).padding(tk::Padding(6, 14, 6, 4));
  tk::Element inner = tk::row({box}).spacing(8);
  return tk::Element(
      tk::row({tk::horizontal_space(), inner}).width(Length::fill()).height(Length::fill()).align_items(Align::Centre));
}

}  // namespace

std::optional<tk::Element> turn_scrubber(const TranscriptView& app) {
  if (app.trajectory_view || !app.session_model.selected_session_id || transcript_items(app).empty())
    return std::nullopt;
  const auto& all = kept_turn_starts(app);
  // One turn has nowhere to jump to: its lone mark would stand beside the scroll bar as a dash.
  if (all.size() < 2) return std::nullopt;
  const ui::Palette& p = ui::palette_for(app.appearance);
  std::vector<TurnStart> starts;
  const std::size_t step = all.size() > 48 ? (all.size() + 47) / 48 : 1;
  for (std::size_t i = 0; i < all.size(); i += step) starts.push_back(all[i]);
  std::size_t current = starts.size() - 1;
  if (auto a = anchor_row(app)) {
    current = 0;
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (starts[i].row <= *a) current = i;
  }
  const auto hovered = hovered_turn(app);
  // The marks are built again only when what they show or send changes (not on every build of a
  // long session's view: each is a few widgets).
  std::uint64_t key = ui::siphash13(std::string_view(reinterpret_cast<const char*>(&p), sizeof p));
  key = row_key_mix(key, current);
  key = row_key_mix(key, hovered ? *hovered + 1 : 0);
  for (const TurnStart& s : starts) key = row_key_mix(row_key_mix(key, s.turn), s.row);
  return tk::Element(tk::lazy(key, [pal = p, starts = std::move(starts), current, hovered] {
    return scrubber_marks(pal, starts, current, hovered);
  }));
}

std::optional<tk::Element> jump_button(const TranscriptView& app) {
  if (app.trajectory_view || app.transcript.transcript_follow || !app.session_model.selected_session_id ||
      transcript_items(app).empty())
    return std::nullopt;
  if (app.transcript.transcript_offset <= TranscriptSlice::kJumpHiddenWithin && !anchor_row(app)) return std::nullopt;
  const ui::Palette& p = ui::palette_for(app.appearance);
  ui::Palette pal = p;
  tk::Element b = tk::button(tk::container(ui::icon(ui::IconKind::ChevronDown, 18, p.accent))
                                 .center()
                                 .width(Length::fill())
                                 .height(Length::fill()))
                      .width(Length::fixed(36))
                      .height(Length::fixed(36))
                      .padding(0)
                      .on_press(to_msg(msg::TranscriptJumpToEnd()))
                      .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                        tk::ButtonStyle st;
                        st.background = s == tk::ButtonStatus::Hovered ? pal.sunken : pal.hover;
                        st.border = tk::Border::rounded(18).with(pal.border, 1);
                        st.text_color = pal.accent;
                        st.shadow = ui::drop_shadow(ui::kRaisedShadow);
                        return st;
                      });
  return tk::Element(tk::container(b)
                         .width(Length::fill())
                         .height(Length::fill())
                         .padding(tk::Padding(0, 0, bottom_bar_height(app) + 14, 0))
                         .align_x(Align::Centre)
                         .align_y(Align::End));
}

// ---- turn starts and preview ----

namespace {

// Reads the turn starts among the session's events from `from` on into `out`.
TurnsRead read_turn_starts(const model::SessionTranscript& session, std::size_t from, std::vector<TurnStart>& out) {
  const auto& items = session.items;
  std::optional<TurnsRead> unsettled;
  for (std::size_t i = from; i < session.events.size(); ++i) {
    const auto& e = session.events[i];
    if (e.kind != "turn/start") continue;
    std::uint64_t turn = out.size() + 1;
    if (const vek::wire::FlatValue* at = e.data->find("turn"); at && at->is_number())
      turn = vek::wire::saturating_u64(at->as_number());
    std::size_t row = 0;
    bool waits = true;
    if (!items.empty()) {
      const std::uint64_t seq = vek::wire::saturating_u64(e.seq);
      auto it = std::lower_bound(items.begin(), items.end(), seq,
                                 [](const Entry& x, std::uint64_t s) { return x.seq() < s; });
      waits = it == items.end();
      row = waits ? items.size() - 1 : static_cast<std::size_t>(it - items.begin());
    }
    if (waits && !unsettled) unsettled = TurnsRead{i, out.size()};
    if (!out.empty() && out.back().row == row) continue;
    out.push_back({turn, row});
  }
  return unsettled.value_or(TurnsRead{session.events.size(), out.size()});
}

}  // namespace

std::vector<TurnStart> turn_starts(const model::SessionTranscript* session) {
  std::vector<TurnStart> out;
  if (session) read_turn_starts(*session, 0, out);
  if (out.empty()) out.push_back({1, 0});
  return out;
}

const std::vector<TurnStart>& kept_turn_starts(const TranscriptView& app) {
  TranscriptKept& kept = kept_figures(app.transcript, open_transcript(app));
  const auto* session = open_transcript(app);
  const auto at = items_mark(session);
  if (at && kept.turns_at == at) return kept.turns;
  std::size_t from = 0;
  if (at && kept.turns_at && items_extend(*kept.turns_at, *session)) {
    // The events only grew: the turns read before the first one that waited for its item stand.
    from = kept.turns_read.events;
    kept.turns.resize(kept.turns_read.turns);
  } else {
    kept.turns.clear();
  }
  if (session) kept.turns_read = read_turn_starts(*session, from, kept.turns);
  if (kept.turns.empty()) kept.turns.push_back({1, 0});
  kept.turns_at = at;
  return kept.turns;
}

std::optional<std::string> turn_preview_text(const TranscriptView& app) {
  const auto turn = hovered_turn(app);
  const auto* session = open_transcript(app);
  if (!turn || !session) return std::nullopt;
  const auto& starts = kept_turn_starts(app);
  std::size_t k = starts.size();
  for (std::size_t i = 0; i < starts.size(); ++i)
    if (starts[i].turn == *turn) {
      k = i;
      break;
    }
  if (k == starts.size()) return std::nullopt;
  const auto& items = session->items;
  const std::size_t from = starts[k].row;
  const std::size_t to = k + 1 < starts.size() ? starts[k + 1].row : items.size();
  std::optional<std::string> prompt, reply, tool, notice;
  for (std::size_t i = from; i < to && i < items.size(); ++i) {
    items[i].visit([&](const auto& e) {
      using T = std::decay_t<decltype(e)>;
      if constexpr (std::is_same_v<T, Entry::User>) {
        if (!prompt && !is_blank(e.text)) prompt = e.text;
      } else if constexpr (std::is_same_v<T, Entry::Assistant>) {
        if (!is_blank(e.text)) reply = e.text;
      } else if constexpr (std::is_same_v<T, Entry::Tool>) {
        if (e.output && !is_blank(e.output->text)) tool = e.output->text;
      } else {
        if (!notice && !is_blank(e.text)) notice = e.text;
      }
    });
  }
  std::optional<std::string> source = prompt;
  if (!source && k + 1 == starts.size()) {
    const auto* s = live_stream(app);
    if (s && !is_blank(s->text)) source = s->text;
  }
  if (!source) source = reply;
  if (!source) source = tool;
  if (!source) source = notice;
  if (!source) return std::nullopt;

  std::vector<std::string> lines;
  std::size_t pos = 0, piece = 0;
  const std::string& src = *source;
  while (true) {
    std::size_t cut = src.find("\n\n", pos);
    std::string_view part = std::string_view(src).substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
    if (piece == 2) {
      if (!lines.empty() && !(lines.back().size() >= 3 && lines.back().ends_with("..."))) lines.back() += "...";
      break;
    }
    std::string words;
    std::size_t i = 0;
    bool gap = false;
    std::string_view rest = part;
    while (i < rest.size()) {
      const std::size_t at = i;
      base::utf8_next(rest, i);
      const std::string_view ch = rest.substr(at, i - at);
      if (is_blank(ch)) {
        gap = !words.empty();
        continue;
      }
      if (gap) words += ' ';
      gap = false;
      words += ch;
    }
    if (!words.empty()) {
      if (char_count(words) > 110)
        words = model::truncate_chars(words, 110).substr(0, model::truncate_chars(words, 110).size() - 3) + "...";
      lines.push_back(std::move(words));
    }
    ++piece;
    if (cut == std::string::npos) break;
    pos = cut + 2;
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n\n" : "") + lines[i];
  if (is_blank(joined)) return std::nullopt;
  return joined;
}

// ---- agent turn header ----

std::uint32_t current_turn(const std::vector<model::TraceRow>& rows) {
  std::optional<std::uint32_t> n;
  for (const auto& r : rows)
    if (r.turn && (!n || *r.turn > *n)) n = r.turn;
  return n.value_or(1);
}

tk::Element view_agent_turn_header(ui::UiLanguage language, int appearance, const std::vector<model::TraceRow>& rows,
                                   bool turn_running) {
  const ui::Palette& p = ui::palette_for(appearance);
  tk::BoxStyle badge_style;
  badge_style.background = p.hover;
  badge_style.border = tk::Border::rounded(6).with(p.border, 1);
  tk::Element badge = tk::container(overlay_label("L", 10, p.accent))
                          .center()
                          .width(Length::fixed(20))
                          .height(Length::fixed(20))
                          .style(badge_style);
  tk::Flex row = tk::row({badge, overlay_label("Lattice Agent", 12.5f, p.text)});
  // The turn's line tells of a turn that runs: a finished session has none running. It names the
  // turn alone: no time it could show would be counted.
  if (turn_running)
    row.push(overlay_label(fmt::format("{} {}", overlay_text(language, text_key::TurnInline), current_turn(rows)), 11,
                           p.faint));
  return row.spacing(8).padding(tk::Padding(0, 0, 2, 0)).align_items(Align::Centre);
}

// ---- turn timing table ----

tk::Element view_trajectory(const TranscriptView& app) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  if (!app.session_model.selected_session_id)
    return overlay_label(std::string(overlay_text(language, text_key::NoSessionOpen)), 13, p.muted);
  const auto& rows = trace_rows(app);
  const std::size_t m = rows.size();
  const std::size_t limit =
      app.prefs.transcript_item_limit == 0 ? 1 : static_cast<std::size_t>(app.prefs.transcript_item_limit);
  const std::size_t hidden = m > limit ? m - limit : 0;

  struct Span {
    std::uint32_t turn;
    double start, end;
  };
  std::vector<Span> turns;
  for (std::size_t i = 0; i < m; ++i) {
    const auto& r = rows[i];
    if (!r.turn) continue;
    const double time = trace_row_time(app, i);
    auto it = std::find_if(turns.begin(), turns.end(), [&](const Span& s) { return s.turn == *r.turn; });
    if (it == turns.end()) {
      turns.push_back({*r.turn, time, time});
    } else if (std::isfinite(time)) {
      it->start = std::min(it->start, time);
      it->end = std::max(it->end, time);
    }
  }

  tk::Flex col = tk::column().width(Length::fill()).padding(12).spacing(2);
  if (hidden > 0) {
    std::string caption = ui::ui_text_fill(
        language, ui::text_key::RecordsFirstLastTotal,
        {{"first", std::to_string(hidden + 1)}, {"last", std::to_string(m)}, {"total", std::to_string(m)}});
    col.push(tk::row({tk::button(overlay_label(std::string(overlay_text(language, text_key::ShowOlderRows)), 11))
                          .on_press(to_msg(msg::TranscriptShowMore())),
                      overlay_label(std::move(caption), 10)})
                 .spacing(8)
                 .align_items(Align::Centre));
  }
  if (turns.size() >= 2) {
    double lo = turns[0].start, hi = turns[0].end;
    for (const auto& t : turns) {
      lo = std::min(lo, t.start);
      hi = std::max(hi, t.end);
    }
    double span = hi - lo;
    if (!(span > 1)) span = 1;
    const tk::Color colours[4] = {p.teal, p.accent, p.violet, p.amber};
    tk::Flex bars = tk::row().height(Length::fixed(14)).spacing(1);
    for (std::size_t i = 0; i < turns.size(); ++i) {
      float w = static_cast<float>(std::clamp((turns[i].end - turns[i].start) / span * 640.0, 3.0, 640.0));
      if (!std::isfinite(w)) w = 3;
      bars.push(tk::container(tk::space(Length::fixed(w), Length::fixed(12))).style(solid_box(colours[i % 4], 4)));
    }
    std::string count = ui::ui_text_fill(language, ui::text_key::CountTurnS, {{"count", std::to_string(turns.size())}});
    col.push(tk::row({overlay_label(std::string(overlay_text(language, text_key::TurnTiming)), 10), bars,
                      overlay_label(std::move(count), 9)})
                 .spacing(8)
                 .align_items(Align::Centre));
  }
  auto cell = [](tk::Element e, float w) { return tk::container(std::move(e)).width(Length::fixed(w)); };
  tk::Element head =
      tk::row({cell(overlay_label(std::string(overlay_text(language, text_key::Turn)), 9.5f, p.faint), 40),
               cell(overlay_label(std::string(overlay_text(language, text_key::Step)), 9.5f, p.faint), 40),
               cell(overlay_label(std::string(overlay_text(language, text_key::Record)), 9.5f, p.faint), 190),
               tk::container(overlay_label(std::string(overlay_text(language, text_key::Detail)), 9.5f, p.faint))
                   .width(Length::fill()),
               cell(overlay_label(std::string(overlay_text(language, text_key::Time)), 9.5f, p.faint), 70),
               cell(overlay_label(std::string(overlay_text(language, text_key::Seq)), 9.5f, p.faint), 88)})
          .spacing(6);
  col.push(tk::container(head).width(Length::fill()).padding(tk::Padding(5, 6)).style(solid_box(p.sunken, 6)));
  const ui::Palette pal = p;
  for (std::size_t i = hidden; i < m; ++i) {
    const auto& r = rows[i];
    const std::uint64_t seq = trace_row_seq(app, i);
    const bool inspected = app.transcript.hovered_transcript_item && *app.transcript.hovered_transcript_item == seq;
    const auto mono = tk::Font::mono();
    std::string time = "-";
    if (const auto elapsed = trace_row_elapsed(app, i))
      time = fmt::format("{}ms", static_cast<long long>(std::nearbyint(*elapsed)));
    tk::Element inspect =
        tk::button(overlay_label(std::string(overlay_text(language, text_key::Inspect)), 9.5f, p.teal))
            .padding(3)
            .on_press(to_msg(msg::TranscriptItemHover(seq)))
            .style([pal](const tk::Theme&, tk::ButtonStatus s) {
              tk::ButtonStyle st;
              if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
              st.text_color = s == tk::ButtonStatus::Hovered ? pal.accent : pal.muted;
              st.border = tk::Border::rounded(6);
              return st;
            });
    tk::Element line =
        tk::row(
            {cell(overlay_label(r.turn ? std::to_string(*r.turn) : "-", 10, p.muted, mono), 40),
             cell(overlay_label(r.step ? std::to_string(*r.step) : "-", 10, p.muted, mono), 40),
             cell(overlay_label(model::truncate_chars(trace_row_kind(app, i), 26), 10, inspected ? p.accent : p.text,
                                mono),
                  190),
             tk::container(overlay_label(model::truncate_chars(trace_row_text(app, i), 130), 10.5f, p.muted))
                 .width(Length::fill()),
             cell(overlay_label(time, 9, p.faint, mono), 70),
             cell(overlay_label((inspected ? "▶" : " ") + std::to_string(seq), 9, inspected ? p.accent : p.faint, mono),
                  88),
             inspect})
            .spacing(6)
            .align_items(Align::Centre);
    tk::Container box = tk::container(line).width(Length::fill()).padding(tk::Padding(3, 6));
    if (inspected) box.style(solid_box(p.accent.with_alpha(0.1f), 6));
    col.push(box);
  }
  return tk::scrollable(col).bar_width(10).scroller_width(10);
}

}  // namespace transcript

std::optional<std::string> turn_selection(const TranscriptView& app) { return transcript::turn_preview_text(app); }

toolkit::Element view_turn_selection(const TranscriptView& app) {
  namespace tk = toolkit;
  using tk::Length;
  auto text = transcript::turn_preview_text(app);
  if (!text) return tk::space(Length::fixed(0), Length::fixed(0));
  const ui::Palette& p = ui::palette_for(app.appearance);
  const float n = static_cast<float>(transcript::char_count(*text));
  float h = std::max(std::ceil(n / 26.f), 1.f) * 17 + 36;
  h = std::clamp(h, 80.f, 220.f);
  tk::Point at = app.transcript.transcript_context_anchor.value_or(app.cursor_position);
  float top = at.y - 37 - h / 2;
  top = std::clamp(top, 8.f, std::max(8.f, app.window_size.height - 37 - h - 8));
  float left = std::max(12.f, at.x - 300 - 26);
  tk::BoxStyle card;
  card.background = p.hover;
  card.border = tk::Border::rounded(9).with(p.border, 1);
  card.shadow = {tk::Color{0, 0, 0, 0.48f}, {0, 10}, 24};
  tk::Element body = tk::text(*text)
                         .size(11.5f)
                         .line_height(1.3f)
                         .color(p.text_soft)
                         .width(Length::fill())
                         .wrapping(tk::Wrapping::WordOrGlyph);
  tk::Element box = tk::container(body).width(Length::fixed(300)).padding(13).style(card);
  tk::Element col = tk::column({tk::space(Length::shrink(), Length::fixed(top)),
                                tk::row({tk::space(Length::fixed(left), Length::shrink()), box}).width(Length::fill())})
                        .width(Length::fill())
                        .height(Length::fill());
  return tk::container(col).width(Length::fill()).height(Length::fill());
}

std::optional<toolkit::Element> view_turn_selection_popover(const TranscriptSlice&, const ViewFacts& facts) {
  return view_turn_selection(facts.root);
}

}  // namespace veknative::app
