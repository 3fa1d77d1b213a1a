// The transcript of the open session: the mode choice (trajectory table, no session, paged or
// virtual window), the transcript column with its paging bars, and the assembly with the overlays.
#include <algorithm>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/core/message_payloads.hpp"
#include "app/transcript/kept.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"
#include "toolkit/widgets/focus.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace transcript {
namespace {

using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string_view tr(ui::UiLanguage language, UiTextKey key) { return ui::ui_text(language, key); }

tk::Element label(std::string_view s, float size, std::optional<tk::Color> color = std::nullopt) {
  auto t = tk::text(std::string(s)).size(size).line_height(1.3f);
  if (color) t.color(*color);
  return t;
}

tk::Element no_session(ui::UiLanguage language) {
  tk::Element col = tk::column({label(tr(language, text_key::NoSessionOpen), 16),
                                label(tr(language, text_key::PickSessionInSidebar), 12)})
                        .spacing(8)
                        .padding(24);
  tk::Element box = tk::container(col).width(Length::fill()).align_x(tk::Align::Start).align_y(tk::Align::Start);
  return tk::scrollable(box).bar_width(10).scroller_width(10);
}

// The rows of the sessions shown before that the transcript's column keeps when another
// session's rows take their place (or, on the virtual road, rows scrolled away): what they built
// and laid out, so that a session chosen again shows its rows without building them anew. A page
// of rows for each of the other sessions whose figures are kept.
constexpr std::size_t kRowsKeptLeft = (kept_figures_sessions - 1) * 200;
// The space between the transcript's rows.
constexpr float kRowSpacing = 16;

tk::Element scroll_area(tk::Element column) {
  tk::Element fixed = tk::container(column).width(Length::fixed(884));
  tk::Element centred = tk::column({fixed}).width(Length::fill()).align_items(tk::Align::Centre);
  return tk::scrollable(centred)
      .id(kTranscriptScrollId)
      .bar_width(10)
      .scroller_width(10)
      .margin(0)
      .on_scroll([](tk::Viewport v) {
        const float viewport = v.bounds.height, content = v.content_bounds.height;
        const float offset = std::clamp(v.absolute_offset.y, 0.f, std::max(content - viewport, 0.f));
        return tk::Msg(msg::TranscriptScrolled({offset, viewport, content}));
      });
}

// The tool-step block anchored at row r, then the item unless a block holds it.
void push_row(tk::Flex& column, const TranscriptView& app, const model::TranscriptAnalysis& summary, const Items& items,
              const RowContext& rows, std::size_t r) {
  if (const auto group = summary.anchor_at(r)) {
    const auto& g = summary.groups[*group];
    const bool expanded = group_expanded(app, g);
    // A closed block shows its header alone: kept across frames while what the header says stays.
    std::optional<std::uint64_t> key;
    if (!expanded) {
      std::uint64_t h = rows.frame_key;
      for (const std::uint64_t v :
           {std::uint64_t(4), g.key, g.failed, std::uint64_t(g.live), std::uint64_t(g.items.size())})
        h = row_key_mix(h, v);
      key = h;
    }
    column.push(tk::measured(row_id(r, "steps"), tk::lazy(key, [app, &g, &items, expanded] {
                               return view_tool_steps(app, g, items, expanded);
                             })));
  }
  if (!(r < summary.grouped.size() && summary.grouped[r]))
    column.push(tk::measured(row_id(r, ""), view_message_item_kept(app, rows, items[r])));
  // What the cards answered after this entry left: each trace stands where its card stood.
  const auto& sel = app.session_model.selected_session_id;
  std::size_t traces = 0;
  for (const auto& d : app.session_model.answered)
    if (sel && d.agent_id == *sel && d.after_seq == items[r].seq())
      column.push(tk::measured(row_id(r, "trace" + std::to_string(traces++)),
                               view_answered_trace(app.ui_language, ui::palette_for(app.appearance), d)));
}

// A trace whose entry the transcript holds stands after that entry, not at the end.
bool trace_placed(const Items& items, const model::AnsweredInteraction& d) {
  if (!d.after_seq) return false;
  return std::any_of(items.rbegin(), items.rend(), [&](const Entry& e) { return e.seq() == *d.after_seq; });
}

// The turn line of a short transcript ("turn 1 · elapsed …") tells of the turn that runs, at the
// foot, under what the turn brings: a blank session has no turn to tell of, each reply carries the
// agent's name itself, and a line that goes when the turn ends moves nothing above it.
bool show_turn_line(const TranscriptView& app, std::size_t n) { return n < 4 && session_busy(app); }

// The live reply, then the approval and question cards of the open session, then the turn line.
void push_tail(tk::Flex& column, const TranscriptView& app) {
  if (streaming_item_shown(app)) column.push(view_streaming_item(app));
  const auto& sel = app.session_model.selected_session_id;
  const ui::UiLanguage language = app.ui_language;
  const Items& items = transcript_items(app);
  for (const auto& d : app.session_model.answered)
    if (sel && d.agent_id == *sel && !trace_placed(items, d))
      column.push(view_answered_trace(language, ui::palette_for(app.appearance), d));
  // The cards that wait for the user are the keyboard's: Tab moves among their buttons and fields
  // (a dialog opened over the window takes it while it stands).
  tk::Elements waiting;
  for (const auto& a : app.session_model.approvals) {
    if (!sel || a.agent_id != *sel) continue;
    std::optional<tk::Element> reason;
    if (a.reason) reason = view_markdown_text(app, *a.reason, std::hash<std::string>{}(a.event_id));
    waiting.push_back(view_approval_card(language, a, std::move(reason)));
  }
  for (const auto& q : app.session_model.questions)
    if (sel && q.agent_id == *sel) waiting.push_back(view_question_card(app, q));
  if (!waiting.empty())
    column.push(tk::focus_scope(tk::column(std::move(waiting)).spacing(kRowSpacing).width(Length::fill())));
  if (show_turn_line(app, items.size()))
    column.push(view_agent_turn_header(app.ui_language, app.appearance, trace_rows(app), session_busy(app)));
}

bool show_empty_note(const TranscriptView& app, std::size_t n) {
  const auto* t = open_transcript(app);
  // Only once the history has arrived: a session whose records are on their way is not empty.
  return t && n == 0 && !live_stream(app) && !t->has_more;
}

// "rows 201–400 of 950" of the paged transcript.
std::string rows_text(ui::UiLanguage language, std::size_t from, std::size_t to, std::size_t count) {
  return ui::ui_text_fill(
      language, text_key::RowsFromCount,
      {{"from", std::to_string(from)}, {"to", std::to_string(to)}, {"count", std::to_string(count)}});
}

tk::Element empty_note(ui::UiLanguage language) { return label(tr(language, text_key::NewSessionTypePrompt), 12); }

// A quiet button in the palette of the theme it is drawn in.
tk::Element small_button(std::string_view text, float size, Message m) {
  return tk::button(label(text, size))
      .padding(tk::Padding(4, 10))
      .style([](const tk::Theme& theme, tk::ButtonStatus s) {
        const auto& b = theme.palette.background;
        const ui::Palette& p = ui::palette_for((b.r + b.g + b.b) / 3 > 0.5f);
        tk::ButtonStyle st;
        st.background = s == tk::ButtonStatus::Hovered ? p.hover : p.sunken;
        st.text_color = p.text;
        st.border = tk::Border::rounded(ui::kControlRadius).with(p.border, 1);
        return st;
      })
      .on_press(to_msg(std::move(m)));
}

}  // namespace

bool streaming_item_shown(const TranscriptView& app) {
  const auto* s = live_stream(app);
  if (!s) return false;
  if (!is_blank(s->text)) return true;
  if (is_blank(s->reasoning)) return false;
  // Reasoning alone: while its card shows, and once its toggle was pressed (the toggle stays to
  // open it again).
  const auto& live = app.transcript.live_reasoning;
  return live_reasoning_shown(app, *s) || (live && live->open && live->attempt == s->attempt_id);
}

namespace {

// The rows of the page shown: from the scrubber's anchor, else the last `transcript_item_limit`.
VisibleRange paged_rows(const TranscriptView& app, std::size_t n) {
  const std::size_t limit =
      app.prefs.transcript_item_limit == 0 ? 1 : static_cast<std::size_t>(app.prefs.transcript_item_limit);
  const auto anchor = anchor_row(app);
  std::size_t start = 0;
  if (anchor)
    start = n == 0 ? 0 : std::min(*anchor, n - 1);
  else
    start = n >= limit ? n - limit : 0;
  return {start, std::min(start + std::min(limit, n), n)};
}

// Where the virtual window stands: while the transcript follows its end it is snapped there, and
// no scroll message has told the App the offset, so the rows at the end are the visible ones.
struct ViewWindow {
  float offset = 0, viewport = 0;
};
ViewWindow view_window(const TranscriptView& app, const RowLayout& layout) {
  float viewport = app.transcript.transcript_viewport_height;
  float offset = app.transcript.transcript_offset;
  if (app.transcript.transcript_follow) {
    viewport = std::max(viewport, app.window_size.height);
    offset = std::max(layout.total_height - viewport, 0.f);
  }
  return {offset, viewport};
}

}  // namespace

VisibleRange items_in_reach(const TranscriptView& app) {
  const std::size_t n = transcript_items(app).size();
  if (!app.virtualized_transcript) return paged_rows(app, n);
  const RowLayout& layout = kept_row_layout(app, kept_analysis(app));
  if (layout.row_starts.size() != n) return {0, n};
  // A screen above the view and one below it.
  const ViewWindow at = view_window(app, layout);
  const VisibleRange range = visible_range(layout, at.offset - at.viewport, 3 * std::max(at.viewport, 480.f));
  return {range.first, std::min(range.last, n)};
}

tk::Element paged_transcript(const TranscriptView& app, const model::TranscriptAnalysis& summary) {
  const ui::UiLanguage language = app.ui_language;
  const Items& items = transcript_items(app);
  const auto* open = open_transcript(app);
  const bool older = open && open->has_more;
  const std::size_t n = items.size();
  const auto anchor = anchor_row(app);
  const auto [start, end] = paged_rows(app, n);

  tk::Flex col = tk::column()
                     .width(Length::fill())
                     .padding(tk::Padding(16, 24, 10, 24))
                     .spacing(kRowSpacing)
                     .keep_left(kRowsKeptLeft)
                     .whole_pixels();
  if (anchor) {
    col.push(tk::row({small_button(tr(language, text_key::Latest), 12, msg::TranscriptJumpToLatest()),
                      label(rows_text(language, std::min(start, n) + 1, std::min(end, n), n), 11)})
                 .spacing(8)
                 .align_items(tk::Align::Centre));
  }
  if ((start > 0 && !anchor) || older) {
    tk::Flex bar = tk::row().spacing(8).align_items(tk::Align::Centre);
    if (start > 0) {
      bar.push(small_button(tr(language, text_key::ShowOlderRows), 12, msg::TranscriptShowMore()));
      bar.push(label(rows_text(language, start + 1, n, n), 11));
    }
    if (older) bar.push(small_button(tr(language, text_key::LoadOlderHistory), 12, msg::TranscriptLoadOlder()));
    col.push(bar);
  }
  if (show_empty_note(app, n)) col.push(empty_note(language));
  const RowContext rows = row_context(app);
  for (std::size_t r = start; r < end; ++r) push_row(col, app, summary, items, rows, r);
  push_tail(col, app);
  return scroll_area(col);
}

tk::Element virtual_transcript(const TranscriptView& app, const model::TranscriptAnalysis& summary) {
  const ui::UiLanguage language = app.ui_language;
  const Items& items = transcript_items(app);
  const auto* open = open_transcript(app);
  const bool older = open && open->has_more;
  const std::size_t n = items.size();

  const RowLayout& layout = kept_row_layout(app, summary);
  const ViewWindow at = view_window(app, layout);
  const VisibleRange range = visible_range(layout, at.offset, at.viewport);

  tk::Flex col =
      tk::column().width(Length::fill()).padding(12).spacing(kRowSpacing).keep_left(kRowsKeptLeft).whole_pixels();
  if (show_empty_note(app, n)) col.push(empty_note(language));
  if (range.first > 0) col.push(tk::space(Length::shrink(), Length::fixed(layout.row_starts[range.first])));
  const RowContext rows = row_context(app);
  for (std::size_t r = range.first; r < std::min(range.last, n); ++r) push_row(col, app, summary, items, rows, r);
  if (range.last < n)
    col.push(
        tk::space(Length::shrink(), Length::fixed(std::max(layout.total_height - layout.row_starts[range.last], 0.f))));
  push_tail(col, app);
  tk::Element scroll = scroll_area(col);
  if (n < 41 && !older) return scroll;

  tk::Flex bar = tk::row({small_button(tr(language, text_key::Latest), 11, msg::TranscriptJumpToEnd())})
                     .padding(tk::Padding(8, 16, 0, 16))
                     .spacing(8);
  if (older) bar.push(small_button(tr(language, text_key::LoadOlderHistory), 11, msg::TranscriptLoadOlder()));
  return tk::column({bar, scroll}).width(Length::fill()).height(Length::fill());
}

}  // namespace transcript

toolkit::Element view_transcript(const TranscriptView& app) {
  namespace tk = toolkit;
  using namespace transcript;
  const ui::Palette& p = ui::palette_for(app.appearance);
  tk::Element content;
  if (app.trajectory_view) {
    content = view_trajectory(app);
  } else if (!app.session_model.selected_session_id) {
    content = no_session(app.ui_language);
  } else {
    const auto& summary = kept_analysis(app);
    content = app.virtualized_transcript ? virtual_transcript(app, summary) : paged_transcript(app, summary);
  }
  tk::BoxStyle bg;
  bg.background = p.background_deep;
  tk::Element base = tk::container(content)
                         .width(tk::Length::fill())
                         .height(tk::Length::fill())
                         .padding(tk::Padding(0, 0, bottom_bar_height(app) + 10, 0))
                         .style(bg);
  tk::Stack layers({base, bottom_bar(app)});
  if (auto s = turn_scrubber(app)) layers.push(*s);
  if (auto j = jump_button(app)) layers.push(*j);
  return layers.width(tk::Length::fill()).height(tk::Length::fill());
}

}  // namespace veknative::app
