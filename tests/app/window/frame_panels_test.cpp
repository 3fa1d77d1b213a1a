// The window frame's toggles that reach other features: the file tree's toggle (the markdown
// reader, the files pane and the picture viewer, the tree's folder), the header popovers that close
// the branch panel, and menu commands whose messages change other features in turn.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/pictures/state.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "ui/text_keys/files.hpp"
#include "app_harness.hpp"
#include "model/transcript.hpp"

namespace veknative::app {
namespace {

namespace cmd = protocol::cmd;
using testing::english;

// A connected window with session "s1" selected, its transcript open on /work/w1.
struct Opened {
  Opened() : h(english()) { testing::open_first_session(h); }
  App& app() { return h.app(); }
  testing::Harness h;
};

// The header's files button is the road to the rail's files mode: the project tree with its
// actions (rename, new file, the trash), on the session's folder, the rail shown for it.
TEST(FileTreeToggle, ClosesTheReaderThenTheTreeElseOpensTheRailsTreeOnTheSessionFolder) {
  Opened s;
  auto& a = s.app();
  a.window.sidebar_visible = false;
  s.h.take_commands();
  // Closed: the rail shows and its tree opens on the session's folder, listed through the Host.
  s.h.deliver(msg::FileTreeToggle());
  EXPECT_TRUE(a.files.tree.open);
  EXPECT_EQ(a.files.tree.root, "/work/w1");
  EXPECT_TRUE(a.window.sidebar_visible);
  EXPECT_EQ(a.files.pane.open, 0) << "not the side pane's plain listing";
  auto sent = s.h.take_commands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(std::get<cmd::ListExplorerDirectory>(sent[0]).path, "/work/w1");

  // A markdown reader over the window: the button closes the reader only.
  a.files.markdown_reader = MarkdownReader{"notes", "# notes", {}};
  s.h.deliver(msg::FileTreeToggle());
  EXPECT_FALSE(a.files.markdown_reader);
  EXPECT_TRUE(a.files.tree.open);

  // Then the tree closes.
  s.h.deliver(msg::FileTreeToggle());
  EXPECT_FALSE(a.files.tree.open);

  // Over a transcript item the button does nothing.
  s.h.take_commands();
  a.transcript.hovered_transcript_item = 3;
  s.h.deliver(msg::FileTreeToggle());
  EXPECT_FALSE(a.files.tree.open);
  EXPECT_TRUE(s.h.take_commands().empty());
}

TEST(FileTreeToggle, WithoutASessionOnlySaysSo) {
  testing::Harness h(english());
  auto& a = h.app();
  h.take_commands();
  h.deliver(msg::FileTreeToggle());
  EXPECT_FALSE(a.files.tree.open);
  EXPECT_EQ(a.files.pane.open, 0);
  EXPECT_EQ(a.session_model.status_line, "open a session with a working directory to browse files");
  EXPECT_TRUE(h.take_commands().empty());
}

// The branch panel as it stands open with a listing.
void open_branch_panel(App& a) {
  a.overlay = overlay::BranchPanel{{10, 10}};
  a.git.branch_list = {"main", "feature"};
  a.git.git_dir = "/work/w1";
  a.git.new_branch_name = "half-typed";
}

TEST(HeaderPopovers, OpeningOneClosesTheBranchPanelAndItsListing) {
  struct Row {
    const char* name;
    Message message;
    std::function<bool(const OverlaySlot&)> open;
  };
  const std::vector<Row> rows = {
      {"usage", msg::UsagePopoverToggle(), [](const OverlaySlot& o) { return overlay_is<overlay::UsagePopover>(o); }},
      {"session actions", msg::SessionActionsMenuToggle(),
       [](const OverlaySlot& o) { return overlay_is<overlay::SessionActionsMenu>(o); }},
      {"dialog five", msg::ModalFiveOpen(), [](const OverlaySlot& o) { return open_dialog(o) == DialogKind::Attachments; }},
      {"title menu", msg::MenuToggle(2), [](const OverlaySlot& o) { return open_title_menu(o) == 2; }},
  };
  for (const auto& row : rows) {
    testing::Harness h(english());
    auto& a = h.app();
    open_branch_panel(a);
    h.deliver(row.message);
    EXPECT_TRUE(row.open(a.overlay)) << row.name;
    EXPECT_TRUE(a.git.branch_list.empty()) << row.name;
    EXPECT_FALSE(a.git.git_dir) << row.name;
    EXPECT_TRUE(a.git.new_branch_name.empty()) << row.name;
  }
}

TEST(HeaderPopovers, ClosingTheUsagePopoverLeavesTheBranchPanelsListing) {
  testing::Harness h(english());
  auto& a = h.app();
  h.deliver(msg::UsagePopoverToggle());
  ASSERT_TRUE(overlay_is<overlay::UsagePopover>(a.overlay));
  a.git.branch_list = {"main"};
  h.deliver(msg::UsagePopoverToggle());
  EXPECT_FALSE(overlay_is<overlay::UsagePopover>(a.overlay));
  EXPECT_EQ(a.git.branch_list, std::vector<std::string>{"main"});
}

TEST(MenuBar, ACommandChangesWhatItsMessageChanges) {
  testing::Harness h(english());
  auto& a = h.app();
  // The Trajectory command shows the tab and closes the markdown reader over it.
  a.files.markdown_reader = MarkdownReader{"notes", "# notes", {}};
  h.deliver(msg::MenuToggle(2));
  h.deliver(msg::MenuAction(6));
  EXPECT_TRUE(a.trajectory_view);
  EXPECT_FALSE(a.files.markdown_reader);
  EXPECT_EQ(open_title_menu(a.overlay), 255);
  h.deliver(msg::MenuAction(5));
  EXPECT_FALSE(a.trajectory_view);

  // The Quit command ends the program with keep-awake off.
  a.prefs.keep_awake_mode = 2;
  const auto task = h.dispatch(msg::MenuAction(12));
  EXPECT_FALSE(task.empty());
  EXPECT_EQ(a.prefs.keep_awake_mode, 0);
}

// The tree's confirmation stands across a switch and reads in the language switched to.
TEST(LanguageToggle, TheTreesConfirmationFollowsTheLanguage) {
  testing::Harness h(english());
  auto& a = h.app();
  a.files.tree.notice = NoticeText(ui::text_key::PathCopied);
  h.deliver(msg::LanguageToggle());
  EXPECT_EQ(a.ui_language, ui::UiLanguage::Chinese);
  EXPECT_EQ(testing::worded_in(a.files.tree.notice, a.ui_language), "路径已复制");
  h.deliver(msg::LanguageToggle());
  EXPECT_EQ(a.ui_language, ui::UiLanguage::English);
  EXPECT_EQ(testing::worded_in(a.files.tree.notice, a.ui_language), "path copied");
}

}  // namespace
}  // namespace veknative::app
