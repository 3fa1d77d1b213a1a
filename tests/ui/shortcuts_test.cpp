#include <gtest/gtest.h>

#include "ui/shortcuts.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {
Key ch(const char* c) { return Key{NamedKey::None, c}; }
Key named(NamedKey k) { return Key{k, {}}; }
}  // namespace

TEST(UiShortcuts, KeyNames) {
  EXPECT_EQ(key_name(named(NamedKey::PageUp)), "pageup");
  EXPECT_EQ(key_name(named(NamedKey::F12)), "f12");
  EXPECT_EQ(key_name(named(NamedKey::ContextMenu)), "contextmenu");
  EXPECT_EQ(key_name(ch("Q")), "q");
  EXPECT_EQ(key_name(ch("Ä")), "ä");
  EXPECT_EQ(key_name(ch(",")), ",");
  EXPECT_FALSE(key_name(named(NamedKey::Escape)));
  EXPECT_FALSE(key_name(ch("")));
  EXPECT_FALSE(key_name(ch("ab")));
  EXPECT_FALSE(key_name(ch("\x7f")));
}

TEST(UiShortcuts, MatchingAndEditing) {
  Shortcut f = default_chord_f();
  EXPECT_TRUE(chord_matches(f, ch("f"), kCtrl | kShift | kLogo));
  EXPECT_FALSE(chord_matches(f, ch("f"), kCtrl | kShift | kAlt));
  EXPECT_FALSE(chord_matches(f, ch("f"), kCtrl));
  EXPECT_FALSE(chord_matches(Shortcut{"F", true, false, true}, ch("F"), kCtrl | kShift));

  EXPECT_EQ(std::get<ChordError>(chord_from_key(ch("a"), kShift)), ChordError::NeedsModifier);
  EXPECT_EQ(std::get<ChordError>(chord_from_key(named(NamedKey::Escape), kCtrl)), ChordError::UnusableKey);
  EXPECT_EQ(std::get<Shortcut>(chord_from_key(ch("q"), kAlt)), (Shortcut{"q", false, true, false}));
  EXPECT_TRUE(is_modifier_key(named(NamedKey::Shift)));
  EXPECT_FALSE(is_modifier_key(ch("a")));
}

TEST(UiShortcuts, LabelsAndAcceleratorTexts) {
  struct Case {
    Shortcut s;
    const char* label;
    const char* hotkey;
  } cases[] = {
      {default_chord_s(), "Ctrl+Shift+S", "CTRL+SHIFT+s"},
      {default_chord_f(), "Ctrl+Shift+F", "CTRL+SHIFT+f"},
      {{"pageup", false, true, false}, "Alt+PgUp", "ALT+Page_Up"},
      {{"f12", true, false, false}, "Ctrl+F12", "CTRL+F12"},
      {{"f13", true, false, false}, "Ctrl+F13", "CTRL+f13"},
      {{"arrowleft", true, false, false}, "Ctrl+\u2190", "CTRL+Left"},
      {{"enter", true, false, false}, "Ctrl+Enter", "CTRL+Return"},
      {{"space", false, true, false}, "Alt+Space", "ALT+space"},
      {{",", true, false, false}, "Ctrl+,", "CTRL+,"},
      {{"", true, false, false}, "Ctrl+", "CTRL+"},
      {{"printscreen", true, false, true}, "Ctrl+Shift+PrtSc", "CTRL+SHIFT+Print"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chord_label(c.s), c.label);
    EXPECT_EQ(chord_hotkey_text(c.s), c.hotkey);
  }
}
