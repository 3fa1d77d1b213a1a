#include "model/analysis.hpp"

#include <algorithm>

namespace veknative::model {

using vek::wire::TranscriptEntry;

namespace {

bool is_user(const TranscriptEntry& e) { return std::holds_alternative<TranscriptEntry::User>(e.value); }

}  // namespace

std::vector<std::size_t> tool_item_indices(const std::vector<TranscriptEntry>& items, std::size_t start,
                                           std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t i = start; i < end && i < items.size(); ++i) {
    if (items[i].tool() != nullptr) out.push_back(i);
  }
  return out;
}

namespace {

// The segments from `s` on (a segment starts at the first item or at a prompt and runs to the next
// prompt), each with two or more calls making a group.
void analyse_from(TranscriptAnalysis& out, const std::vector<TranscriptEntry>& items, std::size_t s, bool running) {
  while (s < items.size()) {
    std::size_t e = s + 1;
    while (e < items.size() && !is_user(items[e])) ++e;
    std::vector<std::size_t> tools = tool_item_indices(items, s, e);
    std::optional<std::size_t> anchor;
    for (std::size_t i = s; i < e; ++i) {
      if (!is_user(items[i])) {
        anchor = i;
        break;
      }
    }
    if (anchor && tools.size() >= 2) {
      ToolStepGroup g;
      g.key = items[*anchor].seq();
      g.anchor = *anchor;
      for (std::size_t t : tools) {
        const auto& tool = *items[t].tool();
        if (tool.output && tool.output->is_error) ++g.failed;
        out.grouped[t] = true;
      }
      g.live = e == items.size() && running;
      g.items = std::move(tools);
      out.groups.push_back(std::move(g));
    }
    s = e;
  }
}

}  // namespace

std::optional<std::size_t> TranscriptAnalysis::anchor_at(std::size_t r) const {
  const auto it =
      std::partition_point(groups.begin(), groups.end(), [r](const ToolStepGroup& g) { return g.anchor < r; });
  if (it == groups.end() || it->anchor != r) return std::nullopt;
  return static_cast<std::size_t>(it - groups.begin());
}

TranscriptAnalysis analysis_summary(const std::vector<TranscriptEntry>& items, bool running) {
  TranscriptAnalysis out;
  out.grouped.assign(items.size(), false);
  analyse_from(out, items, 0, running);
  return out;
}

std::size_t analysis_update(TranscriptAnalysis& a, const std::vector<TranscriptEntry>& items, std::size_t unchanged,
                            bool running) {
  unchanged = std::min({unchanged, items.size(), a.grouped.size()});
  // The segment of the last unchanged item may go on into the changed ones: it is read again.
  std::size_t s = unchanged == 0 ? 0 : unchanged - 1;
  while (s > 0 && !is_user(items[s])) --s;
  while (!a.groups.empty() && a.groups.back().anchor >= s) a.groups.pop_back();
  a.grouped.resize(s);
  a.grouped.resize(items.size(), false);
  analyse_from(a, items, s, running);
  return s;
}

}  // namespace veknative::model
