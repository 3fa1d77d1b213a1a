// The sidebar's saved remote rooms: open one, forget one, import a remote link.
#include "app/guest_room/state.hpp"
#include "app/guest_room/views.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/popover.hpp"
#include "app/kit/sidebar_buttons.hpp"
#include "base/text.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/guest_room.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace {}  // namespace

tk::Element view_remote_rooms(const GuestRoomView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  tk::Flex col = tk::column().spacing(3).padding(tk::Padding(8, 0, 6, 0)).width(Length::fill());
  col.push(tk::row({tk::text(std::string(ui::ui_text(language, K::Collaboration))).size(10).color(p.faint),
                    tk::horizontal_space(),
                    ui::icon_button(p, ui::icon(ui::IconKind::Plus, 13, p.muted), tk::Msg(msg::RoomNewJoin()))})
               .spacing(2)
               .padding(tk::Padding(0, 2, 3, 8))
               .align_items(tk::Align::Centre)
               .width(Length::fill()));
  const ui::Palette pal = p;
  const auto& rooms = app.collab_rooms.rooms;
  if (rooms.empty()) {
    col.push(tk::button(tk::text(std::string(ui::ui_text(language, K::ImportRemoteLink))).size(10).color(p.muted))
                 .width(Length::fill())
                 .padding(tk::Padding(4, 6, 4, 26))
                 .on_press(tk::Msg(msg::RoomNewJoin()))
                 .style([pal](const tk::Theme&, tk::ButtonStatus s) { return sidebar_text_button(pal, s); }));
    return col;
  }
  for (const auto& room : rooms) {
    const std::string key = room.room_base + "|" + room.slug;
    const bool current = app.collab_rooms.current_room_key == key;
    std::string name = room.title ? std::string(base::trim_ascii(*room.title)) : std::string();
    if (name.empty()) name = room.slug;
    const std::string_view access = ui::ui_text(language, room.tier == "write" ? K::RW : K::RO);
    tk::Element content = tk::row({ui::icon(ui::IconKind::People, 13, current ? p.accent : p.faint),
                                   tk::text(ui::truncate_chars(name, 20))
                                       .size(11)
                                       .color(current ? p.text : p.muted)
                                       .wrapping(tk::Wrapping::None),
                                   tk::text(std::string(access)).size(9).color(p.faint)})
                              .spacing(6)
                              .align_items(tk::Align::Centre);
    tk::Element open =
        tk::button(content)
            .width(Length::fill())
            .padding(tk::Padding(4, 6, 3, 7))
            .on_press(tk::Msg(msg::RoomSavedOpen(key)))
            .style([pal, current](const tk::Theme&, tk::ButtonStatus) {
              return current ? still_button(pal.surface, pal.text, 6) : still_button(tk::Background{}, pal.muted, 6);
            });
    tk::Element forget = tk::container(sidebar_icon_button(p, ui::IconKind::Close, p.faint, msg::RoomSavedForget(key)))
                             .padding(tk::Padding(0, 2, 0, 0));
    col.push(tk::row({open, forget}).align_items(tk::Align::Centre).width(Length::fill()));
  }
  return col;
}

}  // namespace veknative::app::views
