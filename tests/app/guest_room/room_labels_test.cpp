// The joined room's transcript labels each prompt by its author, in either language.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "app/guest_room/state.hpp"
#include "app/guest_room/views.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

// Each prompt of the room is labelled by who wrote it: "You" for this guest's own, another guest
// by name, the owner's own as the owner's; replies are the owner's AI.
TEST(GuestRoomPage, EachPromptIsLabelledByItsAuthor) {
  testing::offscreen_gui();
  testing::Harness h(testing::english());
  auto& s = h.app().collab_rooms;
  collab::JoinedRoom joined;
  joined.link = collab::RoomLink{"http://127.0.0.1:17882/c/room1/", "room1", "", "http://127.0.0.1:17882/c/room1/"};
  joined.bootstrap.space.title = "Payments refactor";
  joined.bootstrap.me = {"Ann", "write", "editor"};  // this guest
  s.joined_room = std::move(joined);
  s.room.items = {{1, "user", "message", "First from Ann", std::nullopt, "Ann"},
                  {2, "user", "message", "Then from Bob", std::nullopt, "Bob"},
                  {3, "user", "message", "And the owner", std::nullopt, std::nullopt},
                  {4, "assistant", "message", "The reply"}};
  struct Look {
    UiLanguage language;
    std::vector<std::pair<std::string, std::string>> labelled;  // label, then the text under it
  } looks[] = {{UiLanguage::English, {{"You", "First from Ann"}, {"Bob", "Then from Bob"}, {"Owner", "And the owner"}, {"Owner AI", "The reply"}}},
               {UiLanguage::Chinese, {{"你", "First from Ann"}, {"Bob", "Then from Bob"}, {"发起者", "And the owner"}, {"发起者的 AI", "The reply"}}}};
  for (const auto& look : looks) {
    h.app().ui_language = look.language;
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(views::view_guest_room_page(GuestRoomView(h.app()), ui::palette_for(0)), {820, 620}, 1,
                                   ui::app_theme(0));
    std::vector<toolkit::DrawnLine> lines = drawn.lines();
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.bounds.y < b.bounds.y; });
    std::vector<std::string> order;
    for (const auto& l : lines) order.push_back(l.text);
    for (const auto& [label, text] : look.labelled) {
      const auto at = std::find(order.begin(), order.end(), text);
      ASSERT_NE(at, order.end()) << text;
      ASSERT_NE(at, order.begin()) << text;
      EXPECT_EQ(*(at - 1), label) << "the line above " << text;
    }
  }
}

}  // namespace
}  // namespace veknative::app
