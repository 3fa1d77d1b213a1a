// The window's key, frame, link and reader handlers run on rooms of standalone records: the record
// after and the effects in order, the messages they post for other features among them, with the
// place of each among the effects.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/composer/records.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/core/message_payloads.hpp"
#include "app/pickers/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/frame_update.hpp"
#include "app/kit/input.hpp"
#include "app/window/keys.hpp"
#include "app/window/messages.hpp"
#include "app/window/update_links.hpp"
#include "app/window/update_readers.hpp"
#include "app/apps/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/update.hpp"
#include "app/git/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/settings/messages.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "app_harness.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"
#include "ui/shortcuts.hpp"

// Their own namespace: the unity batches put this file beside others with helpers of the same names.
namespace veknative::app::window_rooms {
namespace {

namespace cmd = protocol::cmd;
namespace tev = toolkit::ev;
using toolkit::NamedKey;

// One posted message as the tests compare it: the message and how many effects came before it.
struct Op {
  Message message;
  std::size_t after = 0;
  friend bool operator==(const Op&, const Op&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Op& o) {
    return os << "{" << o.message.name() << ", after " << o.after << "}";
  }
};

// The posted messages among the effects, each with the number of effects before it.
std::vector<Op> posted_of(const EffectSink& sink) {
  std::vector<Op> out;
  const auto& all = sink.effects();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (const auto* p = std::get_if<effect::Post>(&all[i])) out.push_back({p->message, i});
  return out;
}
// The posted messages, in order, wherever they stand among the effects.
std::vector<Message> posts_of(const EffectSink& sink) { return sink.posted(); }
// The effects that are no posted message.
std::size_t others_of(const EffectSink& sink) {
  std::size_t n = 0;
  for (const auto& e : sink.effects()) n += std::holds_alternative<effect::Post>(e) ? 0 : 1;
  return n;
}

// The effects in order, as short texts: "status: …", "host: <command> …", "task".
std::vector<std::string> effects_of(const EffectSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.effects()) {
    if (const auto* s = std::get_if<effect::Status>(&e)) {
      out.push_back("status: " + s->text.render(ui::kEnglish));
    } else if (const auto* c = std::get_if<protocol::HostCommand>(&e)) {
      if (const auto* r = std::get_if<cmd::RenameWorkspace>(c)) out.push_back("host: rename " + r->workspace_id + " " + r->title);
      else if (const auto* d = std::get_if<cmd::DeleteWorkspace>(c)) out.push_back("host: delete " + d->workspace_id);
      else if (const auto* m = std::get_if<cmd::MoveWorkspace>(c))
        out.push_back("host: move " + m->workspace_id + " before " + m->before_workspace_id.value_or("-"));
      else if (const auto* a = std::get_if<cmd::ArchiveSession>(c))
        out.push_back("host: archive " + a->session_id + (a->stop_activity ? " stop" : ""));
      else if (const auto* x = std::get_if<cmd::ExecuteCommand>(c)) out.push_back("host: execute " + x->agent_id + " " + x->line);
      else if (std::get_if<cmd::LoadPermissionCatalog>(c)) out.push_back("host: load permissions");
      else if (std::get_if<cmd::Reconnect>(c)) out.push_back("host: reconnect");
      else out.push_back("host: other");
    } else if (std::get_if<toolkit::Task>(&e)) {
      out.push_back("task");
    } else if (std::holds_alternative<effect::Post>(e)) {
      continue;  // the posted messages are compared apart
    } else {
      out.push_back("other");
    }
  }
  return out;
}

using Texts = std::vector<std::string>;

Message press(NamedKey named, std::uint32_t mods = 0) {
  return msg::KeyboardEvent(toolkit::Event(tev::KeyPressed{toolkit::Key{named, ""}, mods, ""}));
}
Message press(std::string character, std::uint32_t mods = 0) {
  return msg::KeyboardEvent(toolkit::Event(tev::KeyPressed{toolkit::Key{NamedKey::None, std::move(character)}, mods, ""}));
}

constexpr std::uint32_t kCtrl = toolkit::kCtrl, kShift = toolkit::kShift, kAlt = toolkit::kAlt;

// ---- keys -------------------------------------------------------------------------------------

struct KeysRun {
  WindowSlice window;
  model::SessionModel host;
  UiPrefs prefs;
  window::KeysFacts facts;
  EffectSink effects;
  OverlaySlot overlay;
  toolkit::Task task;
  void run(toolkit::Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&), Message message) {
    window::KeysRoom room{window, host, prefs};
    window::KeysContext context{ui::UiLanguage::English, facts, effects, overlay};
    task = handler(room, context, message);
  }
  std::vector<Message> ops() const { return posts_of(effects); }
};

// A key press asked of the features' answers in the App's order, as the window's runner asks it,
// with the effects kept here for the rows to read.
struct PressRun {
  testing::Harness h{testing::english()};
  App& app = h.app();
  EffectSink effects;
  toolkit::Task task;
  void run(Message message) {
    window::KeyPressRoom room{app.window, app};
    const ViewFacts facts(app);
    KeyContext context{facts, effects};
    task = window::keyboard_event(room, context, message);
  }
  std::vector<Message> ops() const { return posts_of(effects); }
};

std::string label(const Shortcut& s) { return ui::chord_label(ui::Shortcut{s.key, s.command, s.alt, s.shift}); }

TEST(WindowRooms, KeysRouteToOneForwardedMessage) {
  struct Row {
    const char* name;
    void (*setup)(PressRun&);
    Message key;
    std::optional<Message> forwarded;  // the one message posted, if any
    bool task = false;  // a focus query goes out instead
  };
  const auto none = [](PressRun&) {};
  const auto content = [](PressRun& r) { r.app.composer.composer_editor.set_text("hi"); };
  const std::vector<Row> rows = {
      {"enter sends", content, press(NamedKey::Enter), msg::ComposerSend()},
      {"ctrl+enter sends the other way", content, press(NamedKey::Enter, kCtrl), msg::ComposerSendAlternate()},
      {"shift+enter is a new line", content, press(NamedKey::Enter, kShift), std::nullopt},
      {"enter with nothing to send", none, press(NamedKey::Enter), std::nullopt},
      {"enter under the plus menu",
       [](PressRun& r) {
         r.app.composer.composer_editor.set_text("hi");
         r.app.overlay = overlay::PlusMenu{};
       },
       press(NamedKey::Enter), std::nullopt},
      {"enter under a locked new-session form",
       [](PressRun& r) {
         r.app.composer.composer_editor.set_text("hi");
         r.app.sessions.new_session = NewSessionForm{};
         r.app.sessions.new_session->locked = true;
       },
       press(NamedKey::Enter), std::nullopt},
      {"ctrl+enter saves the queued prompt",
       [](PressRun& r) { r.app.composer.queue_editor = QueueEditor{"s1", "q1", toolkit::EditorContent("queued")}; },
       press(NamedKey::Enter, kCtrl), msg::QueueEditSave()},
      {"enter beside the sidebar search asks the focus",
       [](PressRun& r) {
         r.app.composer.composer_editor.set_text("hi");
         r.app.sessions.sidebar_search_open = true;
       },
       press(NamedKey::Enter), std::nullopt, true},
      {"escape closes the topmost overlay", none, press(NamedKey::Escape), msg::TopmostOverlayClose()},
      {"arrow steps the picture viewer",
       [](PressRun& r) {
         r.app.pictures.picture_viewer_open = true;
         r.app.files.pane.image_key = "att-1";
       },
       press(NamedKey::ArrowRight), msg::PictureStep(1)},
      {"arrow with an empty viewer", [](PressRun& r) { r.app.pictures.picture_viewer_open = true; },
       press(NamedKey::ArrowRight), std::nullopt},
      {"ctrl+plus zooms the diagram", [](PressRun& r) { r.app.files.code_reader = CodeReader{"mermaid", "graph TD; A-->B"}; },
       press("=", kCtrl), msg::CodeReaderZoomStep(1)},
      {"ctrl+0 resets the diagram zoom", [](PressRun& r) { r.app.files.code_reader = CodeReader{"mermaid", "graph TD; A-->B"}; },
       press("0", kCtrl), msg::CodeReaderZoomReset()},
      {"ctrl+c copies the selection",
       [](PressRun& r) { r.app.window.text_selection = TextSelection{1, 0, 1, 0, 4, {}}; },
       press("c", kCtrl), msg::TextSelectionCopy()},
      {"the area chord in the window", none, press("s", kCtrl | kShift), msg::ScreenshotArea()},
      {"the chord when the desktop delivers it", [](PressRun& r) { r.app.settings.shortcuts_registered = true; },
       press("s", kCtrl | kShift), std::nullopt},
  };
  for (const auto& row : rows) {
    PressRun r;
    row.setup(r);
    const OverlaySlot overlay_before = r.app.overlay;
    r.run(row.key);
    const std::vector<Message> expected = row.forwarded ? std::vector<Message>{*row.forwarded} : std::vector<Message>{};
    EXPECT_EQ(r.ops(), expected) << row.name;
    EXPECT_EQ(!r.task.empty(), row.task) << row.name;
    // A forwarded key leaves the view's change to the message it forwards.
    if (row.forwarded && row.forwarded->kind() != kind::TextSelectionCopy) {
      EXPECT_FALSE(r.task.changes_view()) << row.name;
    }
    EXPECT_EQ(others_of(r.effects), 0u) << row.name;
    EXPECT_EQ(r.app.overlay, overlay_before) << row.name;  // the key answers leave the overlay to the App
  }
}

TEST(WindowRooms, ChordCaptureStartsSetsRefusesAndEnds) {
  KeysRun r;
  r.run(window::shortcut_capture_start, msg::ShortcutCaptureStart(7));  // any slot but 0 is the full screen
  EXPECT_EQ(r.overlay, OverlaySlot(overlay::Dialog{DialogKind::Settings}));
  EXPECT_EQ(r.ops(), std::vector<Message>{msg::ShortcutCaptureBegin(1)});

  const Shortcut crop = r.prefs.crop_shortcut;
  const Shortcut full = r.prefs.fullscreen_shortcut;
  struct Row {
    const char* name;
    Message key;
    std::vector<Message> operations;
    bool changed;
  };
  const std::vector<Row> rows = {
      {"a modifier alone", press(NamedKey::Shift, kShift), {}, false},
      {"no ctrl or alt", press("p", kShift), {msg::ShortcutNoticeShow(NoticeText(ui::text_key::IncludeCtrlOrAlt))}, false},
      {"the other slot's chord", press("s", kCtrl | kShift),
       {msg::ShortcutNoticeShow(NoticeText(ui::text_key::ChordAlreadyUsedBy))}, false},
      {"escape", press(NamedKey::Escape), {msg::ShortcutCaptureEnd()}, false},
      {"a new chord", press("p", kCtrl | kAlt),
       {msg::GlobalShortcutsReset(), msg::ShortcutCaptureEnd(), msg::PreferencesSave(PrefsChange::Shortcuts)}, true},
  };
  for (const auto& row : rows) {
    PressRun c;
    c.app.settings.shortcut_capture_slot = 1;
    c.run(row.key);
    EXPECT_EQ(c.ops(), row.operations) << row.name;
    EXPECT_EQ(c.app.prefs.crop_shortcut, crop) << row.name;
    EXPECT_EQ(c.app.prefs.fullscreen_shortcut != full, row.changed) << row.name;
    const Texts status = row.changed ? Texts{"status: screenshot shortcut set to " + label(c.app.prefs.fullscreen_shortcut)} : Texts{};
    EXPECT_EQ(effects_of(c.effects), status) << row.name;
  }

  KeysRun cancel;
  cancel.run(window::shortcut_capture_cancel, msg::ShortcutCaptureCancel());
  EXPECT_EQ(cancel.ops(), std::vector<Message>{msg::ShortcutCaptureEnd()});

  KeysRun reset;
  reset.prefs.crop_shortcut = Shortcut{true, true, false, "k"};
  reset.run(window::shortcut_reset, msg::ShortcutReset(0));
  EXPECT_EQ(reset.prefs.crop_shortcut, crop);
  EXPECT_EQ(reset.ops(), (std::vector<Message>{msg::GlobalShortcutsReset(), msg::ShortcutCaptureEnd(), msg::PreferencesSave(PrefsChange::Shortcuts)}));
  // The chord's messages come before the status that says it changed.
  EXPECT_EQ(posted_of(reset.effects).back().after, 2u);
  EXPECT_EQ(effects_of(reset.effects), Texts{"status: screenshot shortcut reset to " + label(crop)});
}

TEST(WindowRooms, WorkspaceAdministrationSendsItsCommandsAfterItsStatus) {
  auto workspaces = [](KeysRun& r) {
    r.host.workspaces = {{"w1", "/a", "A", {"s1", "s2"}}, {"w2", "/b", "B", {}}};
    r.host.archived_session_ids = {"s2"};
  };

  KeysRun rename;
  const std::optional<std::string> target = "w1";
  const std::string title = "  Named  ";
  rename.facts.rename_target = &target;
  rename.facts.rename_text = &title;
  rename.overlay = overlay::Dialog{DialogKind::WorkspaceRename};
  rename.run(window::workspace_rename_commit, msg::WorkspaceRenameCommit());
  EXPECT_EQ(rename.ops(), std::vector<Message>{msg::WorkspaceRenameForget()});
  ASSERT_EQ(effects_of(rename.effects).size(), 2u);
  EXPECT_EQ(effects_of(rename.effects)[1], "host: rename w1 Named");
  EXPECT_FALSE(rename.overlay);

  KeysRun blank;  // a title of white space renames nothing, but the dialog still closes
  const std::string spaces = " \t";
  blank.facts.rename_target = &target;
  blank.facts.rename_text = &spaces;
  blank.overlay = overlay::Dialog{DialogKind::WorkspaceRename};
  blank.run(window::workspace_rename_commit, msg::WorkspaceRenameCommit());
  EXPECT_EQ(blank.ops(), std::vector<Message>{msg::WorkspaceRenameForget()});
  EXPECT_EQ(others_of(blank.effects), 0u);
  EXPECT_FALSE(blank.overlay);

  KeysRun ask;
  ask.overlay = overlay::WorkspaceMenu{"w1", toolkit::Point{5, 6}};
  ask.run(window::workspace_delete_ask, msg::WorkspaceDeleteAsk(std::string("w1")));
  EXPECT_EQ(ask.ops(), std::vector<Message>{msg::AppsPageClose()});
  const auto* confirm = overlay_as<overlay::WorkspaceDeleteConfirm>(ask.overlay);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->id, "w1");
  EXPECT_EQ(confirm->from_menu, 1u);
  ask.run(window::workspace_delete_confirm, msg::WorkspaceDeleteConfirm());
  ASSERT_EQ(effects_of(ask.effects).size(), 2u);
  EXPECT_EQ(effects_of(ask.effects)[1], "host: delete w1");
  EXPECT_FALSE(ask.overlay);

  struct Row {
    const char* name;
    toolkit::Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&);
    Message message;
    Texts effects;
  };
  const std::vector<Row> rows = {
      {"archives what is not archived yet", window::workspace_clear_sessions, msg::WorkspaceClearSessions(std::string("w1")),
       {"status: clearing 1 sessions…", "host: archive s1 stop"}},
      {"an empty workspace", window::workspace_clear_sessions, msg::WorkspaceClearSessions(std::string("w2")),
       {"status: no sessions to clear"}},
      {"an unknown workspace's sessions", window::workspace_clear_sessions, msg::WorkspaceClearSessions(std::string("gone")),
       {"status: no sessions to clear"}},
      {"the first workspace stays first", window::workspace_move_up, msg::WorkspaceMoveUp(std::string("w1")), {}},
      {"an unknown workspace does not move", window::workspace_move_up, msg::WorkspaceMoveUp(std::string("gone")), {}},
      {"confirming with no confirmation open", window::workspace_delete_confirm, msg::WorkspaceDeleteConfirm(), {}},
  };
  for (const auto& row : rows) {
    KeysRun r;
    workspaces(r);
    r.run(row.handler, row.message);
    EXPECT_EQ(effects_of(r.effects), row.effects) << row.name;
    EXPECT_TRUE(r.ops().empty()) << row.name;
  }
  KeysRun up;
  workspaces(up);
  up.run(window::workspace_move_up, msg::WorkspaceMoveUp(std::string("w2")));
  ASSERT_EQ(effects_of(up.effects).size(), 2u);
  EXPECT_EQ(effects_of(up.effects)[1], "host: move w2 before w1");
}

// ---- frame ------------------------------------------------------------------------------------

struct FrameRun {
  WindowSlice window;
  UiPrefs prefs;
  UiLanguage language = UiLanguage::English;
  std::uint8_t appearance = 0;
  toolkit::Point cursor{30, 40};
  toolkit::Size size{1280, 860};
  OverlaySlot overlay;
  bool trajectory = false;
  window::FrameFacts facts;
  EffectSink effects;
  toolkit::Task task;
  void run(toolkit::Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&), Message message) {
    window::FrameRoom room{window, prefs, language, appearance, cursor, size, overlay, trajectory};
    window::FrameContext context{facts, effects};
    task = handler(room, context, message);
  }
  std::vector<Message> ops() const { return posts_of(effects); }
};

TEST(WindowRooms, MenusAndPopoversKeepOneOverlayAndCloseTheBranchPanel) {
  struct Row {
    const char* name;
    OverlaySlot before;
    toolkit::Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&);
    Message message;
    OverlaySlot after;
    std::vector<Message> operations;
  };
  const toolkit::Point at{30, 40};
  const std::vector<Row> rows = {
      {"a menu opens over a popover", overlay::UsagePopover{{1, 1}}, window::menu_toggle, msg::MenuToggle(1),
       overlay::TitleMenu{1, at}, {msg::BranchPanelClose()}},
      {"the same menu closes", overlay::TitleMenu{1, {}}, window::menu_toggle, msg::MenuToggle(1), OverlaySlot{},
       {msg::BranchPanelClose()}},
      {"another menu takes its place", overlay::TitleMenu{1, {}}, window::menu_toggle, msg::MenuToggle(2),
       overlay::TitleMenu{2, at}, {msg::BranchPanelClose()}},
      {"a menu's command runs", overlay::TitleMenu{1, {}}, window::menu_action, msg::MenuAction(3), OverlaySlot{},
       {*menu_command_message(3)}},
      {"the usage popover replaces a menu", overlay::TitleMenu{1, {}}, window::usage_popover_toggle,
       msg::UsagePopoverToggle(), overlay::UsagePopover{at}, {msg::BranchPanelClose()}},
      {"the usage popover closes again", overlay::UsagePopover{{}}, window::usage_popover_toggle,
       msg::UsagePopoverToggle(), OverlaySlot{}, {}},
      {"the session actions replace the model picker", overlay::ModelPicker{}, window::session_actions_menu_toggle,
       msg::SessionActionsMenuToggle(), overlay::SessionActionsMenu{at}, {msg::BranchPanelClose()}},
      {"the fifth dialog", overlay::ModelPicker{}, window::modal_five_open, msg::ModalFiveOpen(), overlay::Dialog{DialogKind::Attachments},
       {msg::BranchPanelClose()}},
      {"closing a popover that is not open", overlay::TitleMenu{1, {}}, window::usage_popover_close,
       msg::UsagePopoverClose(), overlay::TitleMenu{1, {}}, {}},
  };
  for (const auto& row : rows) {
    FrameRun r;
    r.overlay = row.before;
    r.run(row.handler, row.message);
    EXPECT_EQ(r.overlay, row.after) << row.name;
    EXPECT_EQ(r.ops(), row.operations) << row.name;
    EXPECT_EQ(others_of(r.effects), 0u) << row.name;
  }
}

TEST(WindowRooms, FramePanesLanguageQuitAndTheTranscriptsFollowing) {
  struct Tree {
    const char* name;
    bool markdown, tree, hovered;
    std::vector<Message> operations;
    bool rail_shown;  // the rail is hidden before and shown after
  };
  for (const auto& t : std::vector<Tree>{{"the markdown reader closes first", true, true, false, {msg::MarkdownReaderClose()}, false},
                                         {"then the rail's tree closes", false, true, true, {msg::FilesPaneToggle()}, false},
                                         {"else the rail shows and its tree opens", false, false, false, {msg::FilesPaneToggle()}, true},
                                         {"over a transcript item nothing opens", false, false, true, {}, false}}) {
    FrameRun r;
    r.window.sidebar_visible = false;
    r.facts.markdown_reader_open = t.markdown;
    r.facts.files_tree_open = t.tree;
    r.facts.transcript_item_hovered = t.hovered;
    r.run(window::file_tree_toggle, msg::FileTreeToggle());
    EXPECT_EQ(r.ops(), t.operations) << t.name;
    EXPECT_EQ(r.window.sidebar_visible, t.rail_shown) << t.name;
  }

  FrameRun r;
  r.run(window::language_toggle, msg::LanguageToggle());
  EXPECT_EQ(r.language, UiLanguage::Chinese);
  EXPECT_EQ(r.ops(), (std::vector<Message>{msg::PreferencesSave(PrefsChange::WindowLook)}));
  EXPECT_TRUE(r.prefs.look_chosen) << "the language is kept for the next start";

  FrameRun quit;
  quit.prefs.keep_awake_mode = 2;
  quit.run(window::app_quit, msg::AppQuit());
  EXPECT_EQ(quit.prefs.keep_awake_mode, 0);
  EXPECT_EQ(quit.ops(), std::vector<Message>{msg::KeepAwakeRelease()});
  EXPECT_FALSE(quit.task.empty());

  FrameRun trajectory;
  trajectory.run(window::trajectory_view_show, msg::TrajectoryViewShow());
  EXPECT_TRUE(trajectory.trajectory);
  EXPECT_EQ(trajectory.ops(), std::vector<Message>{msg::MarkdownReaderClose()});

  // The user scrolls up while the transcript follows the end: it stops where the user left it.
  FrameRun up;
  up.facts.transcript = {500.0f, 300.0f, true, false, true};
  up.run(window::transcript_scrolled, msg::TranscriptScrolled(ScrollReport{400.0f, 300.0f, 800.0f}));
  EXPECT_EQ(up.ops(), std::vector<Message>{msg::TranscriptFollowStore(TranscriptFollow{400.0f, 300.0f, false, false, false})});
  EXPECT_FALSE(up.task.empty());

  FrameRun end;
  end.facts.transcript = {400.0f, 300.0f, false, false, false};
  end.run(window::transcript_jump_to_end, msg::TranscriptJumpToEnd());
  EXPECT_EQ(end.ops(), std::vector<Message>{msg::TranscriptFollowStore(TranscriptFollow{0.0f, 300.0f, true, true, false})});
  EXPECT_FALSE(end.task.empty());
}

// ---- links ------------------------------------------------------------------------------------

struct LinkRun {
  WindowSlice window;
  model::SessionModel host;
  CoreFacts core;
  window::LinkFacts facts;
  EffectSink effects;
  OverlaySlot overlay;
  void run(toolkit::Task (*handler)(window::LinkRoom&, window::LinkContext&, Message&), Message message) {
    window::LinkRoom room{window, host};
    window::LinkContext context{core, facts, effects, overlay};
    handler(room, context, message);
  }
  std::vector<Op> ops() const { return posted_of(effects); }
};

TEST(WindowRooms, LinksOpenAskOrCopyWithTheirEffects) {
  LinkRun web;
  web.core.cursor = {40, 50};
  web.facts.selection_collapsed = true;
  web.overlay = overlay::SessionMenu{"s", {}};
  web.run(window::link_open, msg::LinkOpen("https://example.com/doc"));
  EXPECT_EQ(web.overlay, OverlaySlot(overlay::LinkPrompt{"https://example.com/doc", {40, 50}}));
  EXPECT_EQ(web.ops(), (std::vector<Op>{{msg::TextSelectionDrop(), 0}}));
  EXPECT_EQ(others_of(web.effects), 0u);

  LinkRun local;
  local.run(window::link_open, msg::LinkOpen("/tmp/notes.md"));
  EXPECT_EQ(local.ops(), (std::vector<Op>{{msg::FilePreviewOpenLink("/tmp/notes.md"), 0}}));
  EXPECT_FALSE(local.overlay);

  LinkRun mail;
  mail.run(window::link_open, msg::LinkOpen("mailto:me@example.com"));
  EXPECT_TRUE(mail.ops().empty());
  EXPECT_EQ(effects_of(mail.effects), Texts{"status: link: mailto:me@example.com"});

  // The copy is the App's clipboard effect: the window's notice and the status line confirm it
  // once the clipboard took the text (links_test shows it through the App).
  auto clipboard = std::make_shared<testing::FakeClipboard>();
  LinkRun copy;
  copy.window.clipboard = clipboard;
  copy.overlay = overlay::LinkPrompt{"https://example.com/doc", {}};
  copy.run(window::link_copy, msg::LinkCopy("https://example.com/doc"));
  EXPECT_FALSE(copy.overlay);
  ASSERT_EQ(copy.effects.effects().size(), 1u);
  const auto* copied = std::get_if<effect::CopyText>(&copy.effects.effects()[0]);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text, "https://example.com/doc");
  EXPECT_EQ(copied->confirmation.render(ui::kEnglish), "copied to the clipboard");
  EXPECT_TRUE(clipboard->written.empty());

  LinkRun address;  // an address that does not parse stays typed, with why
  address.window.host_address_text = "not an address";
  address.run(window::host_address_connect, msg::HostAddressConnect());
  EXPECT_TRUE(address.window.host_address_error);
  EXPECT_EQ(address.window.host_address_text, "not an address");
  EXPECT_TRUE(address.effects.effects().empty());
}

TEST(WindowRooms, PickersPostTheirMessagesAroundTheHostCommand) {
  LinkRun pick;
  pick.host.selected_session_id = "s1";
  pick.overlay = overlay::PermissionPicker{};
  pick.run(window::permission_pick, msg::PermissionPick(std::string("plan")));
  const Texts effects = effects_of(pick.effects);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].rfind("status: ", 0), 0u);
  EXPECT_EQ(effects[1], "host: execute s1 /permission plan");
  ASSERT_EQ(pick.effects.effects().size(), 4u);
  EXPECT_NE(std::get_if<protocol::HostCommand>(&pick.effects.effects()[2]), nullptr);
  // The preset waits for the confirmation from before the command goes; the projections are read
  // again after it.
  EXPECT_EQ(pick.ops(), (std::vector<Op>{{msg::PermissionPresetHold("plan"), 1}, {msg::ProjectionsForget(), 3}}));
  EXPECT_FALSE(pick.overlay);

  LinkRun form;
  form.facts.new_session_form = true;
  form.overlay = overlay::PermissionPicker{};
  form.run(window::permission_pick, msg::PermissionPick(std::string("plan")));
  EXPECT_EQ(form.ops(), (std::vector<Op>{{msg::SessionFormPermissionSet("plan"), 0}}));
  EXPECT_EQ(others_of(form.effects), 1u);
  EXPECT_FALSE(form.overlay);

  LinkRun nothing;  // no session and no form: the picker stays and nothing goes out
  nothing.overlay = overlay::PermissionPicker{};
  nothing.run(window::permission_pick, msg::PermissionPick(std::string("plan")));
  EXPECT_TRUE(nothing.effects.effects().empty());
  EXPECT_TRUE(overlay_is<overlay::PermissionPicker>(nothing.overlay));

  LinkRun toggle;
  toggle.overlay = overlay::PlusMenu{};
  toggle.run(window::permission_picker_toggle, msg::PermissionPickerToggle());
  EXPECT_TRUE(overlay_is<overlay::PermissionPicker>(toggle.overlay));
  EXPECT_EQ(toggle.ops(), (std::vector<Op>{{msg::BranchPanelClose(), 0}}));
  EXPECT_EQ(effects_of(toggle.effects), Texts{"host: load permissions"});
  toggle.run(window::permission_picker_toggle, msg::PermissionPickerToggle());
  EXPECT_FALSE(toggle.overlay);
  EXPECT_EQ(toggle.ops().size(), 1u);
  EXPECT_EQ(others_of(toggle.effects), 1u);

  for (auto handler : {window::plus_menu_compact, window::plus_menu_export_log}) {
    LinkRun none;  // no session selected: the menu closes and nothing goes out
    none.overlay = overlay::PlusMenu{};
    none.run(handler, Message());
    EXPECT_FALSE(none.overlay);
    EXPECT_TRUE(none.effects.effects().empty());
  }
  LinkRun compact;
  compact.host.selected_session_id = "s1";
  compact.run(window::plus_menu_compact, msg::PlusMenuCompact());
  ASSERT_EQ(effects_of(compact.effects).size(), 2u);
  EXPECT_EQ(effects_of(compact.effects)[1], "host: execute s1 /compact");
}

// ---- readers ----------------------------------------------------------------------------------

struct ReaderRun {
  WindowSlice window;
  window::ReaderFacts facts;
  EffectSink effects;
  void run(toolkit::Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&), Message message) {
    window::ReaderRoom room{window};
    window::ReaderContext context{ui::UiLanguage::English, facts, effects};
    handler(room, context, message);
  }
  std::vector<Message> ops() const { return posts_of(effects); }
};

using FilesRun = testing::SliceRun<FilesSlice>;
using FilesHandler = toolkit::Task (*)(FilesSlice&, Context&, Message&);

TEST(WindowRooms, ReaderMessagesWithNoReaderOpenDoNothing) {
  struct Row {
    const char* name;
    toolkit::Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&);
    Message message;
    std::optional<std::string> status;  // the status line's text, its only effect
  };
  const std::vector<Row> rows = {
      {"ctrl+wheel", window::wheel_scrolled, msg::WheelScrolled(-1.0f), std::nullopt},
      {"an empty code block's copy", window::code_copy, msg::CodeCopy(std::string()), "nothing to copy"},
  };
  for (const auto& row : rows) {
    ReaderRun r;
    r.window.keyboard_modifiers = toolkit::kCtrl;
    r.run(row.handler, row.message);
    EXPECT_EQ(r.effects.effects().size(), row.status ? 1u : 0u) << row.name;
    if (row.status) {
      EXPECT_EQ(testing::status_at(r.effects, 0), row.status) << row.name;
    }
  }
  struct FilesRow {
    const char* name;
    FilesHandler handler;
    Message message;
  };
  for (const auto& row : std::vector<FilesRow>{
           {"source toggle", files_feature::code_reader_source_toggle, msg::CodeReaderSourceToggle()},
           {"zoom step", files_feature::code_reader_zoom_step, msg::CodeReaderZoomStep(1)},
           {"zoom reset", files_feature::code_reader_zoom_reset, msg::CodeReaderZoomReset()},
       }) {
    FilesRun f;
    f.run(row.handler, row.message);
    EXPECT_FALSE(f.state.code_reader) << row.name;
    EXPECT_TRUE(f.effects.effects().empty()) << row.name;
  }

  // With a drawn diagram open the same messages zoom it, within 0..8.
  struct Zoom {
    const char* name;
    FilesHandler handler;
    Message message;
    std::uint64_t level;
    bool source;
  };
  for (const auto& z : std::vector<Zoom>{
           {"step up, clamped", files_feature::code_reader_zoom_step, msg::CodeReaderZoomStep(3), 8, false},
           {"step down, clamped", files_feature::code_reader_zoom_step, msg::CodeReaderZoomStep(-20), 0, false},
           {"reset", files_feature::code_reader_zoom_reset, msg::CodeReaderZoomReset(), 2, false},
           {"source toggle", files_feature::code_reader_source_toggle, msg::CodeReaderSourceToggle(), 7, true},
       }) {
    FilesRun f;
    f.state.code_reader = CodeReader{"mermaid", "graph TD; a-->b", 7, false, false};
    f.run(z.handler, z.message);
    ASSERT_TRUE(f.state.code_reader) << z.name;
    EXPECT_EQ(f.state.code_reader->zoom_level, z.level) << z.name;
    EXPECT_EQ(f.state.code_reader->source, z.source) << z.name;
  }
  // Code that is no diagram does not zoom.
  FilesRun plain;
  plain.state.code_reader = CodeReader{"cpp", "int x;", 7, false, false};
  plain.run(files_feature::code_reader_zoom_step, msg::CodeReaderZoomStep(1));
  EXPECT_EQ(plain.state.code_reader->zoom_level, 7u);

  // Ctrl and the wheel over a drawn diagram ask the reader for one step; over its text, nothing.
  struct Wheel {
    const char* name;
    float lines;
    bool source;
    std::vector<Message> posted;
  };
  for (const auto& w : std::vector<Wheel>{{"wheel up zooms in", -1.0f, false, {msg::CodeReaderZoomStep(1)}},
                                          {"wheel down zooms out", 2.0f, false, {msg::CodeReaderZoomStep(-1)}},
                                          {"no wheel zoom over the source", -1.0f, true, {}}}) {
    ReaderRun r;
    r.window.keyboard_modifiers = toolkit::kCtrl;
    r.facts.code_reader = true;
    r.facts.diagram = true;
    r.facts.diagram_source = w.source;
    r.facts.zoom_level = 7;
    r.run(window::wheel_scrolled, msg::WheelScrolled(w.lines));
    EXPECT_EQ(r.ops(), w.posted) << w.name;
  }

  // The viewer opens only on a picture to show; a copy's outcome goes to the viewer's own line,
  // not the status line.
  testing::Harness h;
  h.deliver(msg::PictureViewerOpen());
  EXPECT_FALSE(h.app().pictures.picture_viewer_open);
  const std::string status = h.app().session_model.status_line;
  h.deliver(msg::PictureCopied(std::optional<std::string>("denied")));
  ASSERT_TRUE(h.app().pictures.picture_action_status);
  EXPECT_NE(h.app().pictures.picture_action_status->render(ui::kEnglish).find("denied"), std::string::npos);
  EXPECT_EQ(h.app().session_model.status_line, status);
}

}  // namespace
}  // namespace veknative::app::window_rooms
