#include "model/analysis.hpp"

namespace veknative::model {

using vek::wire::TranscriptEntry;

namespace {

bool is_user(const TranscriptEntry& e) {
  return std::holds_alternative<TranscriptEntry::User>(e.value);
}

}  // namespace

std::vector<std::size_t> tool_item_indices(const std::vector<TranscriptEntry>& items,
                                           std::size_t start, std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t i = start; i < end && i < items.size(); ++i) {
    if (std::holds_alternative<TranscriptEntry::Tool>(items[i].value)) out.push_back(i);
  }
  return out;
}

TranscriptAnalysis analysis_summary(const std::vector<TranscriptEntry>& items, bool running) {
  TranscriptAnalysis out;
  out.anchors.assign(items.size(), std::nullopt);
  out.grouped.assign(items.size(), false);
  std::size_t s = 0;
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
        const auto& tool = std::get<TranscriptEntry::Tool>(items[t].value);
        if (tool.output && tool.output->is_error) ++g.failed;
        out.grouped[t] = true;
      }
      g.live = e == items.size() && running;
      g.items = std::move(tools);
      out.anchors[*anchor] = out.groups.size();
      out.groups.push_back(std::move(g));
    }
    s = e;
  }
  return out;
}

}  // namespace veknative::model
