// The phone preview's window choice: a chosen window becomes the capture target and is captured
// as a PNG frame; without a window the capture ends with its reason.
#include <gtest/gtest.h>

#include "app/preview/messages.hpp"
#include "app/preview/update.hpp"
#include "toolkit/task_impl.hpp"

namespace veknative::app {
namespace {

namespace pf = preview_feature;

TEST(PreviewWindowChoice, AChosenWindowIsCapturedAndNoWindowEndsTheCapture) {
  PreviewSlice state;
  state.capture_in_flight = true;
  auto task = pf::choose_preview_window(state, std::nullopt);
  EXPECT_TRUE(task.empty());
  EXPECT_EQ(state.last_error, "no window available for preview");
  EXPECT_FALSE(state.capture_in_flight);
  EXPECT_FALSE(state.target_window);

  task = pf::choose_preview_window(state, 42u);
  EXPECT_EQ(state.target_window, 42u);
  ASSERT_EQ(task.actions().size(), 1u);
  const auto* shot = std::get_if<toolkit::act::TakeScreenshot>(&task.actions()[0]->what);
  ASSERT_NE(shot, nullptr);
  toolkit::Screenshot picture;
  picture.width = 2;
  picture.height = 1;
  picture.rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  auto answer = shot->f(picture);
  const auto* message = answer.get<Message>();
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(message->kind(), kind::PreviewWindowFrame);
  const auto& frame = message->get<kind::PreviewWindowFrame>();
  EXPECT_EQ(frame.width, 2u);
  EXPECT_EQ(frame.height, 1u);
  ASSERT_TRUE(frame.encoded);
  EXPECT_EQ(frame.encoded->substr(0, 4), "\x89PNG");
}

TEST(PreviewWindowChoice, AShortOrEmptyPictureGivesAFrameWithoutBytes) {
  toolkit::Screenshot shot;
  shot.width = 4;
  shot.height = 4;
  shot.rgba.assign(8, 0);  // far fewer bytes than 4 × 4 pixels need
  EXPECT_FALSE(pf::frame_of(shot, "w").encoded);
  EXPECT_FALSE(pf::frame_of(toolkit::Screenshot{}, "w").encoded);
}

}  // namespace
}  // namespace veknative::app
