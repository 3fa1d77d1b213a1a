// The guest room page's keys.
#include "app/composer/messages.hpp"
#include "app/core/view_queries.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/update_entries.hpp"

namespace veknative::app::guest_room {

KeyAnswer guest_composer_key(const CollabRoomsState&, const KeyPress& press, KeyContext& context) {
  if (!guest_room_page_open(context.facts.root)) return KeyAnswer::not_mine();
  constexpr const char* kComposer = "collab-guest-composer";
  if (press.key.is(toolkit::NamedKey::Enter)) {
    if (press.modifiers & toolkit::kShift) return KeyAnswer::not_mine();
    return KeyAnswer::with(
        toolkit::is_focused(kComposer, [](bool focused) -> toolkit::Msg { return msg::RoomComposerSubmit(focused); }));
  }
  if (is_paste_chord(press.key, press.modifiers)) {
    return KeyAnswer::with(
        toolkit::is_focused(kComposer, [](bool focused) -> toolkit::Msg { return msg::ClipboardImagePaste(focused); }));
  }
  return KeyAnswer::not_mine();
}

}  // namespace veknative::app::guest_room
