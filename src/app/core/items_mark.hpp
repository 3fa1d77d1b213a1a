// A mark of what the open session's items were, so that figures worked out from them are kept
// until the items change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace veknative::model {
struct SessionTranscript;
}

namespace veknative::app {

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

}  // namespace veknative::app
