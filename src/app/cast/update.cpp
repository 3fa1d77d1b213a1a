// Handlers of the window's cast messages; the work is the feature's cast operations.
#include "app/cast/actions.hpp"
#include "app/cast/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/pages.hpp"
#include "app/core/services.hpp"

namespace veknative::app::cast_feature {

namespace {
CastRun cast_run(CastRoom& room, Context& context) {
  return {room.cast, room.notice_line, *context.services.cast, context.facts.language};
}
}  // namespace

Task conversation_cast(CastRoom& room, Context& context, Message&) {
  conversation(cast_run(room, context), room.sessions);
  return Task::none();
}

Task cast_choice_pick_display(CastRoom& room, Context&, Message& m) {
  if (room.cast.cast_choice) room.cast.cast_choice->selected = m.get<kind::CastChoicePickDisplay>();
  return Task::none();
}

Task cast_choice_start(CastRoom& room, Context& context, Message&) {
  if (!room.cast.cast_choice) return Task::none();
  CastChoice choice = std::move(*room.cast.cast_choice);
  room.cast.cast_choice.reset();
  room.cast.last_cast_display = choice.selected;
  to_display(cast_run(room, context), choice.content, choice.selected);
  return Task::none();
}

Task cast_choice_cancel(CastRoom& room, Context&, Message&) {
  room.cast.cast_choice.reset();
  return Task::none();
}

Task cast_pending_confirm(CastRoom& room, Context& context, Message&) {
  if (!room.cast.cast_offer) return Task::none();
  std::vector<CastPage> pages = std::move(room.cast.cast_offer->pages);
  room.cast.cast_offer.reset();
  start_pending(cast_run(room, context), std::move(pages));
  return Task::none();
}

Task cast_pending_dismiss(CastRoom& room, Context&, Message&) {
  room.cast.cast_offer.reset();
  return Task::none();
}

Task cast_second_screen_toggle(CastRoom& room, Context&, Message&) {
  room.cast.cast_second_screen = !room.cast.cast_second_screen;
  return Task::none();
}

// The session's pictures offered to cast: each becomes a page (a file is read here; one that
// cannot be read is left out), at most kMaxCastPages of them.
Task cast_pictures_offer(CastRoom& room, Context& context, Message& m) {
  std::vector<CastPage> pages;
  for (auto& picture : m.get<kind::CastPicturesOffer>()) {
    if (pages.size() >= kMaxCastPages) break;
    if (picture.bytes) {
      pages.push_back(page_from_picture(std::move(picture.label), Picture{{}, std::move(picture.bytes)}));
    } else if (picture.path) {
      if (auto page = page_from_file(std::move(picture.label), *picture.path)) pages.push_back(std::move(*page));
    }
  }
  offer_pages(cast_run(room, context), std::move(pages));
  return Task::unchanged();
}

// A tick of the picture picker turns over; the picker's list is the session's pictures when it
// opened.
Task picture_picker_select(CastRoom& room, Context&, Message& m) {
  auto& picker = room.cast.picture_picker;
  const std::uint64_t index = m.get<kind::PicturePickerSelect>();
  if (picker && index < picker->size()) (*picker)[index] = !(*picker)[index];
  return Task::none();
}

}  // namespace veknative::app::cast_feature
