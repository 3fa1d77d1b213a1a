// The window frame's messages, the header bar's popovers, appearance switch and branch panel,
// jobs and plugins, readers, the conversation rewind and the transcript's markdown cache, run
// headless against the fake Host.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "app/app.hpp"
#include "app/core/entries.hpp"
#include "app/apps/messages.hpp"
#include "app/cast/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/kit/input.hpp"
#include "app/core/message_payloads.hpp"
#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/git/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/core/window_payloads.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "model/transcript.hpp"

namespace veknative::app {
namespace {

namespace cmd = protocol::cmd;
using Names = std::vector<std::string>;
using vek::wire::TranscriptEntry;

using testing::english;

// A connected window with session "s1" selected and its transcript open.
struct Selected {
  Selected() : h(english()) { testing::open_first_session(h); }
  App& app() { return h.app(); }
  std::vector<TranscriptEntry>& items() { return h.app().session_model.open_session->items; }
  testing::Harness h;
};

// Every command a feature registered stands for the message it gave, wherever it stands; a command
// nobody registered, and the hint line's, stand for nothing (a stray command once opened a session).
TEST(MenuBar, EveryRegisteredCommandStandsForItsMessageAndNoOtherForAny) {
  std::set<int> registered;
  for (const MenuCommand& entry : menu_commands()) {
    if (entry.command == kMenuHint) continue;
    registered.insert(entry.command);
    EXPECT_EQ(menu_command_message(entry.command), std::optional<Message>(entry.message())) << entry.name;
  }
  ASSERT_FALSE(registered.empty());
  for (int command = 0; command < 256; ++command)
    if (!registered.count(command)) {
      EXPECT_EQ(menu_command_message(static_cast<std::uint8_t>(command)), std::nullopt) << command;
    }
}

TEST(MenuBar, MenusToggleAndCloseThePopovers) {
  testing::Harness h(english());
  auto& a = h.app();
  a.cursor_position = {7, 9};
  for (const Overlay& other : {Overlay(overlay::SessionMenu{"s", {}}), Overlay(overlay::Dialog{DialogKind::Settings})}) {
    a.overlay = other;
    h.deliver(msg::MenuToggle(3));
    EXPECT_EQ(open_title_menu(a.overlay), 3);
    EXPECT_EQ(overlay_anchor(a.overlay)->x, 7);
    EXPECT_FALSE(overlay_is<overlay::SessionMenu>(a.overlay));
    EXPECT_EQ(open_dialog(a.overlay), DialogKind::None);
    h.deliver(msg::MenuToggle(3));
    EXPECT_EQ(open_title_menu(a.overlay), 255);
  }
  h.deliver(msg::MenuToggle(1));
  h.deliver(msg::MenuAction(4));  // "Toggle sidebar"
  EXPECT_EQ(open_title_menu(a.overlay), 255);
  EXPECT_FALSE(a.window.sidebar_visible);
  h.deliver(msg::MenuToggle(1));
  h.runner.other_actions = 0;
  h.deliver(msg::WindowZoom());
  EXPECT_TRUE(a.window.window_maximized);
  EXPECT_EQ(open_title_menu(a.overlay), 255);
  EXPECT_EQ(h.runner.other_actions, 1);  // the toolkit's maximise
  h.deliver(msg::WindowMaximizedReported(0));
  EXPECT_FALSE(a.window.window_maximized);
  h.deliver(msg::SidebarSortToggle());
  EXPECT_EQ(a.session_model.status_line, "sidebar sort: title");
  h.deliver(msg::SidebarSortToggle());
  EXPECT_EQ(a.session_model.status_line, "sidebar sort: updated");
}

TEST(Transcript, FollowingTheEndWhileScrolling) {
  testing::Harness h(english());
  auto& a = h.app();
  auto scrolled = [&](float offset) {
    auto task = h.dispatch(msg::TranscriptScrolled(ScrollReport{offset, 500, 2000}));
    h.runner.operations = 0;
    h.runner.run(task);
    return h.runner.operations;
  };
  h.deliver(msg::TranscriptJumpToEnd());
  EXPECT_TRUE(a.transcript.transcript_follow);
  EXPECT_TRUE(a.transcript.transcript_jump_pending);
  // The jump lands at the end, then the user scrolls: 0.4 px up keeps following.
  EXPECT_EQ(scrolled(1500), 0);
  EXPECT_TRUE(a.transcript.transcript_jump_pending);
  EXPECT_EQ(scrolled(1499.6f), 0);
  EXPECT_TRUE(a.transcript.transcript_follow);
  // More than 24 px away from the end while the jump is pending: the jump stops at the offset.
  EXPECT_EQ(scrolled(1470), 1);
  EXPECT_FALSE(a.transcript.transcript_follow);
  EXPECT_FALSE(a.transcript.transcript_jump_pending);
  // Back within 24 px of the end: following again; scrolling up 1 px from there stops it.
  EXPECT_EQ(scrolled(1490), 0);
  EXPECT_TRUE(a.transcript.transcript_follow);
  EXPECT_EQ(scrolled(1440), 1);
  EXPECT_FALSE(a.transcript.transcript_follow);
  EXPECT_EQ(scrolled(1439), 0);  // already not following: no stop scroll
  h.deliver(msg::TranscriptScrollTo(42));
  EXPECT_EQ(a.transcript.view_scroll_hint, 42u);
  EXPECT_FALSE(a.transcript.transcript_follow);
}

TEST(TerminalPane, OpensOnceAndCarriesInput) {
  Selected s;
  auto& a = s.app();
  s.h.deliver(msg::TerminalPaneToggle());
  EXPECT_TRUE(a.terminal.terminal_pane);
  EXPECT_EQ(s.h.take_command_names(), Names{"OpenTerminal"});
  s.h.inject(protocol::ev::TerminalOpened{"vtm-1", "bash", 100, 30});
  s.h.tick();
  s.h.take_commands();  // the size of the window
  s.h.deliver(msg::TerminalPaneToggle());
  s.h.deliver(msg::TerminalPaneToggle());  // open again with a terminal attached: nothing sent
  EXPECT_TRUE(s.h.take_commands().empty());
  s.h.deliver(msg::TerminalInputEdited("ls"));
  s.h.deliver(msg::TerminalInputSend());
  s.h.deliver(msg::TerminalInterrupt());
  auto sent = s.h.take_commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<cmd::WriteTerminal>(sent[0]).data, "ls\r");
  EXPECT_EQ(std::get<cmd::WriteTerminal>(sent[1]).data, "\x03");
  EXPECT_TRUE(a.terminal.terminal_input.empty());
  s.h.deliver(msg::TerminalPaneClose());
  EXPECT_FALSE(a.terminal.terminal_pane);
  EXPECT_EQ(s.h.take_command_names(), Names{"CloseTerminal"});
}

TEST(Popovers, JobsSchedulesAndPlugins) {
  Selected s;
  auto& a = s.app();
  s.h.deliver(msg::JobsPanelToggle());
  EXPECT_TRUE(overlay_is<overlay::JobsPanel>(a.overlay));
  EXPECT_EQ(s.h.take_command_names(), Names{"ListJobs"});
  s.h.deliver(msg::JobsPanelToggle());
  EXPECT_EQ(s.h.take_command_names(), Names{"UnfollowJob"});
  s.h.deliver(msg::JobsPanelClose());  // already closed: nothing to stop
  EXPECT_TRUE(s.h.take_commands().empty());
  s.h.deliver(msg::SchedulesToggle());
  EXPECT_EQ(s.h.take_command_names(), (Names{"ListSchedules", "LoadScheduleCatalog"}));

  // 345 is one toggle at a time; 350 refuses a blank package and keeps the field open.
  s.h.deliver(msg::PluginEnabledSet(PluginToggle{"a", true}));
  s.h.deliver(msg::PluginEnabledSet(PluginToggle{"b", true}));
  auto sent = s.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::SetPluginEnabled>(sent[0]).name, "a");
  s.h.deliver(msg::PluginAddToggle());
  EXPECT_TRUE(a.settings.plugin_add_open);
  s.h.deliver(msg::PluginAddEdited("   "));
  s.h.deliver(msg::PluginInstall());
  EXPECT_EQ(a.settings.plugin_panel.install_error.value_or(NoticeText()).render(ui::kEnglish), "Enter a plugin package name");
  EXPECT_TRUE(a.settings.plugin_add_open);
  s.h.deliver(msg::PluginAddEdited(" owner/repo "));
  s.h.deliver(msg::PluginInstall());
  sent = s.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::InstallPlugin>(sent[0]).spec, "owner/repo");
  EXPECT_TRUE(a.settings.plugin_panel.installing);
  EXPECT_FALSE(a.settings.plugin_add_open);
  s.h.deliver(msg::PluginAddToggle());  // blocked while installing
  EXPECT_FALSE(a.settings.plugin_add_open);
}

TEST(Popovers, WithoutASessionJobsAndSchedulesOnlyFlip) {
  testing::Harness h(english());
  auto& a = h.app();
  h.take_commands();
  const auto status = a.session_model.status_line;
  h.deliver(msg::SchedulesToggle());
  EXPECT_TRUE(a.terminal.open_schedules_at_start);
  h.deliver(msg::ScheduleDelete("sch-1"));
  h.deliver(msg::JobKill("j1"));
  EXPECT_TRUE(h.take_commands().empty());
  EXPECT_EQ(a.session_model.status_line, status);

  // Toggling the session-actions menu closes the other popovers first.
  for (const Overlay& other : {Overlay(overlay::SubagentsPanel{}), Overlay(overlay::UsagePopover{})}) {
    a.overlay = other;
    h.deliver(msg::SessionActionsMenuToggle());
    EXPECT_TRUE(overlay_is<overlay::SessionActionsMenu>(a.overlay));
    EXPECT_FALSE(overlay_is<overlay::SubagentsPanel>(a.overlay));
    EXPECT_FALSE(overlay_is<overlay::UsagePopover>(a.overlay));
  }
}

TEST(Popovers, AppearanceSwitchesBetweenLightAndDark) {
  testing::Harness h(english());
  auto& a = h.app();
  for (std::uint8_t before : {0, 1, 7}) {
    a.appearance = before;
    h.deliver(msg::AppearanceToggled());
    EXPECT_EQ(a.appearance, before == 1 ? 0 : 1) << int(before);
  }
}

TEST(Popovers, BranchPanelOpensOnTheSessionFolderWithTheCurrentBranchFirst) {
  Selected s;
  auto& a = s.app();
  s.h.git->branches["/work/w1"] = "feature";
  s.h.git->listings["/work/w1"] = "zeta\n  main \n\nfeature\nalpha\n";
  a.git.current_branch_text = "main";
  a.git.branch_notice = "old notice";
  a.git.new_branch_input_open = true;
  a.git.new_branch_name = "half-typed";
  a.cursor_position = {0, 0};  // the pointer was never seen
  a.window_size = {1200, 800};
  s.h.deliver(msg::BranchPanelToggle());
  EXPECT_TRUE(overlay_is<overlay::BranchPanel>(a.overlay));
  EXPECT_EQ(a.git.git_dir, "/work/w1");
  EXPECT_EQ(a.git.current_branch_text, "feature");
  EXPECT_EQ(a.git.branch_list, (Names{"feature", "alpha", "main", "zeta"}));
  EXPECT_FALSE(a.git.branch_error);
  EXPECT_FALSE(a.git.branch_notice);
  EXPECT_FALSE(a.git.new_branch_input_open);
  EXPECT_TRUE(a.git.new_branch_name.empty());
  EXPECT_FLOAT_EQ(overlay_anchor(a.overlay)->x, 900);
  EXPECT_FLOAT_EQ(overlay_anchor(a.overlay)->y, 64);

  s.h.deliver(msg::BranchPanelToggle());  // a second press closes it and forgets the list
  EXPECT_FALSE(overlay_is<overlay::BranchPanel>(a.overlay));
  EXPECT_TRUE(a.git.branch_list.empty());

  // git fails to list: the error stands in for the list; git knows no branch: the old one stays.
  s.h.git->branches.clear();
  s.h.git->listing_errors["/work/w1"] = "fatal: not a git repository";
  a.cursor_position = {400, 30};
  s.h.deliver(msg::BranchPanelToggle());
  EXPECT_EQ(a.git.current_branch_text, "feature");
  EXPECT_TRUE(a.git.branch_list.empty());
  EXPECT_EQ(a.git.branch_error.value_or(NoticeText()).render(ui::kEnglish), "fatal: not a git repository");
  EXPECT_FLOAT_EQ(overlay_anchor(a.overlay)->x, 400);
  s.h.deliver(msg::BranchPanelToggle());

  s.h.git->listing_errors.clear();
  s.h.git->listings["/work/w1"] = " \n";
  s.h.deliver(msg::BranchPanelToggle());
  EXPECT_EQ(a.git.branch_error.value_or(NoticeText()).render(ui::kEnglish), "No local branches");
  s.h.deliver(msg::BranchPanelToggle());

  // Without a folder there is nothing to list.
  a.session_model.open_session.reset();
  a.session_model.selected_session_id.reset();
  s.h.deliver(msg::BranchPanelToggle());
  EXPECT_TRUE(overlay_is<overlay::BranchPanel>(a.overlay));
  EXPECT_FALSE(a.git.git_dir);
  EXPECT_EQ(a.git.branch_error.value_or(NoticeText()).render(ui::kEnglish), "No Git workspace for this Session");
}

TEST(Readers, ReadersExcludeEachOtherAndCodeCopies) {
  Selected s;
  auto& a = s.app();
  struct Fake : TextClipboard {
    std::optional<std::string> write_text(const std::string&) override { return std::nullopt; }
  };
  a.window.clipboard = std::make_shared<Fake>();
  s.h.deliver(msg::CodeReaderOpen(CodeDoc{"rust", "fn main() {}"}));
  s.h.deliver(msg::MarkdownReaderOpen(MarkdownDoc{"Notes", "# Title\n\ntext"}));
  EXPECT_FALSE(a.files.code_reader);
  ASSERT_TRUE(a.files.markdown_reader);
  ASSERT_TRUE(a.files.markdown_reader->document);
  EXPECT_FALSE(a.files.markdown_reader->document->empty());
  s.h.deliver(msg::CodeReaderOpen(CodeDoc{"rust", "fn main() {}"}));
  EXPECT_FALSE(a.files.markdown_reader);
  s.h.deliver(msg::CodeCopy(""));
  EXPECT_EQ(a.session_model.status_line, "nothing to copy");
  EXPECT_FALSE(a.files.code_reader->copied);
  s.h.deliver(msg::CodeCopy("fn main() {}"));
  EXPECT_EQ(a.session_model.status_line, "code copied");
  EXPECT_TRUE(a.files.code_reader->copied);

  // Picture results: copied, saved, a failure with its reason, and a cancelled dialog.
  s.h.deliver(msg::PictureCopied(TaskStatus{}));
  EXPECT_EQ(a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kEnglish), "Copied");
  s.h.deliver(msg::PictureCopied(TaskStatus("no image")));
  EXPECT_EQ(a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kEnglish), "Couldn't copy the image: no image");
  // Bytes that are no picture: our own words, in the language of the moment.
  s.h.deliver(msg::PictureCopied(TaskStatus(std::string(kPictureUndecodable))));
  EXPECT_EQ(a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kEnglish),
            "Couldn't copy the image: the picture could not be decoded");
  const std::string undecodable = a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kChinese);
  EXPECT_NE(undecodable.find("无法解码这张图片"), std::string::npos) << undecodable;
  s.h.deliver(msg::PictureSaved(PictureSaveOutcome{"/tmp/p.png", std::nullopt}));
  EXPECT_EQ(a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kEnglish), "saved to /tmp/p.png");
  s.h.deliver(msg::PictureSaved(PictureSaveOutcome{}));
  EXPECT_EQ(a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kEnglish), "saved to /tmp/p.png");
  s.h.deliver(msg::PictureSaved(PictureSaveOutcome{std::nullopt, "read-only"}));
  EXPECT_EQ(a.pictures.picture_action_status.value_or(NoticeText()).render(ui::kEnglish), "Couldn't save the image: read-only");

  // A grab's move only follows the selection it started; the start's text stays with it, and the
  // next start brings its own.
  const vek::wire::SharedText text("block seven");
  s.h.deliver(msg::PointerGrab(PointerGrab{true, 1, 2, 7, 3.0, text}));
  s.h.deliver(msg::PointerGrab(PointerGrab{false, 0, 0, 8, 9.0}));
  EXPECT_EQ(a.window.text_selection->current, 3.0);
  s.h.deliver(msg::PointerGrab(PointerGrab{false, 0, 0, 7, 9.0}));
  EXPECT_EQ(a.window.text_selection->current, 9.0);
  EXPECT_EQ(a.window.text_selection->text.data(), text.data());
  s.h.deliver(msg::PointerGrab(PointerGrab{true, 0, 0, 8, 0.0}));
  EXPECT_TRUE(a.window.text_selection->text.empty());
  s.h.deliver(msg::PointerPressed());
  EXPECT_FALSE(a.window.text_selection);
  // The selection goes with the session it was made in: its text is no longer shown.
  s.h.deliver(msg::PointerGrab(PointerGrab{true, 0, 0, 7, 2.0, text}));
  a.session_model.selected_session_id.reset();
  s.h.tick();
  EXPECT_FALSE(a.window.text_selection);
}

TEST(Rewind, GuardsAndTheForkOfAMessage) {
  Selected s;
  auto& a = s.app();
  s.items().push_back(TranscriptEntry{TranscriptEntry::User{"first", {}, 0}});
  s.items().push_back(TranscriptEntry{TranscriptEntry::Assistant{"reply", {}, 1}});
  vek::wire::ImagePart image;
  image.attachment_id = "att-1";
  image.media_type = "image/png";
  s.items().push_back(TranscriptEntry{TranscriptEntry::User{"second", {image}, 2}});
  const auto& status = a.session_model.status_line;

  s.h.deliver(msg::RewindBeforeMessage(0));
  EXPECT_EQ(status, "the transcript starts here, so there is nothing to rewind before it");
  s.h.deliver(msg::RewindBeforeMessage(1));  // a reply, not a user message
  EXPECT_EQ(status, "that message is no longer in the transcript");
  s.h.deliver(msg::RewindBeforeMessage(9));
  EXPECT_EQ(status, "that message is no longer in the transcript");
  EXPECT_TRUE(s.h.take_commands().empty());

  s.h.deliver(msg::RewindAndEditMessage(2));
  EXPECT_EQ(status, "rewinding to edit this message…");
  auto sent = s.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::ForkSession>(sent[0]).at_seq, 1u);
  ASSERT_TRUE(a.composer.pending_fork && a.composer.pending_fork->restore);
  EXPECT_EQ(a.composer.pending_fork->restore->text, "second");
  ASSERT_EQ(a.composer.pending_fork->images.size(), 1u);
  EXPECT_EQ(a.composer.pending_fork->images[0].attachment_id, "att-1");
  s.h.deliver(msg::RewindBeforeMessage(2));  // a second rewind while the first is opening
  EXPECT_EQ(status, "a branch is already opening");
  EXPECT_TRUE(s.h.take_commands().empty());
}

TEST(MarkdownCache, AnEditOfEqualLengthIsParsedAgain) {
  Selected s;
  auto& a = s.app();
  s.items().push_back(TranscriptEntry{TranscriptEntry::Assistant{"**bold** one", {}, 4}});
  testing::refresh_transcript_markdown(a);
  ASSERT_EQ(a.transcript.markdown_cache.count(4), 1u);
  EXPECT_TRUE(a.transcript.markdown_cache[4].images.empty());
  const auto builds = a.transcript.derived_builds;
  testing::refresh_transcript_markdown(a);
  EXPECT_EQ(a.transcript.derived_builds, builds);  // unchanged text: kept

  std::get<TranscriptEntry::Assistant>(s.items()[0].value).text = "![ab](q.png)";  // same length
  testing::refresh_transcript_markdown(a);
  EXPECT_EQ(a.transcript.derived_builds, builds + 1);
  EXPECT_EQ(a.transcript.markdown_cache[4].images, std::vector<std::string>{"q.png"});

  // A reply that gives way to another keeps no entry.
  s.items()[0] = TranscriptEntry{TranscriptEntry::Assistant{"next", {}, 5}};
  testing::refresh_transcript_markdown(a);
  ASSERT_EQ(a.transcript.markdown_cache.size(), 1u);
  EXPECT_EQ(a.transcript.markdown_cache.count(5), 1u);

  s.items().clear();
  testing::refresh_transcript_markdown(a);
  EXPECT_TRUE(a.transcript.markdown_cache.empty());
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
}

// A long session's replies are parsed a bounded number a refresh, over the ticks after it opens
// (which keep coming while some are left): a change meanwhile is read as any other, and once all
// are parsed the entries of replies gone are dropped as after any whole pass.
TEST(MarkdownCache, ALongSessionsRepliesAreParsedOverTheTicks) {
  Selected s;
  auto& a = s.app();
  const std::size_t per = TranscriptSlice::markdown_parses_a_refresh;
  const std::size_t n = TranscriptSlice::markdown_items_at_once + 2 * per + 5;
  auto reply = [](double seq) {
    const std::string text = "reply **" + std::to_string(static_cast<int>(seq)) + "**";
    return vek::wire::SessionWireEvent{"assistant/message", seq, seq,
                                       {{"message", {{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}}}, false};
  };
  std::vector<vek::wire::SessionWireEvent> records;
  for (std::size_t i = 1; i <= n; ++i) records.push_back(reply(double(i)));
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = a.session_model.open_session->session_id;
  snapshot.records = std::move(records);
  a.session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
  a.transcript.markdown_cache[9'999] = CachedMarkdown{};  // of a reply that is gone
  testing::refresh_transcript_markdown(a);
  EXPECT_EQ(a.transcript.markdown_cache.size(), per + 1);
  EXPECT_TRUE(a.transcript.markdown_pending);
  EXPECT_TRUE(a.wants_frame_ticks());
  model::transcript_push_event(*a.session_model.open_session, reply(double(n + 1)));
  ++a.session_model.revision;
  s.h.tick(2);
  EXPECT_TRUE(a.transcript.markdown_pending);
  EXPECT_EQ(a.transcript.markdown_cache.size(), 3 * per + 1);
  s.h.tick(2);
  EXPECT_FALSE(a.transcript.markdown_pending);
  std::set<std::uint64_t> cached;
  for (const auto& [seq, entry] : a.transcript.markdown_cache) {
    cached.insert(seq);
    EXPECT_EQ(entry.hash, reply_text_hash("reply **" + std::to_string(seq) + "**"));
  }
  EXPECT_EQ(cached.size(), n + 1);
  EXPECT_EQ(*cached.begin(), 1u);
  EXPECT_EQ(*cached.rbegin(), n + 1);
}

// A long session's replies checked again (after a cleared follow) are read a bounded amount of
// text a refresh, though none needs parsing; a reply without a picture is not parsed at all, one
// with a picture is, and its entry names it.
TEST(MarkdownCache, ALongSessionsUnchangedRepliesAreReadABoundedAmountARefresh) {
  Selected s;
  auto& a = s.app();
  const std::size_t n = TranscriptSlice::markdown_items_at_once + 1;
  const std::string filler(600, 'x');
  std::vector<vek::wire::SessionWireEvent> records;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::string text = i == n ? "![shot](img/shot.png)" : filler + std::to_string(i);
    records.push_back({"assistant/message", double(i), double(i),
                       {{"message", {{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}}}, false});
  }
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = a.session_model.open_session->session_id;
  snapshot.records = std::move(records);
  a.session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
  for (int i = 0; i < 100 && (i == 0 || a.transcript.markdown_pending); ++i) testing::refresh_transcript_markdown(a);
  ASSERT_FALSE(a.transcript.markdown_pending);
  ASSERT_EQ(a.transcript.markdown_cache.size(), n);
  EXPECT_EQ(a.transcript.markdown_cache[n].images, std::vector<std::string>{"img/shot.png"});
  EXPECT_TRUE(a.transcript.markdown_cache[1].images.empty());

  const auto builds = a.transcript.derived_builds;
  a.transcript.markdown_follow.reset();
  int refreshes = 0;
  for (; refreshes < 100 && (refreshes == 0 || a.transcript.markdown_pending); ++refreshes) testing::refresh_transcript_markdown(a);
  const std::size_t bytes = n * (filler.size() + 4);
  EXPECT_GE(refreshes, int(bytes / TranscriptSlice::markdown_bytes_a_refresh));
  EXPECT_EQ(a.transcript.derived_builds, builds);  // all unchanged: nothing built again
  EXPECT_EQ(a.transcript.markdown_cache.size(), n);
}

// The entries by seq: put in at the end, before it or in a batch in any order, each seq held once
// (the last given counts), found and counted at the edges, and dropped by a test.
TEST(MarkdownCache, ParsedRepliesKeepOneEntryASeqInOrder) {
  const auto entry = [](std::size_t length) { return CachedMarkdown{{}, length, 0}; };
  using Batch = std::vector<ParsedReplies::value_type>;
  struct Case {
    const char* name;
    std::function<void(ParsedReplies&)> make;
    std::vector<std::pair<std::uint64_t, std::size_t>> held;  // seq, length
  };
  const std::vector<Case> cases = {
      {"none", [](ParsedReplies&) {}, {}},
      {"at the end", [&](ParsedReplies& r) { r[1] = entry(10); r[5] = entry(50); r[9] = entry(90); }, {{1, 10}, {5, 50}, {9, 90}}},
      {"before the end and again", [&](ParsedReplies& r) { r[9] = entry(90); r[1] = entry(10); r[5] = entry(50); r[1] = entry(11); },
       {{1, 11}, {5, 50}, {9, 90}}},
      {"a batch in any order, a seq twice",
       [&](ParsedReplies& r) {
         r[4] = entry(40); r[8] = entry(80);
         r.add(Batch{{6, entry(60)}, {2, entry(20)}, {9, entry(90)}, {6, entry(61)}, {0, entry(1)}});
       },
       {{0, 1}, {2, 20}, {4, 40}, {6, 61}, {8, 80}, {9, 90}}},
      {"a batch replacing held ones",
       [&](ParsedReplies& r) {
         r[3] = entry(30); r[7] = entry(70);
         r.add(Batch{{7, entry(71)}, {3, entry(31)}, {5, entry(50)}});
       },
       {{3, 31}, {5, 50}, {7, 71}}},
      {"an empty batch", [&](ParsedReplies& r) { r[2] = entry(20); r.add({}); }, {{2, 20}}},
      {"the largest seq", [&](ParsedReplies& r) { r[UINT64_MAX] = entry(1); r[0] = entry(2); }, {{0, 2}, {UINT64_MAX, 1}}},
      {"some dropped",
       [&](ParsedReplies& r) {
         for (std::uint64_t seq = 1; seq <= 6; ++seq) r[seq] = entry(seq);
         erase_if(r, [](const auto& kv) { return kv.first % 2 == 0; });
       },
       {{1, 1}, {3, 3}, {5, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedReplies r;
    c.make(r);
    std::vector<std::pair<std::uint64_t, std::size_t>> held;
    for (const auto& [seq, e] : r) held.emplace_back(seq, e.length);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(r.size(), c.held.size());
    for (const auto& [seq, length] : c.held) {
      ASSERT_EQ(r.count(seq), 1u) << seq;
      EXPECT_EQ(r.find(seq)->second.length, length) << seq;
    }
    // Seqs between, before and after those held are not found.
    for (std::uint64_t seq : {std::uint64_t(0), std::uint64_t(2), std::uint64_t(3), std::uint64_t(10), UINT64_MAX - 1, UINT64_MAX}) {
      const bool held_seq = std::any_of(c.held.begin(), c.held.end(), [seq](const auto& h) { return h.first == seq; });
      EXPECT_EQ(std::as_const(r).find(seq) != r.end(), held_seq) << seq;
    }
  }
}

// Replies folded from the Host's events: while the events only grow at their end, a refresh reads
// only the items added since the last one (an edit in place of an earlier item, which the Host's
// events never make, goes unseen); items put in front, another snapshot or a cleared cache have
// every reply read again.
TEST(MarkdownCache, WhileTheEventsOnlyGrowOnlyTheNewItemsAreRead) {
  Selected s;
  auto& a = s.app();
  auto reply = [](double seq, const std::string& text) {
    return vek::wire::SessionWireEvent{"assistant/message", seq, seq,
                                       {{"message", {{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}}}, false};
  };
  auto open = [&](std::vector<vek::wire::SessionWireEvent> records) {
    protocol::SessionSnapshot snapshot;
    snapshot.session_id = "s1";
    snapshot.records = std::move(records);
    a.session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
  };
  open({reply(1, "reply 1"), reply(2, "reply 2"), reply(3, "reply 3")});
  testing::refresh_transcript_markdown(a);
  ASSERT_EQ(a.transcript.markdown_cache.size(), 3u);
  const auto builds = a.transcript.derived_builds;

  std::get<TranscriptEntry::Assistant>(s.items()[0].value).text = "**unseen**";
  model::transcript_push_event(*a.session_model.open_session, reply(4, "reply 4"));
  testing::refresh_transcript_markdown(a);
  EXPECT_EQ(a.transcript.derived_builds, builds + 1);
  EXPECT_EQ(a.transcript.markdown_cache.count(4), 1u);
  EXPECT_EQ(a.transcript.markdown_cache[1].hash, reply_text_hash("reply 1"));

  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"the cache cleared", [&] { a.transcript.markdown_cache.clear(); }},
      {"an older page put in front", [&] { model::transcript_merge_older_page(*a.session_model.open_session, {reply(0, "reply 0")}, false); }},
      {"a snapshot of a later stretch", [&] { open({reply(3, "reply 3"), reply(4, "reply 4"), reply(5, "reply 5")}); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    testing::refresh_transcript_markdown(a);
    // Every reply has the entry of its own text, and no other entry is left.
    std::map<std::uint64_t, std::uint64_t> wanted, cached;
    for (const auto& item : s.items()) wanted[item.seq()] = reply_text_hash(std::get<TranscriptEntry::Assistant>(item.value).text);
    for (const auto& [seq, entry] : a.transcript.markdown_cache) cached[seq] = entry.hash;
    EXPECT_EQ(cached, wanted) << what;
  }
}

}  // namespace
}  // namespace veknative::app
