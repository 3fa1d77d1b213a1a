// Handlers of the transcript's scrolling to an item, its context menu target and its following of
// the end, on the transcript record.
#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "app/transcript/payloads.hpp"
#include "app/core/window_messages.hpp"

namespace veknative::app::transcript {

// The transcript scrolls to the item and stops following its end.
Task transcript_scroll_to(TranscriptSlice& t, Context&, Message& m) {
  t.view_scroll_hint = m.get<kind::TranscriptScrollTo>();
  t.transcript_follow = false;
  t.scroll_pending = false;
  t.transcript_jump_pending = false;
  t.transcript_offset = 0.0f;
  return Task::none();
}

// The context menu's target, anchored at the pointer.
Task transcript_context_set(TranscriptSlice& t, Context& context, Message& m) {
  const auto& target = m.get<kind::TranscriptContextSet>();
  t.transcript_context = target.value;
  t.transcript_context_tag = target.tag;
  t.transcript_context_anchor = context.facts.cursor;
  return Task::none();
}

namespace {
// What the views read of the scrolling: whether the transcript follows its end, whether it lies at
// its top (the jump button), and on the virtual road the offset and viewport themselves (the rows
// shown follow them).
struct ScrollShown {
  bool follow = false, near_top = false;
  float offset = 0, viewport = 0;
  friend bool operator==(const ScrollShown&, const ScrollShown&) = default;
};
ScrollShown scroll_shown(const TranscriptSlice& t, bool virtualized) {
  ScrollShown s{t.transcript_follow, t.transcript_offset <= TranscriptSlice::kJumpHiddenWithin};
  if (virtualized) {
    s.offset = t.transcript_offset;
    s.viewport = t.transcript_viewport_height;
  }
  return s;
}
}  // namespace

// The transcript's follow-the-end scrolling, as the window's frame worked it out. A view is built
// only when what the views read of it changed: a wheel step over the paged rows moves what the
// last layout placed and draws it, building nothing.
Task follow_store(TranscriptSlice& t, Context& c, Message& m) {
  const auto& follow = m.get<kind::TranscriptFollowStore>();
  const ScrollShown before = scroll_shown(t, c.facts.transcript_virtualized);
  t.transcript_offset = follow.offset;
  t.transcript_viewport_height = follow.viewport_height;
  t.transcript_follow = follow.follow;
  t.transcript_jump_pending = follow.jump_pending;
  t.scroll_pending = follow.scroll_pending;
  return before == scroll_shown(t, c.facts.transcript_virtualized) ? Task::unchanged() : Task::none();
}

// After an attachment or a send, a transcript that follows its end shows it again, unless
// something covers the transcript.
Task end_show(TranscriptSlice& t, Context& c, Message& m) {
  const auto& end = m.get<kind::TranscriptEndShow>();
  const bool starts_following = end.from_now_on && !t.transcript_follow;
  if (end.from_now_on) t.transcript_follow = true;
  if (!t.transcript_follow || !c.facts.selected_session || end.covered)
    return starts_following ? Task::none() : Task::unchanged();
  t.transcript_offset = 0.0f;
  t.view_scroll_hint = 0;
  t.scroll_pending = false;
  t.transcript_jump_pending = true;
  return toolkit::snap_to(kTranscriptScrollId, 1.0f);
}

}  // namespace veknative::app::transcript
