// The phone preview's window choice: a named window becomes the program window and its screenshot
// is taken; without a window the capture ends with its reason.
#include <gtest/gtest.h>

#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/update.hpp"
#include "app/phone_preview/payloads.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::app {
namespace {

namespace pf = phone_preview_feature;

TEST(PreviewWindowChoice, AChosenWindowIsCapturedAndNoWindowEndsTheCapture) {
  PreviewSlice state;
  state.exchange = phone_preview::PreviewState{};
  state.exchange->capture_in_flight = true;
  auto task = pf::choose_preview_window(state, std::nullopt);
  EXPECT_TRUE(task.empty());
  EXPECT_EQ(state.exchange->last_error, "no window available for preview");
  EXPECT_FALSE(state.exchange->capture_in_flight);
  EXPECT_FALSE(state.program_window);

  task = pf::choose_preview_window(state, 42u);
  EXPECT_EQ(state.program_window, 42u);
  ASSERT_EQ(task.actions().size(), 1u);
  const auto* shot = std::get_if<toolkit::act::TakeScreenshot>(&task.actions()[0]->what);
  ASSERT_NE(shot, nullptr);
  toolkit::Screenshot picture;
  picture.width = 2;
  picture.height = 1;
  picture.scale = 2.0f;
  picture.rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  auto answer = shot->f(picture);
  const auto* message = answer.get<Message>();
  ASSERT_NE(message, nullptr);
  ASSERT_EQ(message->kind(), kind::PreviewWindowFrame);
  const auto& frame = message->get<kind::PreviewWindowFrame>();
  ASSERT_TRUE(frame.shot);
  EXPECT_EQ(*frame.shot, picture);
}

}  // namespace
}  // namespace veknative::app
