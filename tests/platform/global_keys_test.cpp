// The system-wide chords on a virtual X server of the test's own: chords taken from the root
// window and pressed with `xdotool`, a second X client that holds a chord first, and the
// accelerator texts the layer reads.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "platform/private_x_server.hpp"
#include "platform/global_keys.hpp"

namespace veknative::platform {
namespace global_keys_test {

using Kind = GlobalKeyEvent::Kind;

TEST(GlobalKeys, ReadsAcceleratorTexts) {
  struct Case {
    std::string text;
    std::optional<Accelerator> expected;
  };
  const Case cases[] = {
      {"CTRL+SHIFT+s", Accelerator{true, false, true, 0x73}},
      {"ALT+F5", Accelerator{false, true, false, 0xffc2}},
      {"SHIFT+ALT+CTRL+F12", Accelerator{true, true, true, 0xffc9}},
      {"CTRL++", Accelerator{true, false, false, '+'}},
      {"CTRL+Page_Up", Accelerator{true, false, false, 0xff55}},
      {"CTRL+space", Accelerator{true, false, false, 0x20}},
      {"ALT+\xc3\xa9", Accelerator{false, true, false, 0xe9}},            // é, Latin-1
      {"CTRL+\xd0\xb6", Accelerator{true, false, false, 0x01000436}},    // ж, beyond Latin-1
      {"CTRL+", std::nullopt},
      {"CTRL+F0", std::nullopt},
      {"CTRL+Nothing", std::nullopt},
      {"CTRL+CTRL+s", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_accelerator(c.text), c.expected) << c.text;
}

TEST(GlobalKeys, NoXServerMeansNoLayer) {
  EXPECT_EQ(GlobalKeys::open_x11(":4093"), nullptr);
}

// A virtual X server for one test, on a display number it picks itself.
class GlobalKeysOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = server_.start("320x240x24");
    ASSERT_FALSE(display_.empty());
  }
  void TearDown() override { server_.stop(); }

  // Presses a chord as a user would, through the X server's test extension.
  void press(const std::string& chord) {
    base::ProcessSpec spec;
    spec.program = "xdotool";
    spec.args = {"key", chord};
    spec.env = {{"DISPLAY", display_}};
    auto run = base::Process::spawn(spec);
    ASSERT_TRUE(run.ok()) << "xdotool is not installed";
    ASSERT_EQ(base::exit_code_of(run.value().wait()), 0) << "xdotool key " << chord;
  }

  // The next event, waiting for the layer's thread (none when nothing came within a long while).
  static std::optional<GlobalKeyEvent> next(GlobalKeys& keys) {
    for (int i = 0; i < 1000; ++i) {
      if (auto e = keys.try_next()) return e;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  platformtest::PrivateXServer server_;
  std::string display_;
};

TEST_F(GlobalKeysOnX, PressesOfTheTakenChordsArriveBySlot) {
  auto keys = GlobalKeys::open_x11(display_);
  ASSERT_NE(keys, nullptr);
  keys->take({"CTRL+SHIFT+s", "CTRL+SHIFT+F5"});
  EXPECT_EQ(next(*keys), (GlobalKeyEvent{Kind::Registered, 0, ""}));

  // Other modifiers, or none, are not the chord; Caps Lock held does not change it.
  press("ctrl+s");
  press("ctrl+alt+shift+s");
  press("ctrl+shift+F5");
  EXPECT_EQ(next(*keys), (GlobalKeyEvent{Kind::Pressed, 1, ""}));
  press("Caps_Lock");
  press("ctrl+shift+s");
  EXPECT_EQ(next(*keys), (GlobalKeyEvent{Kind::Pressed, 0, ""}));
  press("Caps_Lock");

  // A new pair replaces the old one.
  keys->take({"ALT+F7", "CTRL+SHIFT+F5"});
  EXPECT_EQ(next(*keys), (GlobalKeyEvent{Kind::Registered, 0, ""}));
  press("ctrl+shift+s");
  press("alt+F7");
  EXPECT_EQ(next(*keys), (GlobalKeyEvent{Kind::Pressed, 0, ""}));
  EXPECT_EQ(keys->try_next(), std::nullopt);
}

TEST_F(GlobalKeysOnX, AChordHeldByAnotherClientFailsTheWholeRequest) {
  auto first = GlobalKeys::open_x11(display_);
  auto second = GlobalKeys::open_x11(display_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->take({"CTRL+SHIFT+s", "CTRL+SHIFT+f"});
  ASSERT_EQ(next(*first), (GlobalKeyEvent{Kind::Registered, 0, ""}));

  second->take({"ALT+F5", "CTRL+SHIFT+s"});
  EXPECT_EQ(next(*second), (GlobalKeyEvent{Kind::Failed, 0, "CTRL+SHIFT+s is already taken by another program"}));
  // All or none: the chord that was free is not kept by the failed request.
  first->take({"CTRL+SHIFT+s", "ALT+F5"});
  EXPECT_EQ(next(*first), (GlobalKeyEvent{Kind::Registered, 0, ""}));
  press("alt+F5");
  EXPECT_EQ(next(*first), (GlobalKeyEvent{Kind::Pressed, 1, ""}));

  // Once the holder lets go, the other's new request succeeds and gets the presses.
  first.reset();
  second->take({"ALT+F5", "CTRL+SHIFT+s"});
  EXPECT_EQ(next(*second), (GlobalKeyEvent{Kind::Registered, 0, ""}));
  press("ctrl+shift+s");
  EXPECT_EQ(next(*second), (GlobalKeyEvent{Kind::Pressed, 1, ""}));

  // A key that no key of the keyboard gives is refused with its name.
  second->take({"CTRL+\xd0\xb6", "ALT+F5"});
  EXPECT_EQ(next(*second), (GlobalKeyEvent{Kind::Failed, 0, "no key of this keyboard gives CTRL+\xd0\xb6"}));
}

}  // namespace global_keys_test
}  // namespace veknative::platform
