// The system-wide registration of the two screenshot chords as the App drives it: registering
// both at start, again after each new chord and on Retry, the answers folded into the registration
// state, and the chords matched inside the window only while the desktop does not deliver them.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/settings/state.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace global_shortcuts_test {

namespace tev = toolkit::ev;
using toolkit::NamedKey;

// The desktop's side: what the App asked, and the answers it is to get.
class RecordedDesktop : public ShortcutRegistration {
 public:
  std::deque<ShortcutEvent> answers;
  std::vector<std::string> calls;
  std::optional<ShortcutEvent> try_next() override {
    if (answers.empty()) return std::nullopt;
    asked = false;
    auto e = std::move(answers.front());
    answers.pop_front();
    return e;
  }
  void register_chords(const std::string& a, const std::string& b) override {
    calls.push_back(a + " / " + b);
    asked = true;
  }
  void unregister() override {
    calls.push_back("release");
    asked = false;
  }
  bool waiting() const override { return asked; }
  void set_waker(std::function<void()>) override {}
  bool asked = false;
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }
};

Message press(std::string character, std::uint32_t mods) {
  return msg::KeyboardEvent(toolkit::Event(tev::KeyPressed{toolkit::Key{NamedKey::None, std::move(character)}, mods, ""}));
}
constexpr std::uint32_t kCtrlShift = toolkit::kCtrl | toolkit::kShift;
// The screenshot's end in this build, which has no screen capture of its own.
constexpr const char* kNoCapture = "screenshot failed: screen capture is not supported on this platform";

// 0 unavailable, 1 registering, 2 registered, 3 failed.
int state(const App& a) {
  if (a.settings.shortcut_error) return 3;
  if (global_shortcuts_registering(a.settings)) return 1;
  return a.settings.shortcuts_registered ? 2 : 0;
}

TEST(GlobalShortcuts, RegisteredAgainAfterEachChangeAndOnRetry) {
  testing::Harness h(testing::english());
  h.tick();  // past the start-up steps
  auto& a = h.app();
  auto desktop = std::make_shared<RecordedDesktop>();
  a.settings.shortcut_events = desktop;
  retry_global_shortcuts(a.settings, a.prefs, a.preferences_ready);
  EXPECT_EQ(desktop->take_calls(), (std::vector<std::string>{"release", "CTRL+SHIFT+s / CTRL+SHIFT+f"}));
  EXPECT_EQ(state(a), 1);
  desktop->answers = {shortcut_event::Registered{}};
  h.tick();
  EXPECT_EQ(state(a), 2);

  // Registered: the desktop delivers the chord, so the window's own key press starts nothing.
  a.session_model.status_line.clear();
  h.deliver(press("s", kCtrlShift));
  EXPECT_EQ(a.session_model.status_line, "");

  // A captured chord and a reset each register the pair again.
  h.deliver(msg::ShortcutCaptureStart(0));
  h.deliver(press("k", toolkit::kCtrl | toolkit::kAlt));
  EXPECT_EQ(desktop->take_calls(), (std::vector<std::string>{"release", "CTRL+ALT+k / CTRL+SHIFT+f"}));
  EXPECT_EQ(state(a), 1);
  h.deliver(msg::ShortcutReset(0));
  EXPECT_EQ(desktop->take_calls(), (std::vector<std::string>{"release", "CTRL+SHIFT+s / CTRL+SHIFT+f"}));

  // Refused: the reason, cut, on the status line; the chords work inside the window.
  desktop->answers = {shortcut_event::Failed{"CTRL+SHIFT+s is already taken by another program"}};
  h.tick();
  EXPECT_EQ(state(a), 3);
  EXPECT_EQ(a.session_model.status_line, "global shortcuts unavailable: CTRL+SHIFT+s is already taken by another program");
  EXPECT_EQ(a.settings.shortcut_notice, std::nullopt) << "the capture's hint line stays clear";
  h.deliver(press("s", kCtrlShift));
  EXPECT_EQ(a.session_model.status_line, kNoCapture) << "the free-drag screenshot ran";

  // Retry drops the failure and asks again.
  h.deliver(msg::GlobalShortcutsReset());
  EXPECT_EQ(desktop->take_calls(), (std::vector<std::string>{"release", "CTRL+SHIFT+s / CTRL+SHIFT+f"}));
  EXPECT_EQ(state(a), 1);
}

TEST(GlobalShortcuts, WithoutADesktopLayerTheChordsStayInTheWindow) {
  testing::Harness h(testing::english());
  auto& a = h.app();
  retry_global_shortcuts(a.settings, a.prefs, a.preferences_ready);
  h.deliver(msg::GlobalShortcutsReset());
  EXPECT_EQ(state(a), 0);
  h.deliver(press("f", kCtrlShift));
  EXPECT_EQ(a.session_model.status_line, kNoCapture) << "the all-displays screenshot ran";
}

}  // namespace global_shortcuts_test
}  // namespace veknative::app
