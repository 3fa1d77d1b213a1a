// Handlers of the window's cast messages; the work is the feature's cast operations.
#include <memory>
#include <variant>
#include <vector>

#include "app/cast/actions.hpp"
#include "app/cast/artifact.hpp"
#include "app/cast/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/pages.hpp"
#include "app/cast/payloads.hpp"
#include "app/core/services.hpp"
#include "cast/config.hpp"
#include "cast/qr/qr_image.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/texts.hpp"

namespace veknative::app::cast_feature {

namespace {
CastRun cast_run(CastRoom& room, Context& context) {
  return {room.cast, room.notice_line, *context.services.cast, context.facts.language, context};
}
}  // namespace

Task conversation_cast(CastRoom& room, Context& context, Message&) {
  conversation(cast_run(room, context), room.sessions);
  return Task::none();
}

// The files pane's file that it cannot show casts as a card of its identity; hashing a large
// file takes a while, so its facts are read off the window's thread.
Task cast_previewed_file(CastRoom& room, Context&, Message&) {
  if (!room.previewed_file) return Task::none();
  return Task::blocking(
      [path = *room.previewed_file]() -> toolkit::Msg { return msg::CastFileCardRead(read_file_facts(path)); });
}

// The file's card is drawn with the code of its link below it and offered as one page.
Task cast_file_card_read(CastRoom& room, Context& context, Message& m) {
  const CastFileFacts& facts = m.get<kind::CastFileCardRead>();
  const std::string file_name = std::filesystem::path(facts.path).filename().string();
  const std::string name = file_name.empty() ? facts.path : file_name;
  ReplyCard card;
  card.title = std::string(ui::ui_text(context.facts.language, ui::text_key::LatticeAgent));
  card.markdown = artifact_card_markdown(name, facts.size, facts.digest, facts.path);
  card.light = room.appearance == 1;
  card.font_size = room.font_size;
  auto drawn = context.services.exporter->render_card_png(card);
  if (auto* error = std::get_if<NoticeText>(&drawn)) {
    room.notice_line = NoticeText(ui::text_key::CastFailedReason).with("reason", *error);
    return Task::none();
  }
  const auto config = cast::load_cast_config_at(room.config_root / "cast" / "config.json");
  const std::string link = artifact_link(cast::cast_public_base_from_env(config), facts.path);
  auto with_code = cast::qr::render_qr_png(std::get<PngCard>(drawn).png, link);
  if (!with_code) {
    room.notice_line = NoticeText(ui::text_key::CastFailedReason, {{"reason", with_code.error()}});
    return Task::none();
  }
  CastPage page;
  page.label = name;
  page.format = "png";
  page.image = std::make_shared<const std::vector<std::uint8_t>>(with_code->begin(), with_code->end());
  offer_pages(cast_run(room, context), {std::move(page)});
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
