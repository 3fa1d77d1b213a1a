// Figures worked out from the open session's items and kept across frames: a frame reads them
// again only when the items changed, so its cost does not grow with the transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/items_mark.hpp"
#include "model/analysis.hpp"

namespace veknative::app {

struct TranscriptSlice;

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
  // The hash of each prompt's and reply's texts (0 until a row of it is shown), for the marked
  // items: a frame hashes only the texts of rows it has not shown before.
  std::optional<ItemsMark> text_keys_at;
  std::vector<std::uint64_t> text_keys;
  // Where each turn starts.
  std::optional<ItemsMark> turns_at;
  std::vector<transcript::TurnStart> turns;
  transcript::TurnsRead turns_read;
};

// The figures kept for the open session of the App that owns this slice, beside those of the few
// sessions open before it (the one left last first): a session chosen again finds its figures as
// they were. They go with the slice: they are held in its view cache, and start afresh for
// another slice (another App, or a slice made anew).
TranscriptKept& kept_figures(const TranscriptSlice& slice, const model::SessionTranscript* open);
inline constexpr std::size_t kept_figures_sessions = 4;

}  // namespace veknative::app
