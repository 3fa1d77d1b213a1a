// Figures worked out from the open session's items and kept across frames: a frame reads them
// again only when the items changed, so its cost does not grow with the transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/analysis.hpp"

namespace veknative::model {
struct SessionTranscript;
}

namespace veknative::app {

struct TranscriptSlice;

// What the open session's items were, told in a few numbers. Items folded from the Host's events
// follow those events, which never change once sent (a later event adds items or fills in a
// call's output, an older page or a new snapshot folds them all again): while the transcript's
// events start where they did and count as many, its items are the ones a mark was taken of.
// Items set without events have no mark, and figures from them are worked out every time.
struct ItemsMark {
  const model::SessionTranscript* transcript = nullptr;
  std::string session;
  std::size_t events = 0;
  double first_seq = 0, first_time = 0;
  std::size_t items = 0;
  std::uint64_t last_item = 0;
  friend bool operator==(const ItemsMark&, const ItemsMark&) = default;
};
std::optional<ItemsMark> items_mark(const model::SessionTranscript* transcript);
// Whether the transcript's items are the ones of `before` with more after them: its events start
// where they did and have only grown, and the last item `before` saw is still where it was.
bool items_extend(const ItemsMark& before, const model::SessionTranscript& transcript);
// For items that extend `before`'s: the first item that may differ from the one then, the first
// new item unless an event since filled in an earlier call's output.
std::size_t first_changed_item(const ItemsMark& before, const model::SessionTranscript& transcript);

namespace transcript {

struct RowLayout {
  std::vector<float> row_starts, row_heights;
  float total_height = 0;
};
struct TurnStart {
  std::uint64_t turn = 0;
  std::size_t row = 0;
  friend bool operator==(const TurnStart&, const TurnStart&) = default;
};
// Where reading the turn starts resumes once more events came: at the first turn whose first item
// had not come (it shows at the last row, and moves when its item comes), with the turns before it.
struct TurnsRead {
  std::size_t events = 0, turns = 0;
};

}  // namespace transcript

// The pictures the open session's items name: attachments of prompts and replies, and the links
// of the replies' parsed markdown.
struct NamedMedia {
  std::vector<std::size_t> attachment_items;  // items with attachments
  std::vector<std::string> linked;            // picture references of the replies, in order
};

struct TranscriptKept {
  // The tool-step groups, for the marked items and the session's running state.
  std::optional<ItemsMark> analysis_at;
  bool analysis_running = false;
  model::TranscriptAnalysis analysis;
  // The rows' heights and starts, for the marked items, the analysis they were made with and a
  // key of the view's flags that the estimates read.
  std::optional<ItemsMark> layout_at;
  std::uint64_t layout_flags = 0;
  transcript::RowLayout layout;
  // The first row the analysis read again since the layout was made (0: every row).
  std::size_t layout_stale_from = 0;
  // The row the layout gave the last reply's action row: it loses it to a newer reply.
  std::optional<std::size_t> layout_action_row;
  // Whether some reply has reasoning, for the marked items.
  std::optional<ItemsMark> reasoning_at;
  bool any_reasoning = false;
  // Where each turn starts.
  std::optional<ItemsMark> turns_at;
  std::vector<transcript::TurnStart> turns;
  transcript::TurnsRead turns_read;
  // The media the items name: the items with attachments for the marked items, the replies'
  // picture links for the items marked apart (they are read at the links' own pace).
  std::optional<ItemsMark> media_at, linked_at;
  NamedMedia media;
};

// The figures kept for the open session of the App that owns this slice, beside those of the few
// sessions open before it (the one left last first): a session chosen again finds its figures as
// they were. They go with the slice: they are held in its view cache, and start afresh for
// another slice (another App, or a slice made anew).
TranscriptKept& kept_figures(const TranscriptSlice& slice, const model::SessionTranscript* open);
inline constexpr std::size_t kept_figures_sessions = 4;

}  // namespace veknative::app
