// The phone's events as input primitives: positions, wheel notches, keys with modifiers, text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "phone_preview/inject.hpp"

namespace veknative::phone_preview {
namespace {

// Writes each primitive as a short line; a key press can be made to fail.
class Recorder final : public InputSink {
 public:
  std::vector<std::string> calls;
  std::optional<std::uint32_t> refuse_key;
  Status raise(const platform::ScreenWindow& w) override { return note(fmt::format("raise {}", w.id)); }
  Status move_pointer(int x, int y) override { return note(fmt::format("move {},{}", x, y)); }
  Status button(int b, bool press) override { return note(fmt::format("button {} {}", b, press ? "down" : "up")); }
  Status key(std::uint32_t keysym, bool press) override {
    if (press && refuse_key == keysym) return err("refused");
    return note(fmt::format("key {:#x} {}", keysym, press ? "down" : "up"));
  }
  Status type_keysym(std::uint32_t keysym) override { return note(fmt::format("type {:#x}", keysym)); }
  // The desktop as the sink reports it: the window where it lies now (none: gone), and the focus.
  std::optional<platform::ScreenWindow> now;
  bool focused = true;
  Result<std::optional<platform::ScreenWindow>> locate(const platform::ScreenWindow&) override { return now; }
  Result<bool> has_focus(const platform::ScreenWindow&) override { return focused; }

 private:
  Status note(std::string line) {
    calls.push_back(std::move(line));
    return {};
  }
};

using Calls = std::vector<std::string>;

TEST(PreviewInject, EventsBecomePrimitives) {
  const ScreenRect rect{100, 200, 800, 600};
  struct Case {
    InputEvent event;
    ScreenRect rect;
    Calls calls;
    const char* error = nullptr;
  };
  const Case cases[] = {
      {PointerEvent{0.5, 0.5, "down"}, rect, {"move 500,500", "button 1 down"}},
      {PointerEvent{1, 1, "up"}, rect, {"move 900,800", "button 1 up"}},
      {PointerEvent{0.5, 0.5, "move"}, {10, 10, 0, 0}, {"move 11,11"}},  // a size of 0 counts as 1
      {PointerEvent{0, 0, "right"}, rect, {"move 100,200", "button 3 down", "button 3 up"}},
      {PointerEvent{0, 0, "double"}, rect, {"move 100,200", "button 1 down", "button 1 up", "button 1 down", "button 1 up"}},
      {PointerEvent{0, 0, "Down"}, rect, {}, "unknown pointer action Down"},
      {ScrollEvent{0, 0, 0, 2.6}, rect, {"move 100,200", "button 4 down", "button 4 up", "button 4 down", "button 4 up", "button 4 down", "button 4 up"}},
      {ScrollEvent{0, 0, 5, -0.4}, rect, {"move 100,200"}},
      {KeyEvent{"Enter", {"ctrl", "Shift"}}, rect, {"key 0xffe3 down", "key 0xff0d down", "key 0xff0d up", "key 0xffe3 up"}},
      {KeyEvent{"ArrowLeft", {}}, rect, {"key 0xff51 down", "key 0xff51 up"}},
      {KeyEvent{"a", {"ctrl"}}, rect, {}, "unsupported key a"},
      {KeyEvent{"F5", {}}, rect, {}, "unsupported key F5"},
      {TextEvent{"\u00e9a\U0001F600"}, rect, {"type 0xe9", "type 0x61", "type 0x101f600"}},
  };
  for (const auto& c : cases) {
    Recorder sink;
    auto result = inject_input(sink, c.rect, c.event);
    EXPECT_EQ(sink.calls, c.calls);
    if (c.error)
      EXPECT_EQ(result ? std::string("ok") : result.error(), c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

TEST(PreviewInject, WheelNotchesAreCapped) {
  for (double dy : {-30.0, 1e308, -1e308}) {
    Recorder sink;
    ASSERT_TRUE(inject_input(sink, {0, 0, 10, 10}, ScrollEvent{0.5, 0.5, 0, dy}));
    EXPECT_EQ(sink.calls.size(), 1u + 2 * 20) << dy;
    EXPECT_EQ(sink.calls[1], dy > 0 ? "button 4 down" : "button 5 down");
  }
}

TEST(PreviewInject, AFailedKeyReleasesTheHeldModifiers) {
  Recorder sink;
  sink.refuse_key = 0xff09;
  auto result = inject_input(sink, {}, KeyEvent{"tab", {"ctrl", "shift"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(sink.calls, (Calls{"key 0xffe3 down", "key 0xffe1 down", "key 0xffe1 up", "key 0xffe3 up"}));
}

TEST(PreviewInject, WindowTargetsAreValidatedRaisedAndMappedBelowTheBand) {
  platform::ScreenWindow w;
  w.id = 7;
  w.left = 50;
  w.top = 60;
  w.width = 400;
  w.height = 300;
  w.client_inset_y = 20;
  Recorder sink;
  ASSERT_TRUE(focus_target_window(sink, w, 30, PointerEvent{0, 0, "move"}));
  EXPECT_EQ(sink.calls, (Calls{"raise 7", "move 50,110"}));
  Recorder refused;
  auto bad = focus_target_window(refused, w, 0, PointerEvent{1.5, 0, "move"});
  EXPECT_EQ(bad ? std::string("ok") : bad.error(), "u must be within 0..=1");
  EXPECT_TRUE(refused.calls.empty());
}

// Chords the desktop answers never leave the phone; the others go to the window.
TEST(PreviewInject, DesktopChordsAreRefused) {
  struct Case {
    KeyEvent key;
    bool refused;
  };
  const Case cases[] = {
      {{"tab", {"alt"}}, true},          {{"Tab", {"alt", "shift"}}, true}, {{"delete", {"ctrl", "alt"}}, true},
      {{"backspace", {"control", "option"}}, true}, {{"left", {"super"}}, true}, {{"up", {"cmd"}}, true},
      {{"esc", {"ctrl"}}, true},         {{"escape", {"alt"}}, true},       {{"left", {"ctrl", "alt"}}, true},
      {{"tab", {"ctrl"}}, false},        {{"tab", {"shift"}}, false},       {{"left", {"alt"}}, false},
      {{"delete", {"ctrl"}}, false},     {{"enter", {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.key);
    EXPECT_EQ(desktop_chord(c.key), c.refused);
    Recorder sink;
    auto result = inject_input(sink, {0, 0, 10, 10}, c.key);
    EXPECT_EQ(static_cast<bool>(result), !c.refused);
    if (c.refused) {
      EXPECT_TRUE(sink.calls.empty()) << "not a key goes down";
      EXPECT_NE(result.error().find("belongs to the desktop"), std::string::npos) << result.error();
    }
  }
}

// A batch for a chosen window goes only while the window is where its last frame showed it and
// holds the focus once raised.
TEST(PreviewInject, ABatchGoesOnlyToTheWindowWhereItsFrameShowedIt) {
  platform::ScreenWindow w;
  w.id = 7;
  w.left = 50;
  w.top = 60;
  w.width = 400;
  w.height = 300;
  auto moved = w;
  moved.left = 51;
  auto resized = w;
  resized.height = 301;
  struct Case {
    const char* name;
    std::optional<platform::ScreenWindow> now;
    bool focused;
    const char* error;  // nullptr: the batch went
  };
  const Case cases[] = {
      {"in place and focused", w, true, nullptr},
      {"closed", std::nullopt, true, "window 7 is gone"},
      {"moved", moved, true, "window 7 moved since its last frame"},
      {"resized", resized, true, "window 7 moved since its last frame"},
      {"another window holds the focus", w, false, "window 7 does not have the keyboard focus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder sink;
    sink.now = c.now;
    sink.focused = c.focused;
    auto result = inject_window_events(sink, w, 0, {PointerEvent{0, 0, "down"}, TextEvent{"x"}});
    if (!c.error) {
      EXPECT_TRUE(result) << result.error();
      EXPECT_EQ(sink.calls, (Calls{"raise 7", "raise 7", "move 50,60", "button 1 down", "raise 7", "type 0x78"}));
    } else {
      EXPECT_EQ(result ? std::string("ok") : result.error(), c.error);
      for (const auto& call : sink.calls) EXPECT_EQ(call.rfind("raise", 0), 0u) << "nothing but a raise: " << call;
    }
  }
}

// A title query captures the window named exactly as asked before one that merely holds the words,
// and among equals the largest; small windows never.
TEST(PreviewInject, ATitleQueryPrefersTheExactNameThenTheLargestWindow) {
  auto window = [](std::uint32_t id, std::string app, std::string title, double w, double h) {
    platform::ScreenWindow s;
    s.id = id;
    s.app_name = std::move(app);
    s.title = std::move(title);
    s.width = w;
    s.height = h;
    return s;
  };
  struct Case {
    const char* name;
    std::vector<platform::ScreenWindow> windows;
    std::string query;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"exact title before a larger partial match",
       {window(1, "", "Editor - notes", 1600, 1000), window(2, "", "Editor", 400, 300)}, "editor", 2},
      {"the largest of equals", {window(1, "", "a log", 300, 300), window(2, "", "the log", 900, 700)}, "log", 2},
      {"the owner's exact name weighs more than the title's",
       {window(1, "", "xterm", 900, 700), window(2, "XTerm", "shell", 300, 300)}, "xterm", 2},
      {"scored without the blanks around the query",
       {window(1, "", "my editor here", 900, 700), window(2, "Editor", "the editor window", 300, 300)}, " editor ", 2},
      {"too small to be chosen", {window(1, "", "Untitled - notepad", 100, 800), window(2, "", "Notepad 2", 300, 300)},
       "Notepad", 2},
  };
  for (const auto& c : cases) {
    auto found = find_window(c.windows, c.query);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->id, c.want) << c.name;
  }
  auto none = find_window({window(1, "", "log", 100, 100)}, "foo");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no window matches foo (1 on-screen windows)");
}

}  // namespace
}  // namespace veknative::phone_preview
