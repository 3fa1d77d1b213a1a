// The transcript views' shared declarations: the item views, the tool-call cards and their bodies,
// the approval and question cards, the overlays, and the pure helpers (height estimates, the
// virtual window's row layout, turn starts) that tests and benchmarks call directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/message.hpp"
#include "model/analysis.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/selectable_text.hpp"

#include "app/kit/selection.hpp"
#include "app/kit/view_parts.hpp"
#include "app/transcript/kept.hpp"
#include "app/core/view_facts.hpp"

namespace veknative::app {

struct TranscriptSlice;

// What the transcript's views read: the core's facts and the transcript record.
struct TranscriptView : ViewFacts {
  TranscriptView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const TranscriptSlice& transcript;
  // The composer's strip of the open session's queued prompts, which the bottom bar places over
  // the run status (never called with an empty list).
  std::function<toolkit::Element(const std::vector<vek::wire::InboxItem>&)> queue_strip;
};

// The open session's transcript (virtualised), with its overlays.
toolkit::Element view_transcript(const TranscriptView& app);
// The text of the turn chosen in `selected_turn`, or none.
std::optional<std::string> turn_selection(const TranscriptView& app);
// The per-turn selection card, placed by itself over the window.
toolkit::Element view_turn_selection(const TranscriptView& app);
// The card as the popover slot's last member (its update_entries.hpp places it).
std::optional<toolkit::Element> view_turn_selection_popover(const TranscriptSlice& transcript, const ViewFacts& facts);

}  // namespace veknative::app

namespace veknative::app::transcript {

namespace tk = toolkit;
using Entry = vek::wire::TranscriptEntry;
using Items = std::vector<Entry>;

// ---- reading the App ----
const model::SessionTranscript* open_transcript(const TranscriptView& app);
const Items& transcript_items(const TranscriptView& app);
const std::vector<model::TraceRow>& trace_rows(const TranscriptView& app);
// The kind, text, seq, time and gap since the event before of trace row `i` of the open
// transcript: its event's (model::trace_seq and the rest).
std::string_view trace_row_kind(const TranscriptView& app, std::size_t i);
std::string trace_row_text(const TranscriptView& app, std::size_t i);
std::uint64_t trace_row_seq(const TranscriptView& app, std::size_t i);
double trace_row_time(const TranscriptView& app, std::size_t i);
std::optional<double> trace_row_elapsed(const TranscriptView& app, std::size_t i);
const vek::wire::StreamingAttempt* live_stream(const TranscriptView& app);
// The agent works on the open session: a live stream or a running turn.
bool session_busy(const TranscriptView& app);
// The row at which the paged window starts when the turn scrubber anchored it.
std::optional<std::size_t> anchor_row(const TranscriptView& app);
// The hovered turn of the scrubber.
std::optional<std::uint64_t> hovered_turn(const TranscriptView& app);
// Detailed tool steps ("Tool step detail").
bool tool_step_detail(const TranscriptView& app);
// Empty or Unicode white space only.
bool is_blank(std::string_view text);
std::string trim(std::string_view text);
std::size_t char_count(std::string_view text);
tk::Msg to_msg(Message m);

// ---- height estimates and the virtual window ----
// Wrapped lines at 88 characters per line; `cap` stops counting early (the result is then cap).
std::size_t estimated_lines(std::string_view text, std::size_t cap = SIZE_MAX);
float estimate_row_height(const Entry& item, bool action_row, bool expanded);
float tool_steps_height(const model::ToolStepGroup& group, const Items& items, bool expanded,
                        const TranscriptView& app);
// The stored choice, else running or failed.
bool group_expanded(const TranscriptView& app, const model::ToolStepGroup& group);

RowLayout transcript_rows_collect(const Items& items, const model::TranscriptAnalysis& summary,
                                  const std::vector<float>& group_heights, const TranscriptView& app);
struct VisibleRange {
  std::size_t first = 0, last = 0;  // rows first .. last - 1 are built
  friend bool operator==(const VisibleRange&, const VisibleRange&) = default;
};
VisibleRange visible_range(const RowLayout& layout, float offset, float viewport);
// The items within reach of the view: the page shown, or the virtual window's rows with a screen
// above and below them (all items until the rows were laid out).
VisibleRange items_in_reach(const TranscriptView& app);
// The reply that carries the action row: the last reply with a text (only with a session).
std::optional<std::uint64_t> last_reply_seq(const TranscriptView& app);
float bottom_bar_height(const TranscriptView& app);

// What a frame built, read from where the layout put it (tests and benchmarks): every built row
// is measured under its row's id, so a test can count the rows that were really laid out.
struct FrameRows {
  std::size_t first = 0, last = 0;  // the rows first .. last - 1 were built (none: both 0)
  std::vector<tk::Rect> cells;      // the built rows' pieces (a tool-step block, the item, traces)
  // The answer buttons of the approval and question cards by name ("allow:<event id>",
  // "reject:<event id>", "option:<event id>:<label>", "next:<event id>", "submit:<event id>"),
  // with the rectangles they were laid out at.
  std::map<std::string, tk::Rect> marks;
  std::size_t laid_out() const { return cells.size(); }
};
FrameRows frame_rows(const tk::LayoutMap& laid);
// The id a piece of a built row is measured under: the row's index and the piece ("" for the
// item, "steps" for its tool-step block, "trace<k>" for the answered cards' traces after it).
std::string row_id(std::size_t row, std::string_view part);

// ---- the pieces of the transcript column ----
tk::Element paged_transcript(const TranscriptView& app, const model::TranscriptAnalysis& summary);
tk::Element virtual_transcript(const TranscriptView& app, const model::TranscriptAnalysis& summary);
tk::Element view_message_item(const TranscriptView& app, const Entry& item);
// What the rows of one frame share, worked out once per frame rather than once per row.
struct RowContext {
  bool reply_head = false;  // replies carry the agent's name (and their reasoning toggles)
  std::optional<std::uint64_t> last_reply;
  // What every row's key reads that is the same for the whole frame (the palette, the language,
  // the selection), hashed once.
  std::uint64_t frame_key = 0;
  // The open transcript's items and the hashes of their texts kept with them (none: each row's
  // texts are hashed as it is shown).
  const Items* items = nullptr;
  std::vector<std::uint64_t>* text_keys = nullptr;
};
RowContext row_context(const TranscriptView& app);
// Folds a value into a row's key.
inline std::uint64_t row_key_mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ULL + (h >> 29); }
// Whether a reply shows its reasoning card.
bool reasoning_card_shown(const TranscriptView& app, const Entry::Assistant& reply);
// Whether the live reply shows its reasoning card: its toggle's choice, else the default of
// `live_reasoning_by_default`.
bool live_reasoning_shown(const TranscriptView& app, const vek::wire::StreamingAttempt& stream);
// Everything a prompt, reply or tool card row shows, for rows kept across frames while it holds;
// none for rows built every frame (notices, rows with pictures, the hovered prompt, the reply with
// the action row). Whoever changes what those rows read changes the key with it.
std::optional<std::uint64_t> message_item_key(const TranscriptView& app, const RowContext& c, const Entry& item);
// The row, kept from the last frame while its key is the same.
tk::Element view_message_item_kept(const TranscriptView& app, const RowContext& c, const Entry& item);
tk::Element view_streaming_item(const TranscriptView& app);
bool streaming_item_shown(const TranscriptView& app);
tk::Element view_agent_turn_header(ui::UiLanguage language, int appearance, const std::vector<model::TraceRow>& rows,
                                   bool turn_running);
std::uint32_t current_turn(const std::vector<model::TraceRow>& rows);
tk::Element view_trajectory(const TranscriptView& app);
// `reason`: the request's reason as drawn (the markdown view); without it the reason is plain text.
tk::Element view_approval_card(ui::UiLanguage language, const model::PendingApproval& request,
                               std::optional<tk::Element> reason = std::nullopt);
// The line an answered approval or question leaves: what was decided, on what.
tk::Element view_answered_trace(ui::UiLanguage language, const ui::Palette& p,
                                const model::AnsweredInteraction& answered);
// A text drawn as the transcript draws replies (markdown, links and selection as the App's messages).
tk::Element view_markdown_text(const TranscriptView& app, std::string_view text, std::uint64_t seed);
tk::Element view_question_card(const TranscriptView& app, const model::PendingQuestion& request);
bool question_answered(const TranscriptView& app, const model::PendingQuestion& request, std::size_t index);

// ---- overlays ----
tk::Element bottom_bar(const TranscriptView& app);
std::optional<tk::Element> turn_scrubber(const TranscriptView& app);
std::optional<tk::Element> jump_button(const TranscriptView& app);
tk::Element shimmer_text(std::string_view text, float size, tk::Color base, tk::Color highlight);
tk::Color shimmer_color(float phase, std::size_t index, std::size_t count, tk::Color base, tk::Color highlight);
std::vector<TurnStart> turn_starts(const model::SessionTranscript* session);
// The figures above for the open session, kept across frames (app/transcript/kept.hpp): worked out
// again only when its items, or the flags a figure reads, changed.
const model::TranscriptAnalysis& kept_analysis(const TranscriptView& app);
const RowLayout& kept_row_layout(const TranscriptView& app, const model::TranscriptAnalysis& summary);
const std::vector<TurnStart>& kept_turn_starts(const TranscriptView& app);
std::optional<std::string> turn_preview_text(const TranscriptView& app);

// ---- tool calls ----
ui::IconKind tool_icon_kind(std::string_view name);
// The icon of a task of the todo body by its status (none: the task gave no status text).
ui::IconKind todo_status_icon(const std::string* status);
tk::Element view_tool_card(const TranscriptView& app, std::string_view name, std::string_view input,
                           const std::optional<vek::wire::ToolOutput>& output, std::string_view id);
tk::Element view_tool_steps(const TranscriptView& app, const model::ToolStepGroup& group, const Items& items,
                            bool expanded);
// A call's line in a group of calls, from its arguments.
std::string step_detail(std::string_view name, std::string_view input);
// The tool views' label (monospaced where `mono`), the fill of a radius the transcript's views share, and the pill of a
// colour at `alpha` (ui::kSoftFillAlpha for a call's state, ui::kTintFillAlpha for a badge).
tk::Element tool_label(std::string text, float size, tk::Color color, bool mono = false);
tk::BoxStyle solid_box(tk::Color c, float radius);
tk::Element tool_pill(std::string text, float size, tk::Color c, float alpha);
// A tool card's or group's header as a button: the hover fill under the pointer, muted text.
tk::ButtonStyleFn tool_header_button(const ui::Palette& p);

struct KeyValueRow {
  std::string key, value;
  friend bool operator==(const KeyValueRow&, const KeyValueRow&) = default;
};
struct Badge {
  std::string text;
  tk::Color color;
};
tk::Element tool_output_style(const ui::Palette& p, tk::Element content);
tk::Element tool_card_block(const ui::Palette& p, const std::vector<KeyValueRow>& rows);
tk::Element tool_file_chip(const ui::Palette& p, const std::string& path, std::optional<Badge> badge);
// The shown text of an output block (cut lines and the hidden-lines note) and its key.
struct OutputLines {
  std::string shown;
  std::vector<std::string> lines;
  std::size_t total = 0, hidden = 0;
};
OutputLines output_lines(std::string_view text, bool expanded);
tk::Element tool_output_block(const TranscriptView& app, const ui::Palette& p, std::string_view key,
                              std::string_view text, bool expanded, bool is_error);
std::vector<KeyValueRow> markup_rows(const std::vector<std::pair<std::string, std::string>>& parts);
tk::Element tool_item_row(const ui::Palette& p, ui::IconKind icon, std::string title, std::string detail,
                          std::optional<Badge> badge);
// The rows of the generic body's arguments.
std::vector<KeyValueRow> argument_rows(std::string_view input);
// The image body's rows from its tagged content.
std::vector<KeyValueRow> image_rows(ui::UiLanguage language, std::string_view content);

// ---- message body helpers ----
tk::Element attachment_card(const TranscriptView& app, const vek::wire::ImagePart& attachment);
tk::Element image_thumbnail(ui::UiLanguage language, const ui::Palette& p, std::string name);
tk::Element reasoning_card(std::uint64_t lines, bool light, std::string_view text, tk::Color card);
// The guest label of a prompt that a collaboration guest sent, or none.
std::optional<std::string> prompt_source(const TranscriptView& app, std::uint64_t seq);

// One moment as a UTC calendar date and time of day (proleptic Gregorian, any 64-bit year).
struct CivilDateTime {
  std::int64_t year = 1970;
  std::uint32_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};
// Milliseconds since the epoch as a civil moment; a value that is not finite is the epoch.
CivilDateTime civil_from_ms(double ms);
// (short, full) labels of an item at `at` seen at `now`: "HH:MM" the same day, "MM-DD HH:MM" the
// same year, else the full date; the full label to the second.
std::pair<std::string, std::string> transcript_time_labels(const CivilDateTime& now, const CivilDateTime& at);
// The same from milliseconds; a clock before 1970 counts as the reply's own moment.
std::pair<std::string, std::string> reply_time_labels(double now_ms, double reply_ms);

}  // namespace veknative::app::transcript
