// The window's phone-preview port on a virtual X server of the test's own, with windows of known
// title, class and colour: the window the `window` setting names (title or owner, ASCII case
// ignored, small windows passed over), a window captured by the phone's id and one that is gone,
// where a window lies, and a captured window turned into the phone's frame.
#include "windowed/desktop_preview.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/update.hpp"
#include "app/phone_preview/payloads.hpp"
#include "picture/picture.hpp"
#include "platform/private_x_server.hpp"
#include "platform/x_test_client.hpp"
#include "temp_folder.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::windowed {
namespace {

namespace fs = std::filesystem;

// DISPLAY names the test's server while it runs.
class DisplayEnv {
 public:
  explicit DisplayEnv(const std::string& display) {
    if (const char* v = std::getenv("DISPLAY")) saved_ = v;
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayEnv() {
    if (saved_) ::setenv("DISPLAY", saved_->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }

 private:
  std::optional<std::string> saved_;
};

std::array<int, 3> middle(const platform::Pixels& p) {
  const auto i = (static_cast<std::size_t>(p.height / 2) * p.width + p.width / 2) * 4;
  return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
}

TEST(DesktopPreview, FindsCapturesAndPlacesTheDesktopsWindows) {
  platformtest::PrivateXServer server;
  const std::string display = server.start("640x480x24");
  ASSERT_FALSE(display.empty());
  DisplayEnv env(display);
  platformtest::TestClient client(display);
  const auto shop = client.make("Shop page", "Browser", 0xff0000, 20, 30, 300, 200);
  client.make("Shop tiny", "Browser", 0x00ff00, 400, 10, 100, 100);
  const auto notes = client.make("Notes", "Editor", 0x0000ff, 340, 200, 250, 150);
  auto port = make_desktop_preview();

  auto listed = port->list_windows();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);

  struct Match {
    const char* text;
    const char* title;  // none: no window matches
    std::array<int, 3> colour;
  };
  for (const auto& m : {Match{"SHOP", "Shop page", {255, 0, 0}}, Match{"editor", "Notes", {0, 0, 255}}, Match{"tiny", nullptr, {}}}) {
    SCOPED_TRACE(m.text);
    auto got = port->capture_matching_window(m.text);
    if (!m.title) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "no window matches tiny (3 on-screen windows)");
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->second.title, m.title);
    EXPECT_EQ(middle(got->first), m.colour);
  }

  auto by_id = port->capture_window(static_cast<std::uint32_t>(notes));
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(by_id->first.width, 250u);
  EXPECT_EQ(by_id->second.app_name, "Editor");
  EXPECT_EQ(port->window_origin(shop), (std::optional<std::pair<float, float>>{{20.0f, 30.0f}}));
  EXPECT_NE(port->input_sink(), nullptr);

  // The captured window as the phone's frame, through the preview's frame action.
  const vektest::TempFolder root("vek-desktop-preview-");
  app::PreviewSlice slice;
  slice.exchange = phone_preview::PreviewState{};
  slice.exchange->dir = root / "pc-preview";
  slice.exchange->config.width = 200;
  const auto shot = app::WindowShot{std::make_shared<const platform::Pixels>(by_id->first), by_id->second};
  auto task = app::phone_preview_feature::window_frame(slice, shot);
  ASSERT_EQ(task.actions().size(), 1u);
  const auto* work = std::get_if<toolkit::act::Blocking>(&task.actions()[0]->what);
  ASSERT_NE(work, nullptr);
  const auto answer = work->work();
  ASSERT_NE(answer.get<app::Message>(), nullptr);
  EXPECT_EQ(answer.get<app::Message>()->get<app::kind::PreviewPublishResult>(), std::nullopt);
  std::ifstream in(slice.exchange->dir / "frame.jpg", std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), {});
  auto frame = picture::decode_picture(jpeg);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->width, 200u);
  EXPECT_EQ(frame->height, 120u);
  const auto i = (static_cast<std::size_t>(60) * frame->width + 100) * 4;
  EXPECT_LT(frame->pixels[i], 40);
  EXPECT_GT(frame->pixels[i + 2], 215) << "the blue of the window";
  const auto meta = nlohmann::json::parse(std::ifstream(slice.exchange->dir / "frame.json"));
  EXPECT_EQ(meta["label"], "Editor — Notes");

  client.close(notes);
  auto gone = port->capture_window(static_cast<std::uint32_t>(notes));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "window " + std::to_string(static_cast<std::uint32_t>(notes)) + " is gone");
}

}  // namespace
}  // namespace veknative::windowed
