// The transcript's keys: the paging keys.
#include <algorithm>
#include <limits>

#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/core/message_payloads.hpp"
#include "app/transcript/update_entries.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/focus.hpp"

namespace veknative::app::transcript {

// Page Up and Page Down move it a page, Ctrl+Home to its first entry (by index: on the paged road
// the first rows are anchored first) and Ctrl+End back to the latest. Each reports where it went as
// the transcript's own scrolling does.
KeyAnswer paging_key(const TranscriptSlice&, const KeyPress& press, KeyContext& context) {
  const auto& key = press.key;
  const std::uint32_t mods = press.modifiers;
  const bool ctrl = mods & toolkit::kCtrl;
  if (!transcript_uncovered(context.facts.root)) return KeyAnswer::not_mine();
  if (mods & (toolkit::kAlt | toolkit::kShift)) return KeyAnswer::swallowed();
  const auto report = [](toolkit::Viewport v) {
    const float viewport = v.bounds.height, content = v.content_bounds.height;
    const float offset = std::clamp(v.absolute_offset.y, 0.f, std::max(content - viewport, 0.f));
    return toolkit::Msg(msg::TranscriptScrolled({offset, viewport, content}));
  };
  constexpr float kEdge = std::numeric_limits<float>::infinity();
  constexpr const char* kView = kTranscriptScrollId;
  if (!ctrl && key.is(toolkit::NamedKey::PageUp)) return KeyAnswer::with(toolkit::scroll_pages(kView, -1, report));
  if (!ctrl && key.is(toolkit::NamedKey::PageDown)) return KeyAnswer::with(toolkit::scroll_pages(kView, 1, report));
  if (ctrl && key.is(toolkit::NamedKey::Home)) {
    // The first entry, wherever the rows shown start: on the paged road rows before the ones
    // shown are reached by anchoring the first.
    const auto& open = context.facts.session_model.open_session;
    const std::size_t limit = std::max<std::size_t>(context.facts.prefs.transcript_item_limit, 1);
    if (!context.facts.virtualized_transcript && open && open->items.size() > limit)
      context.effects.post(msg::TranscriptScrollTo(1));
    return KeyAnswer::with(toolkit::scroll_pages(kView, -kEdge, report));
  }
  if (ctrl && key.is(toolkit::NamedKey::End)) return KeyAnswer::by(context, msg::TranscriptJumpToLatest());
  return KeyAnswer::swallowed();
}

}  // namespace veknative::app::transcript
