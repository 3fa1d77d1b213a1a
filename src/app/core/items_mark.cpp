#include "app/core/items_mark.hpp"

#include <algorithm>

#include "model/transcript.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

std::optional<ItemsMark> items_mark(const model::SessionTranscript* t) {
  if (!t || t->events.empty()) return std::nullopt;
  return ItemsMark{t,
                   t->session_id,
                   t->events.size(),
                   t->events.front().seq,
                   t->events.front().time,
                   t->items.size(),
                   t->items.empty() ? 0 : t->items.back().seq()};
}

bool items_extend(const ItemsMark& before, const model::SessionTranscript& t) {
  const auto& events = t.events;
  const auto& items = t.items;
  return !events.empty() && before.transcript == &t && before.session == t.session_id &&
         before.first_seq == events.front().seq && before.first_time == events.front().time &&
         events.size() >= before.events && items.size() >= before.items &&
         (before.items == 0 || items[before.items - 1].seq() == before.last_item);
}

std::size_t first_changed_item(const ItemsMark& before, const model::SessionTranscript& t) {
  std::size_t first = std::min(before.items, t.items.size());
  for (std::size_t i = std::min(before.events, t.events.size()); i < t.events.size(); ++i) {
    const auto& e = t.events[i];
    if (e.kind != "tool/result") continue;
    const auto id = vek::wire::tool_result_call_id(*e.data);
    if (!id) continue;
    if (auto at = t.item_index.find(std::string(*id)); at != t.item_index.end()) first = std::min(first, at->second);
  }
  return first;
}

}  // namespace veknative::app
