#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/composer/messages.hpp"
#include "app/kit/input.hpp"
#include "app/window/event_filters.hpp"
#include "app/core/payload_names.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/tickets/form.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "tickets/client.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

namespace tev = toolkit::ev;
using EventStatus = toolkit::Status;  // the event's status, not the App's result type

TEST(WindowEventFilters, EventsBecomeTheirMessages) {
  struct Row {
    toolkit::Event event;
    EventStatus status;
    std::optional<MessageKind> kind;
  };
  std::vector<Row> rows = {
      {tev::KeyPressed{}, EventStatus::Captured, kind::KeyboardEvent},
      {tev::KeyReleased{}, EventStatus::Ignored, kind::KeyboardEvent},
      {tev::ModifiersChanged{}, EventStatus::Ignored, kind::KeyboardEvent},
      {tev::FileHovered{"/a"}, EventStatus::Ignored, kind::FileHovered},
      {tev::FileDropped{"/a"}, EventStatus::Ignored, kind::FileDropped},
      {tev::FilesHoveredLeft{}, EventStatus::Ignored, kind::FileHoverLeft},
      {tev::ScaleFactorChanged{2.0f}, EventStatus::Ignored, kind::WindowRescaled},
      {tev::WindowFocused{}, EventStatus::Ignored, kind::WindowFocusChanged},
      {tev::WindowUnfocused{}, EventStatus::Ignored, kind::WindowFocusChanged},
      {tev::CursorMoved{{3, 4}}, EventStatus::Ignored, kind::CursorMoved},
      {tev::ButtonReleased{toolkit::MouseButton::Left}, EventStatus::Captured, kind::PointerReleasedAfterDrag},
      {tev::ButtonPressed{toolkit::MouseButton::Left}, EventStatus::Ignored, kind::PointerPressed},
      {tev::ButtonPressed{toolkit::MouseButton::Left}, EventStatus::Captured, std::nullopt},
      {tev::ButtonPressed{toolkit::MouseButton::Right}, EventStatus::Ignored, std::nullopt},
      {tev::ButtonReleased{toolkit::MouseButton::Right}, EventStatus::Ignored, std::nullopt},
      {tev::WheelScrolled{true, 0, 2}, EventStatus::Ignored, kind::WheelScrolled},
      {tev::WindowResized{}, EventStatus::Ignored, std::nullopt},
      {tev::CloseRequested{}, EventStatus::Ignored, std::nullopt},
      {tev::CursorLeft{}, EventStatus::Ignored, std::nullopt},
  };
  for (const auto& row : rows) {
    auto m = filter_window_event(row.event, row.status);
    EXPECT_EQ(m ? std::optional<MessageKind>(m->kind()) : std::nullopt, row.kind) << row.event.index();
  }
  EXPECT_EQ(*filter_cursor(tev::CursorMoved{{3, 4}}), msg::CursorMoved(Point{3, 4}));
  EXPECT_EQ(*filter_files(tev::FileDropped{"/x.png"}), msg::FileDropped(Path("/x.png")));
}

TEST(WindowEventFilters, WheelCountsLinesAndScalesPixels) {
  for (auto [event, lines] : std::vector<std::pair<tev::WheelScrolled, float>>{
           {{false, 0, -120}, -3.0f}, {{true, 0, 2}, 2.0f}, {{true, 5, 0}, 0.0f}, {{false, 40, 0}, 0.0f}}) {
    auto m = filter_wheel(event);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->get<kind::WheelScrolled>(), lines);
  }
}

TEST(WindowEventFilters, ChordsAndFileDrop) {
  auto key = [](std::string c) {
    toolkit::Key k;
    k.character = std::move(c);
    return k;
  };
  using namespace toolkit;
  EXPECT_TRUE(is_copy_chord(key("c"), kCtrl));
  EXPECT_TRUE(is_copy_chord(key("C"), kCtrl | kShift));
  EXPECT_FALSE(is_copy_chord(key("c"), kCtrl | kAlt));
  EXPECT_FALSE(is_copy_chord(key("c"), kNoModifiers));
  EXPECT_FALSE(is_copy_chord(key("cc"), kCtrl));
  EXPECT_TRUE(is_paste_chord(key("v"), kCtrl | kLogo));
  toolkit::Key arrow;
  arrow.named = NamedKey::ArrowUp;
  EXPECT_FALSE(is_paste_chord(arrow, kCtrl));

  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* n) -> std::optional<std::string> {
      auto it = vars.find(n);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_TRUE(file_drop_available(env({{"WAYLAND_DISPLAY", ""}})));
  EXPECT_TRUE(file_drop_available(env({})));
  EXPECT_FALSE(file_drop_available(env({{"WAYLAND_SOCKET", "3"}})));
}

TEST(ViewFrame, FrameTimingOnlyWhenSwitchedOn) {
  testing::HarnessOptions o;
  o.env = {{"VEKNATIVE_FRAME_LOG", "on"}};
  testing::Harness on(o);
  int built = 0;
  on.app().root_view = [&](const App&) {
    ++built;
    on.clock->advance(std::chrono::milliseconds(5));
    return toolkit::Element();
  };
  (void)on.app().view();
  (void)on.app().view();
  EXPECT_EQ(built, 2);
  // The view only draws: the toolkit times its builds, and the record is as it was.
  ASSERT_TRUE(on.app().window.view_flags.frame_stats);
  EXPECT_EQ(on.app().window.view_flags.frame_stats->frames, 0u);
  EXPECT_TRUE(on.frame_sink->lines.empty());

  testing::Harness off;
  (void)off.app().view();
  EXPECT_FALSE(off.app().window.view_flags.frame_stats);
  EXPECT_FALSE(off.app().subscription().recipes().empty());
}

TEST(SharedHelpers, PathSegmentsNoticesAndContentParts) {
  EXPECT_EQ(tickets::encode_path_segment("a b/é"), "a%20b%2F%C3%A9");
  EXPECT_EQ(tickets::encode_path_segment("Az09-._~"), "Az09-._~");
  auto chinese = shadowing_copy_notices({"C:/old/VEKNative.exe"}, ui::UiLanguage::Chinese);
  ASSERT_EQ(chinese.size(), 1u);
  EXPECT_EQ(chinese[0].title, "注意");
  EXPECT_NE(chinese[0].text.find("C:/old/VEKNative.exe"), std::string::npos);
  EXPECT_TRUE(shadowing_copy_notices({}, ui::UiLanguage::English).empty());
  EXPECT_EQ(tickets_feature::new_ticket_form(tickets::TicketKind::Defect).kind, tickets::TicketKind::Defect);
  EXPECT_EQ(tickets_feature::new_ticket_form(tickets::TicketKind::Requirement).priority, 2);

  vek::wire::WorkspaceView w;
  w.workspace_id = "w1";
  EXPECT_EQ(keep_listed_workspace("w1", {w}), std::optional<std::string>("w1"));
  EXPECT_FALSE(keep_listed_workspace("w2", {w}));

  std::vector<nlohmann::json> parts = {
      {{"type", "file"}, {"attachment", {{"attachmentId", "f1"}}}},
      {{"type", "file"}},
      {{"type", "image"}, {"attachment", {{"attachmentId", "i1"}, {"bytes", 3}}}},
      {{"type", "image"}},
      {{"type", "text"}, {"text", "x"}},
  };
  EXPECT_EQ(file_attachment_ids(parts), (std::vector<std::string>{"f1"}));
  auto images = image_parts(parts);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].attachment_id, "i1");
  EXPECT_EQ(images[0].media_type, "image/png");
}

}  // namespace
}  // namespace veknative::app
