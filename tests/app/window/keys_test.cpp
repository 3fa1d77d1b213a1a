// The keyboard policy (chord capture, diagram zoom, Escape order) and the sidebar's workspace
// administration, run headless against the fake Host link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/relay/state.hpp"
#include "app/files/state.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/git/state.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/window/state.hpp"
#include "app/files/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/room_builders.hpp"
#include "app/window/escape_order.hpp"
#include "app/window/keys.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entry_tables.hpp"
#include "app/core/key_answers.hpp"
#include "app/pictures/messages.hpp"
#include "app/core/window_payloads.hpp"
#include "app_harness.hpp"
#include "root_fixtures.hpp"
#include "ui/shortcuts.hpp"

namespace veknative::app {
namespace {

namespace cmd = protocol::cmd;
namespace tev = toolkit::ev;
using toolkit::NamedKey;

using testing::english;

Message press(NamedKey named, std::uint32_t mods = 0) {
  return msg::KeyboardEvent(toolkit::Event(tev::KeyPressed{toolkit::Key{named, ""}, mods, ""}));
}
Message press(std::string character, std::uint32_t mods = 0) {
  return msg::KeyboardEvent(toolkit::Event(tev::KeyPressed{toolkit::Key{NamedKey::None, std::move(character)}, mods, ""}));
}

constexpr std::uint32_t kCtrl = toolkit::kCtrl, kShift = toolkit::kShift, kAlt = toolkit::kAlt;

std::string label(const Shortcut& s) { return ui::chord_label(ui::Shortcut{s.key, s.command, s.alt, s.shift}); }

TEST(Keyboard, ModifiersAreTrackedAndReleasesChangeNothing) {
  testing::Harness h(english());
  auto& a = h.app();
  h.deliver(msg::KeyboardEvent(toolkit::Event(tev::ModifiersChanged{kCtrl | kShift})));
  EXPECT_EQ(a.window.keyboard_modifiers, kCtrl | kShift);
  a.overlay = LinkPrompt{"https://x.test", {}};
  const auto status = a.session_model.status_line;
  h.deliver(msg::KeyboardEvent(toolkit::Event(tev::KeyReleased{toolkit::Key{NamedKey::Escape, ""}, 0})));
  EXPECT_TRUE(overlay_is<LinkPrompt>(a.overlay));
  EXPECT_EQ(a.session_model.status_line, status);
  h.deliver(msg::WindowFocusChanged());
  EXPECT_EQ(a.window.keyboard_modifiers, 0u);
}

TEST(Keyboard, CapturingAScreenshotChord) {
  testing::Harness h(english());
  auto& a = h.app();
  const Shortcut crop = a.prefs.crop_shortcut;  // Ctrl+Shift+S
  struct Row {
    const char* name;
    std::uint8_t slot;
    Message key;
    bool still_capturing;
    std::optional<std::string> notice;
  };
  const std::vector<Row> rows = {
      {"shift alone", 1, press(NamedKey::Shift, kShift), true, std::nullopt},
      {"no ctrl or alt", 1, press("p", kShift), true, "Include Ctrl/⌘ or Alt in the shortcut."},
      {"the other slot's chord", 1, press("s", kCtrl | kShift), true,
       "That chord is already used by the other screenshot action."},
      {"escape ends it", 1, press(NamedKey::Escape), false, std::nullopt},
  };
  for (const auto& r : rows) {
    h.deliver(msg::ShortcutCaptureStart(r.slot));
    EXPECT_EQ(open_dialog(a.overlay), DialogKind::Settings) << r.name;
    h.deliver(r.key);
    EXPECT_EQ(a.settings.shortcut_capture_slot <= 1, r.still_capturing) << r.name;
    EXPECT_EQ(a.settings.shortcut_notice ? std::optional(a.settings.shortcut_notice->render(ui::kEnglish)) : std::nullopt, r.notice)
        << r.name;
    EXPECT_EQ(a.prefs.crop_shortcut, crop) << r.name;
    h.deliver(msg::ShortcutCaptureCancel());
  }

  // Alt without Ctrl is a chord; it is stored, saved and announced.
  h.deliver(msg::ShortcutCaptureStart(1));
  h.deliver(press("p", kAlt));
  EXPECT_EQ(a.settings.shortcut_capture_slot, 2);
  EXPECT_EQ((a.prefs.fullscreen_shortcut), (Shortcut{false, true, false, "p"}));
  EXPECT_EQ(a.session_model.status_line, "screenshot shortcut set to " + label(a.prefs.fullscreen_shortcut));
  std::ifstream saved(h.root() / "preferences.json");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("\"p\""), std::string::npos) << text.str();

  h.deliver(msg::ShortcutReset(1));
  EXPECT_EQ((a.prefs.fullscreen_shortcut), (Shortcut{true, false, true, "f"}));
  EXPECT_EQ(a.session_model.status_line, "screenshot shortcut reset to " + label(a.prefs.fullscreen_shortcut));
}

// The chord is taken and the capture ends before the preferences are written: a write that fails
// leaves its error as the shortcuts editor's notice, for a captured chord and for a reset alike.
TEST(Keyboard, AChordThatCannotBeSavedLeavesTheWritesErrorAsTheNotice) {
  testing::Harness h(english());
  auto& a = h.app();
  std::filesystem::remove(h.root() / "preferences.json");
  std::filesystem::create_directory(h.root() / "preferences.json");  // no file can take its place

  h.deliver(msg::ShortcutCaptureStart(1));
  h.deliver(press("p", kAlt));
  EXPECT_EQ(a.settings.shortcut_capture_slot, 2);
  EXPECT_EQ((a.prefs.fullscreen_shortcut), (Shortcut{false, true, false, "p"}));
  ASSERT_TRUE(a.settings.shortcut_notice);
  EXPECT_EQ(a.settings.shortcut_notice->render(ui::kEnglish).rfind("could not save shortcuts: ", 0), 0u);
  EXPECT_EQ(a.session_model.status_line, "screenshot shortcut set to " + label(a.prefs.fullscreen_shortcut));

  h.deliver(msg::ShortcutCaptureCancel());
  EXPECT_FALSE(a.settings.shortcut_notice);
  h.deliver(msg::ShortcutReset(1));
  EXPECT_EQ((a.prefs.fullscreen_shortcut), (Shortcut{true, false, true, "f"}));
  ASSERT_TRUE(a.settings.shortcut_notice);
  EXPECT_EQ(a.settings.shortcut_notice->render(ui::kEnglish).rfind("could not save shortcuts: ", 0), 0u);
  EXPECT_EQ(a.session_model.status_line, "screenshot shortcut reset to " + label(a.prefs.fullscreen_shortcut));
}

// Every other write of the preferences says what was not kept, where the user changed it: the
// settings page for its choices, the window's notice line for the header's toggles and the panes.
TEST(Keyboard, APreferencesWriteThatFailsIsWordedForWhatWasChanged) {
  struct Row {
    const char* name;
    std::vector<Message> steps;
    const char* words;
    bool on_settings_page;
  };
  const std::vector<Row> rows = {
      {"text size", {msg::FontSizeSet(16)}, "Could not keep this choice for the next start: ", true},
      {"keep awake", {msg::KeepAwakeModeSet(2)}, "Could not keep this choice for the next start: ", true},
      {"header language", {msg::LanguageToggle()}, "Could not keep the language and appearance for the next start: ", false},
      {"header appearance", {msg::AppearanceToggled()}, "Could not keep the language and appearance for the next start: ", false},
      {"sidebar drag",
       {msg::SidebarSplitterPress(), msg::PointerReleasedAfterDrag()},
       "Could not keep the pane widths for the next start: ",
       false},
  };
  for (const auto& row : rows) {
    testing::Harness h(english());
    auto& a = h.app();
    std::filesystem::remove(h.root() / "preferences.json");
    std::filesystem::create_directory(h.root() / "preferences.json");
    for (const auto& step : row.steps) h.deliver(Message(step));
    const auto& shown = row.on_settings_page ? a.settings.page_notice : a.window.notice_line;
    ASSERT_TRUE(shown) << row.name;
    EXPECT_EQ(shown->render(ui::kEnglish).rfind(row.words, 0), 0u) << row.name << ": " << shown->render(ui::kEnglish);
    EXPECT_FALSE(a.settings.shortcut_notice) << row.name << ": not the shortcuts editor's";
    EXPECT_FALSE((row.on_settings_page ? a.window.notice_line : a.settings.page_notice)) << row.name;
  }
}

TEST(Keyboard, DiagramZoomKeysOnlyOverADrawnDiagram) {
  testing::Harness h(english());
  auto& a = h.app();
  h.deliver(msg::CodeReaderOpen(CodeDoc{" Mermaid ", "graph TD; a-->b"}));
  ASSERT_TRUE(a.files.code_reader);
  h.deliver(press("=", kCtrl));
  EXPECT_EQ(a.files.code_reader->zoom_level, 3u);
  h.deliver(press("+", kCtrl));
  h.deliver(press("-", kCtrl));
  EXPECT_EQ(a.files.code_reader->zoom_level, 3u);
  h.deliver(press("0", kCtrl));
  EXPECT_EQ(a.files.code_reader->zoom_level, 2u);
  h.deliver(press("=", 0));  // without Ctrl nothing zooms
  EXPECT_EQ(a.files.code_reader->zoom_level, 2u);
  h.deliver(msg::CodeReaderSourceToggle());
  h.deliver(press("=", kCtrl));
  EXPECT_EQ(a.files.code_reader->zoom_level, 2u);

  // Zoom steps stay within 0..8; a level stored above 8 counts as 8.
  h.deliver(msg::CodeReaderSourceToggle());
  struct Row {
    std::uint64_t level;
    std::int32_t step;
    std::uint64_t expected;
  };
  for (auto r : {Row{8, 1, 8}, Row{2, -5, 0}, Row{12, -1, 7}, Row{4, 2, 6}}) {
    a.files.code_reader->zoom_level = r.level;
    h.deliver(msg::CodeReaderZoomStep(r.step));
    EXPECT_EQ(a.files.code_reader->zoom_level, r.expected) << r.level << " " << r.step;
  }
  // The wheel zooms with Ctrl held, in (negative amount) and out; not over source code.
  a.files.code_reader->zoom_level = 2;
  a.window.keyboard_modifiers = kCtrl;
  h.deliver(msg::WheelScrolled(-1.0f));
  EXPECT_EQ(a.files.code_reader->zoom_level, 3u);
  h.deliver(msg::WheelScrolled(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(a.files.code_reader->zoom_level, 3u);
  h.deliver(msg::CodeReaderSourceToggle());
  h.deliver(msg::WheelScrolled(1.0f));
  EXPECT_EQ(a.files.code_reader->zoom_level, 3u);
  // Another language never zooms.
  h.deliver(msg::CodeReaderOpen(CodeDoc{"rust", "fn main() {}"}));
  h.deliver(press("=", kCtrl));
  EXPECT_EQ(a.files.code_reader->zoom_level, 2u);
}

TEST(EscapeOrder, TheEscapeKeyClosesTheTopmostOverlayFirst) {
  using namespace overlay;
  struct Item {
    const char* name;
    std::function<void(App&)> open;
    std::function<bool(const App&)> is_open;
    bool in_slot = false;  // an overlay of the window's one slot
  };
  const std::vector<Item> all = {
      {"code reader", [](App& a) { a.files.code_reader = CodeReader{"rust", "x"}; }, [](const App& a) { return a.files.code_reader.has_value(); }},
      {"picture viewer", [](App& a) { a.pictures.picture_viewer_open = true; }, [](const App& a) { return a.pictures.picture_viewer_open; }},
      {"git error", [](App& a) { a.git.git_failure_dialog = GitFailureDialog{}; }, [](const App& a) { return a.git.git_failure_dialog.has_value(); }},
      {"update dialog", [](App& a) { a.overlay = UpdateDialog{}; }, [](const App& a) { return overlay_is<UpdateDialog>(a.overlay); }, true},
      {"settings drop-down", [](App& a) { a.settings.settings_dropdown = SettingsList::Language; }, [](const App& a) { return a.settings.settings_dropdown.has_value(); }},
      {"dialog", [](App& a) { a.overlay = overlay::Dialog{DialogKind::SessionRename}; }, [](const App& a) { return open_dialog(a.overlay) != DialogKind::None; }, true},
      {"delete confirmation", [](App& a) { a.overlay = WorkspaceDeleteConfirm{"w1"}; },
       [](const App& a) { return overlay_is<WorkspaceDeleteConfirm>(a.overlay); }, true},
      {"file menu", [](App& a) { a.overlay = FileMenu{"a.txt", {}}; }, [](const App& a) { return overlay_is<FileMenu>(a.overlay); }, true},
      {"link prompt", [](App& a) { a.overlay = LinkPrompt{"https://x.test", {}}; },
       [](const App& a) { return overlay_is<LinkPrompt>(a.overlay); }, true},
      {"relay panel", [](App& a) { a.overlay = RelayPanel{}; }, [](const App& a) { return overlay_is<RelayPanel>(a.overlay); }, true},
      {"apps launcher", [](App& a) { a.overlay = AppsLauncher{}; }, [](const App& a) { return overlay_is<AppsLauncher>(a.overlay); }, true},
      {"menu", [](App& a) { a.overlay = TitleMenu{2, {}}; }, [](const App& a) { return open_title_menu(a.overlay) != 255; }, true},
      {"branch panel", [](App& a) { a.overlay = BranchPanel{}; }, [](const App& a) { return overlay_is<BranchPanel>(a.overlay); }, true},
      {"plus menu", [](App& a) { a.overlay = PlusMenu{}; }, [](const App& a) { return overlay_is<PlusMenu>(a.overlay); }, true},
      {"permission picker", [](App& a) { a.overlay = PermissionPicker{}; }, [](const App& a) { return overlay_is<PermissionPicker>(a.overlay); },
       true},
      {"model picker", [](App& a) { a.overlay = ModelPicker{}; }, [](const App& a) { return overlay_is<ModelPicker>(a.overlay); }, true},
      {"reasoning picker", [](App& a) { a.overlay = ReasoningPicker{}; }, [](const App& a) { return overlay_is<ReasoningPicker>(a.overlay); },
       true},
      {"tasks menu", [](App& a) { a.overlay = TasksMenu{}; }, [](const App& a) { return overlay_is<TasksMenu>(a.overlay); }, true},
      {"jobs panel", [](App& a) { a.overlay = JobsPanel{}; }, [](const App& a) { return overlay_is<JobsPanel>(a.overlay); }, true},
      {"subagents", [](App& a) { a.overlay = SubagentsPanel{}; }, [](const App& a) { return overlay_is<SubagentsPanel>(a.overlay); }, true},
      {"usage", [](App& a) { a.overlay = UsagePopover{}; }, [](const App& a) { return overlay_is<UsagePopover>(a.overlay); }, true},
      {"session menu", [](App& a) { a.overlay = SessionMenu{"s", {}}; }, [](const App& a) { return overlay_is<SessionMenu>(a.overlay); }, true},
      {"workspace menu", [](App& a) { a.overlay = WorkspaceMenu{"w", {}}; }, [](const App& a) { return overlay_is<WorkspaceMenu>(a.overlay); },
       true},
      {"actions menu", [](App& a) { a.overlay = SessionActionsMenu{}; },
       [](const App& a) { return overlay_is<SessionActionsMenu>(a.overlay); }, true},
      {"form pickers", [](App& a) { a.overlay = FormAgentMenu{}; },
       [](const App& a) { return a.sessions.new_session && overlay_is<FormAgentMenu>(a.overlay); }, true},
      {"form workspace picker", [](App& a) { a.overlay = FormWorkspaceMenu{}; },
       [](const App& a) { return a.sessions.new_session && overlay_is<FormWorkspaceMenu>(a.overlay); }, true},
      {"apps page", [](App& a) { a.apps.apps_page = AppsPage::Hub; }, [](const App& a) { return a.apps.apps_page != AppsPage::None; }},
      {"new session", [](App&) {}, [](const App& a) { return a.sessions.new_session.has_value(); }},
  };
  // The slot holds one overlay at a time: the walk is made once for each of its kinds, with every
  // overlay outside the slot open as well.
  for (const auto& chosen : all) {
    if (!chosen.in_slot) continue;
    SCOPED_TRACE(chosen.name);
    testing::Harness h(english());
    auto& a = h.app();
    a.session_model.selected_session_id = "A";
    std::vector<const Item*> items;
    for (const auto& item : all)
      if (!item.in_slot || &item == &chosen) items.push_back(&item);
    h.deliver(msg::NewSessionFormShow(std::nullopt));
    for (const auto* item : items) item->open(a);
    for (std::size_t step = 0; step < items.size(); ++step) {
      std::vector<bool> before;
      for (const auto* item : items) before.push_back(item->is_open(a));
      h.deliver(press(NamedKey::Escape));
      for (std::size_t i = 0; i < items.size(); ++i) {
        const bool closed = before[i] && !items[i]->is_open(a);
        EXPECT_EQ(closed, i == step) << "Escape " << step << " (" << items[step]->name << ") and " << items[i]->name;
        EXPECT_EQ(items[i]->is_open(a), i > step) << items[i]->name << " after Escape " << step;
      }
    }
    EXPECT_EQ(a.session_model.status_line, "new session cancelled");
    h.deliver(press(NamedKey::Escape));  // nothing open: nothing happens
    EXPECT_EQ(a.session_model.status_line, "new session cancelled");
  }
}

// Escape leaves the picture viewer as its back control reads: while the side panel shows a
// picture and nothing was opened by path it goes back to the panel (the viewer hides and keeps
// its status); otherwise it closes.
TEST(EscapeOrder, EscapeLeavesThePictureViewerAsItsBackControlSays) {
  struct Case {
    const char* name;
    bool composer, linked, pane, hides;
  };
  const Case cases[] = {
      {"the side panel's picture", false, false, true, true},
      {"a composer picture over the side panel's", true, false, true, true},
      {"a composer picture alone", true, false, false, false},
      {"a picture opened by path over the side panel's", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Harness h(english());
    auto& a = h.app();
    a.pictures.picture_viewer_open = true;
    if (c.composer) a.pictures.viewer_composer_image = "draft.png";
    if (c.linked) a.pictures.viewer_linked = std::pair<std::string, std::string>{"/work/w1/a.png", "a.png"};
    if (c.pane)
      a.files.pane.image = Picture{"pane.png", std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x89, 'P'})};
    a.pictures.picture_action_status = "Copied";
    h.deliver(press(NamedKey::Escape));
    EXPECT_FALSE(a.pictures.picture_viewer_open);
    EXPECT_EQ(a.pictures.picture_action_status.has_value(), c.hides);
  }
}

// Escape asks the features' declared answers in the order of the layers they close, topmost first:
// each Escape is answered by a later answer than the one before, the window walks the order it is
// given and stops at the first answer that has something open (one that stays open included), and
// asks none after it.
TEST(EscapeOrder, EscapeFollowsTheOrderTheFeaturesDeclared) {
  const auto order = escape_order();
  ASSERT_GT(order.size(), 20u);
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1].rank, order[i].rank) << order[i].name;
  EXPECT_EQ(order.front().stack, EscapeStack::TopLayer);  // a layer over the whole window first

  testing::Harness h(english());
  auto& a = h.app();
  a.session_model.selected_session_id = "A";
  h.deliver(msg::NewSessionFormShow(std::nullopt));
  a.overlay = overlay::TitleMenu{2, {}};
  a.files.code_reader = CodeReader{"rust", "x"};
  a.pictures.picture_viewer_open = true;
  a.git.git_failure_dialog = GitFailureDialog{};
  a.settings.settings_dropdown = SettingsList::Language;
  a.apps.apps_page = AppsPage::Hub;
  std::vector<std::string> answered;
  int last_rank = -1;
  for (int press_count = 0; press_count < 20; ++press_count) {
    auto room = handlers::escape_room(a);
    auto closed = window::close_topmost_overlay(room);
    if (!closed.by) break;
    EXPECT_GT(closed.by->rank, last_rank) << closed.by->name;
    last_rank = closed.by->rank;
    answered.push_back(closed.by->name);
    if (closed.message) h.deliver(std::move(*closed.message));
  }
  // The git failure dialog is the body's layer drawn (the first open by rank), the window menu's
  // under it.
  EXPECT_EQ(answered, (std::vector<std::string>{"escape_code_reader", "escape_picture_viewer", "escape_git_failure",
                                                "escape_settings_dropdown", "escape_title_menu", "escape_apps_page",
                                                "escape_new_session"}));

  // An order of its own: the walk follows it, not the ranks, and stops at the first open answer.
  static std::vector<std::string> asked;
  asked.clear();
  const EscapeEntry own[] = {
      {5, "first", [](App&, const EscapeFacts&) { asked.push_back("first"); return EscapeAnswer::not_open(); }},
      {1, "stays", [](App&, const EscapeFacts&) { asked.push_back("stays"); return EscapeAnswer::stays(); }},
      {9, "never", [](App&, const EscapeFacts&) { asked.push_back("never"); return EscapeAnswer::closed(); }},
  };
  window::EscapeRoom room{a, {}, own};
  auto closed = window::close_topmost_overlay(room);
  ASSERT_NE(closed.by, nullptr);
  EXPECT_STREQ(closed.by->name, "stays");
  EXPECT_FALSE(closed.message);
  EXPECT_EQ(asked, (std::vector<std::string>{"first", "stays"}));
}

// Each answer names the layer it closes as the layers' own tables register it, and the order is
// the stack the root draws, topmost first: the layers over the whole window (a higher rank over a
// lower), the body's layer (the first open by rank is the one drawn), the popover slot, the base;
// inside one layer its deeper parts first. Then a few real stacks: Escape closes the top one.
TEST(EscapeOrder, EscapeClosesTheTopmostLayerWhicheverItIs) {
  const auto order = escape_order();
  const auto index_in = [](auto layers, std::string_view name) {
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (name == layers[i].name) return static_cast<int>(i);
    return -1;
  };
  const auto registered = [&](const EscapeEntry& e) {
    switch (e.stack) {
      case EscapeStack::TopLayer: return index_in(top_layers(), e.layer) >= 0;
      case EscapeStack::BodyLayer: return index_in(body_layers(), e.layer) >= 0;
      case EscapeStack::SidePane: return index_in(placed_views(ViewPlace::SidePane), e.layer) >= 0;
      case EscapeStack::RailSection: return index_in(placed_views(ViewPlace::RailSection), e.layer) >= 0;
      default: return true;  // a popover member the root draws itself, a part of the base
    }
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    const EscapeEntry& e = order[i];
    EXPECT_TRUE(registered(e)) << e.name << " names " << e.layer << ", which its table does not hold";
    if (i == 0) continue;
    const EscapeEntry& above = order[i - 1];
    EXPECT_LE(static_cast<int>(above.stack), static_cast<int>(e.stack)) << above.name << " before " << e.name;
    if (above.stack != e.stack || std::string_view(above.layer) != e.layer) {
      // Two layers of one table: the one drawn over the other answers first.
      if (e.stack == EscapeStack::TopLayer && above.stack == e.stack) {
        EXPECT_GT(index_in(top_layers(), above.layer), index_in(top_layers(), e.layer)) << above.name << " before " << e.name;
      }
      if (e.stack == EscapeStack::BodyLayer && above.stack == e.stack) {
        EXPECT_LT(index_in(body_layers(), above.layer), index_in(body_layers(), e.layer)) << above.name << " before " << e.name;
      }
    } else {
      EXPECT_GE(above.depth, e.depth) << above.name << " lies inside " << e.layer << " less deep than " << e.name;
    }
  }

  struct Stack {
    const char* name;
    std::function<void(App&)> open;                  // the lower layer, then the one over it
    std::function<bool(const App&)> top_open, under_open;
  };
  const std::vector<Stack> stacks = {
      {"Settings over the file tree",
       [](App& a) {
         a.files.tree.open = true;
         a.overlay = overlay::Dialog{DialogKind::Settings};
       },
       [](const App& a) { return open_dialog(a.overlay) == DialogKind::Settings; }, [](const App& a) { return a.files.tree.open; }},
      {"a settings drop-down over Settings",
       [](App& a) {
         a.overlay = overlay::Dialog{DialogKind::Settings};
         a.settings.settings_dropdown = SettingsList::Language;
       },
       [](const App& a) { return a.settings.settings_dropdown.has_value(); },
       [](const App& a) { return open_dialog(a.overlay) == DialogKind::Settings; }},
      {"the markdown reader over Settings",
       [](App& a) {
         a.overlay = overlay::Dialog{DialogKind::Settings};
         a.files.code_view = CodeView{};
       },
       [](const App& a) { return a.files.code_view.has_value(); },
       [](const App& a) { return open_dialog(a.overlay) == DialogKind::Settings; }},
      {"the git failure dialog over the branch panel",
       [](App& a) {
         a.overlay = overlay::BranchPanel{};
         a.git.git_failure_dialog = GitFailureDialog{};
       },
       [](const App& a) { return a.git.git_failure_dialog.has_value(); },
       [](const App& a) { return overlay_is<overlay::BranchPanel>(a.overlay); }},
      {"the file menu over the tree's name prompt",
       [](App& a) {
         a.files.tree.open = true;
         a.files.tree.scope = "s1";
         a.files.tree.name_prompt = NamePrompt{};
         a.overlay = overlay::FileMenu{"a.txt", {}};
       },
       [](const App& a) { return overlay_is<overlay::FileMenu>(a.overlay); },
       [](const App& a) { return a.files.tree.name_prompt.has_value(); }},
  };
  for (const Stack& stack : stacks) {
    SCOPED_TRACE(stack.name);
    testing::Harness h(english());
    auto& a = h.app();
    stack.open(a);
    ASSERT_TRUE(stack.top_open(a) && stack.under_open(a));
    h.deliver(press(NamedKey::Escape));
    EXPECT_FALSE(stack.top_open(a)) << "Escape left the top layer open";
    EXPECT_TRUE(stack.under_open(a)) << "Escape closed the layer under the top one first";
    h.deliver(press(NamedKey::Escape));
    EXPECT_FALSE(stack.under_open(a)) << "the next Escape left the layer under it open";
  }
}

// The keys go to the answers the features declared, in rank order: the viewer's arrows first, the
// chord being captured before every other key, the layers over the window (its dialogs, the guest
// page) before the composer, Escape's closing of the topmost overlay after the dialogs that answer
// it themselves, and the transcript's paging last. The window walks the order it is given and stops
// at the first answer that takes the key. Two answers of one rank are refused by the build.
TEST(KeyOrder, KeysFollowTheOrderTheFeaturesDeclared) {
  const auto order = key_order();
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1].rank, order[i].rank) << order[i].name;
  const auto rank = [&](std::string_view name) {
    for (const KeyEntry& e : order)
      if (e.name == name) return e.rank;
    ADD_FAILURE() << name << " is not registered";
    return -1;
  };
  EXPECT_STREQ(order.front().name, "viewer_step_key");
  EXPECT_STREQ(order.back().name, "paging_key");
  EXPECT_LT(rank("capture_chord_key"), rank("diagram_zoom_key"));
  EXPECT_LT(rank("selection_copy_key"), rank("screenshot_chord_key"));
  for (const char* layer : {"relay_panel_key", "update_dialog_key", "cast_choice_key", "failure_dialog_enter",
                            "pairing_request_key", "queue_restore_key", "workspace_removal_enter", "wizard_enter",
                            "trash_confirm_enter", "queue_edit_save_key", "guest_composer_key"}) {
    EXPECT_LT(rank(layer), rank("composer_key")) << layer;
    EXPECT_GT(rank(layer), rank("screenshot_chord_key")) << layer;
  }
  EXPECT_LT(rank("pairing_request_key"), rank("escape_closes_topmost"));
  EXPECT_LT(rank("composer_key"), rank("escape_closes_topmost"));

  // An order of its own: the walk follows it, not the ranks, stops at the first answer that takes
  // the key, and returns that answer's task.
  static std::vector<std::string> asked;
  asked.clear();
  const KeyEntry own[] = {
      {5, "first", [](App&, const KeyPress&, KeyContext&) { asked.push_back("first"); return KeyAnswer::not_mine(); }},
      {1, "takes",
       [](App&, const KeyPress&, KeyContext& c) {
         asked.push_back("takes");
         return KeyAnswer::by(c, msg::PictureStep(1));
       }},
      {9, "never", [](App&, const KeyPress&, KeyContext&) { asked.push_back("never"); return KeyAnswer::swallowed(); }},
  };
  testing::Harness h(english());
  auto& a = h.app();
  window::KeyPressRoom room{a.window, a, own};
  const ViewFacts facts(a);
  EffectSink effects;
  KeyContext context{facts, effects};
  Message key = press(NamedKey::Enter);
  const toolkit::Task task = window::keyboard_event(room, context, key);
  EXPECT_EQ(asked, (std::vector<std::string>{"first", "takes"}));
  EXPECT_EQ(effects.posted(), std::vector<Message>{msg::PictureStep(1)});
  EXPECT_FALSE(task.changes_view());  // the posted message answers
  // No answer takes it: nothing happens.
  asked.clear();
  window::KeyPressRoom none{a.window, a, std::span<const KeyEntry>(own, 1)};
  key = press(NamedKey::Enter);
  EXPECT_TRUE(window::keyboard_event(none, context, key).empty());
  EXPECT_EQ(asked, std::vector<std::string>{"first"});

  constexpr KeyEntry kTwoOfOneRank[] = {{70, "a", nullptr}, {10, "b", nullptr}, {70, "c", nullptr}};
  constexpr auto by_rank = [](const KeyEntry& e) { return e.rank; };
  static_assert(!entry_tables::keys_differ(entry_tables::ordered(kTwoOfOneRank, by_rank), by_rank));
  constexpr KeyEntry kDistinct[] = {{70, "a", nullptr}, {10, "b", nullptr}};
  static_assert(entry_tables::keys_differ(entry_tables::ordered(kDistinct, by_rank), by_rank));
}

TEST(EscapeOrder, APreviewedPictureOnlyHidesAndChordCaptureTakesEscapeFirst) {
  testing::Harness h(english());
  auto& a = h.app();
  a.pictures.picture_viewer_open = true;
  a.files.pane.image_key = "att-1";
  a.pictures.picture_action_status = "kept";
  h.deliver(press(NamedKey::Escape));
  EXPECT_FALSE(a.pictures.picture_viewer_open);
  EXPECT_EQ(a.files.pane.image_key, "att-1");
  EXPECT_EQ(a.pictures.picture_action_status, "kept");
  // A picture of a message is closed whole.
  a.pictures.picture_viewer_open = true;
  a.pictures.viewer_linked = std::make_pair(std::string("/w/a.png"), std::string("a.png"));
  h.deliver(press(NamedKey::Escape));
  EXPECT_FALSE(a.pictures.picture_viewer_open);
  EXPECT_FALSE(a.pictures.viewer_linked);
  EXPECT_FALSE(a.pictures.picture_action_status);

  h.deliver(msg::ShortcutCaptureStart(0));
  h.deliver(press(NamedKey::Escape));
  EXPECT_EQ(a.settings.shortcut_capture_slot, 2);
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::Settings);  // the capture took the key: the settings window stays
}

// A connected window listing w1 (sessions s1, s2), w2 (s3) and w3.
struct Listed {
  Listed() : h(english()) {
    testing::connect_chosen(h, {"w1", "w2", "w3"});
    auto& w = h.app().session_model.workspaces;
    w[0].session_ids = {"s1", "s2"};
    w[1].session_ids = {"s3"};
    h.take_commands();
  }
  App& app() { return h.app(); }
  testing::Harness h;
};

TEST(WorkspaceAdmin, RenameDeleteMoveAndClear) {
  Listed l;
  auto& a = l.app();
  const auto& status = a.session_model.status_line;

  // Renaming to blanks closes the dialog and sends nothing.
  l.h.deliver(msg::WorkspaceRenameStart("w2"));
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::WorkspaceRename);
  l.h.deliver(msg::WorkspaceRenameEdited("   "));
  l.h.deliver(msg::WorkspaceRenameCommit());
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::None);
  EXPECT_TRUE(l.h.take_commands().empty());
  l.h.deliver(msg::WorkspaceRenameStart("w2"));
  l.h.deliver(msg::WorkspaceRenameEdited("  Docs "));
  l.h.deliver(msg::WorkspaceRenameCommit());
  EXPECT_EQ(status, "renaming workspace to Docs…");
  auto sent = l.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::RenameWorkspace>(sent[0]).title, "Docs");
  EXPECT_FALSE(a.sessions.workspace_rename_target);

  // The first workspace cannot move up; the second moves before the first.
  l.h.deliver(msg::WorkspaceMoveUp("w1"));
  l.h.deliver(msg::WorkspaceMoveUp("unknown"));
  EXPECT_TRUE(l.h.take_commands().empty());
  l.h.deliver(msg::WorkspaceMoveUp("w2"));
  sent = l.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::MoveWorkspace>(sent[0]).before_workspace_id, "w1");
  EXPECT_EQ(status, "moving workspace…");

  // A deletion asked from the workspace menu keeps the menu's anchor; cancel drops it, confirm sends.
  a.overlay = overlay::WorkspaceMenu{"w3", {12, 34}};
  l.h.deliver(msg::WorkspaceDeleteAsk("w3"));
  EXPECT_FALSE(overlay_is<overlay::WorkspaceMenu>(a.overlay));
  const auto* confirm = overlay_as<overlay::WorkspaceDeleteConfirm>(a.overlay);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->id, "w3");
  EXPECT_EQ(confirm->from_menu, 1u);
  ASSERT_TRUE(confirm->anchor);
  EXPECT_EQ(confirm->anchor->y, 34);
  l.h.deliver(msg::WorkspaceDeleteCancel());
  EXPECT_FALSE(overlay_is<overlay::WorkspaceDeleteConfirm>(a.overlay));
  l.h.deliver(msg::WorkspaceDeleteConfirm());
  EXPECT_TRUE(l.h.take_commands().empty());
  l.h.deliver(msg::WorkspaceDeleteAsk("w3"));
  EXPECT_EQ(overlay_as<overlay::WorkspaceDeleteConfirm>(a.overlay)->from_menu, 0u);
  l.h.deliver(msg::WorkspaceDeleteConfirm());
  EXPECT_EQ(status, "removing workspace registration…");
  EXPECT_EQ(l.h.take_command_names(), std::vector<std::string>{"DeleteWorkspace"});

  // Clearing archives the sessions that are not archived yet.
  a.session_model.archived_session_ids = {"s3"};
  l.h.deliver(msg::WorkspaceClearSessions("w2"));
  EXPECT_EQ(status, "no sessions to clear");
  EXPECT_TRUE(l.h.take_commands().empty());
  l.h.deliver(msg::WorkspaceClearSessions("w1"));
  EXPECT_EQ(status, "clearing 2 sessions…");
  sent = l.h.take_commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<cmd::ArchiveSession>(sent[1]).session_id, "s2");
  EXPECT_TRUE(std::get<cmd::ArchiveSession>(sent[1]).stop_activity);
}

// Every dialog: Enter confirms its default and Escape closes it, also while one of its fields has
// the keyboard; the models page's wizard closes before the settings it stands in.
TEST(DialogKeys, EnterConfirmsTheDefaultAndEscapeClosesTheWizardFirst) {
  Listed l;
  auto& a = l.app();
  // A workspace's removal.
  l.h.deliver(msg::WorkspaceDeleteAsk("w3"));
  l.h.deliver(press(NamedKey::Enter));
  EXPECT_EQ(l.h.take_command_names(), std::vector<std::string>{"DeleteWorkspace"});
  EXPECT_FALSE(overlay_is<overlay::WorkspaceDeleteConfirm>(a.overlay));
  // The file tree's "Move to trash".
  a.files.tree.scope = "s1";
  a.files.tree.root = "/nonexistent-w78";
  a.files.tree.pending_trash = "/nonexistent-w78/notes.md";
  l.h.deliver(press(NamedKey::Enter, kShift));  // Shift+Enter is no confirmation
  EXPECT_TRUE(a.files.tree.pending_trash);
  l.h.deliver(press(NamedKey::Enter));
  EXPECT_FALSE(a.files.tree.pending_trash);

  // The wizard: Escape closes it and leaves the settings open; the next Escape closes them.
  l.h.deliver(msg::ModelFormShow());
  ASSERT_TRUE(a.models.model_form);
  ASSERT_EQ(open_dialog(a.overlay), DialogKind::Settings);
  l.h.deliver(press(NamedKey::Escape));
  EXPECT_FALSE(a.models.model_form);
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::Settings);
  l.h.deliver(press(NamedKey::Escape));
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::None);
  // A change on its way keeps the wizard open.
  l.h.deliver(msg::ModelFormShow());
  a.models.model_form->busy = true;
  l.h.deliver(press(NamedKey::Escape));
  EXPECT_TRUE(a.models.model_form);
}

// The cast target's popup and a phone's connection request answer the keys as well: Enter starts
// the cast and Escape cancels it; Escape denies the request, while Enter (perhaps meant for the
// composer) never lets a phone in; a restore offer under the request waits for it.
TEST(DialogKeys, TheCastTargetAndAConnectionRequestAnswerEnterAndEscape) {
  Listed l;
  auto& a = l.app();
  a.cast.cast_choice = CastChoice{{{"d1", "One"}, {"d2", "Two"}}, "d1", CastContent{}};
  l.h.deliver(press(NamedKey::Escape));
  EXPECT_FALSE(a.cast.cast_choice) << "Escape left the cast target open";
  EXPECT_NE(a.cast.last_cast_display, "d1");
  a.cast.cast_choice = CastChoice{{{"d1", "One"}, {"d2", "Two"}}, "d1", CastContent{}};
  l.h.deliver(press(NamedKey::Enter));
  EXPECT_FALSE(a.cast.cast_choice) << "Enter did not start the cast";
  EXPECT_EQ(a.cast.last_cast_display, "d1");

  auto pairing = testing::pairing_with_request();
  a.relay.pairing_service = pairing;
  a.composer.queue_restore_offer = QueueRestoreOffer{"s1", "Session", {}};
  l.h.deliver(press(NamedKey::Enter));
  EXPECT_TRUE(pairing->approved.empty()) << "Enter let the phone in";
  EXPECT_TRUE(a.composer.queue_restore_offer) << "Enter answered the offer under the request";
  l.h.deliver(press(NamedKey::Escape));
  EXPECT_EQ(pairing->denied, std::vector<std::string>{"req-1"});
  EXPECT_TRUE(a.composer.queue_restore_offer) << "Escape answered the offer under the request";

  // About only tells: Enter closes it as its Close does.
  a.relay.pairing_service.reset();
  a.composer.queue_restore_offer.reset();
  l.h.deliver(msg::UpdateOverlayOpen());
  ASSERT_TRUE(overlay_is<overlay::UpdateDialog>(a.overlay));
  l.h.deliver(press(NamedKey::Enter));
  EXPECT_FALSE(overlay_is<overlay::UpdateDialog>(a.overlay)) << "Enter left About open";
}

// A required update without "Later" cannot be put away with Escape, and Escape does not reach
// past it either: the settings window under it stays open and the offer stays shown. An update
// with "Later" takes Escape as its "Later"; without any update dialog Escape closes the settings.
TEST(DialogKeys, EscapeNeverPassesARequiredUpdate) {
  const struct {
    const char* name;
    std::optional<ReleaseMode> offer;
    bool settings_stay;
  } cases[] = {{"required update", ReleaseMode::Force, true},
               {"voluntary update", ReleaseMode::Voluntary, true},
               {"no update", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Harness h(english());
    auto& a = h.app();
    a.overlay = overlay::Dialog{DialogKind::Settings};
    if (c.offer) {
      a.updates.updater.offer = UpdateRelease{"3.0.0", "", "https://example.invalid/i.AppImage", std::nullopt, std::nullopt, *c.offer};
      a.updates.updater.dialog_open = true;
    }
    h.deliver(press(NamedKey::Escape));
    EXPECT_EQ(open_dialog(a.overlay) == DialogKind::Settings, c.settings_stay);
    if (c.offer == ReleaseMode::Force) {
      ASSERT_TRUE(a.updates.updater.offer);
      h.deliver(press(NamedKey::Escape));  // a second press changes nothing either
      EXPECT_EQ(open_dialog(a.overlay), DialogKind::Settings);
      EXPECT_TRUE(a.updates.updater.offer);
      EXPECT_NE(a.updates.updater.dismissed_version, std::optional<std::string>("3.0.0"));
    }
  }
}

}  // namespace
}  // namespace veknative::app
