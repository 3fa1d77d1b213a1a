// Tool-step groups of the transcript: the tool calls of one turn shown as one collapsible block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vek/wire/projection.hpp"

namespace veknative::model {

struct ToolStepGroup {
  std::vector<std::size_t> items;  // indices of the turn's tool call items, ascending
  std::uint64_t key = 0;           // sequence number of the anchor item
  std::size_t anchor = 0;          // the turn's first item that is not a user prompt
  std::uint64_t failed = 0;        // tool calls with a result that reported an error
  bool live = false;               // the last turn, while the session runs
  friend bool operator==(const ToolStepGroup&, const ToolStepGroup&) = default;
};

struct TranscriptAnalysis {
  std::vector<ToolStepGroup> groups;  // in the order of their anchors
  std::vector<bool> grouped;          // per item: listed in some group
  // The group shown at item `r`: the one anchored there, found by halving (a long session has
  // few groups for its many items, so none is held per item).
  std::optional<std::size_t> anchor_at(std::size_t r) const;
};

TranscriptAnalysis analysis_summary(const std::vector<vek::wire::TranscriptEntry>& items, bool running);
// Brings `a`, the analysis of an earlier state of `items` whose first `unchanged` items are as
// they are now, up to date: only the segments from the one holding the last unchanged item on are
// read again (a later segment sees the session's running state). Returns the first item read.
std::size_t analysis_update(TranscriptAnalysis& a, const std::vector<vek::wire::TranscriptEntry>& items,
                            std::size_t unchanged, bool running);

// Indices i in [start, end) whose item is a tool call, ascending.
std::vector<std::size_t> tool_item_indices(const std::vector<vek::wire::TranscriptEntry>& items, std::size_t start,
                                           std::size_t end);

}  // namespace veknative::model
