// What clicked links, pasted texts and markdown image references name, and the link, plus-menu,
// reasoning and permission messages, run headless against the fake Host link.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.hpp"
#include "app/kit/layers.hpp"
#include "app/models/state.hpp"
#include "app/pickers/state.hpp"
#include "app/sessions/state.hpp"
#include "app/window/state.hpp"
#include "app/kit/input.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

namespace cmd = protocol::cmd;

using testing::commands_of;
using testing::FakeClipboard;

using testing::english;

TEST(LinkTargets, WebAddressesLocalFilesAndNeither) {
  struct Row {
    const char* link;
    std::optional<std::string> base;
    LinkTarget expected;
  };
  const std::vector<Row> rows = {
      {"#top", "/w", std::monostate{}},
      {"   ", "/w", std::monostate{}},
      {"docs/guide.md?plain=1#top", "C:/work/app/", LocalPath{"C:/work/app/docs/guide.md"}},
      {"./notes.txt", "/home/me/repo", LocalPath{"/home/me/repo/notes.txt"}},
      {"/etc/hosts", "/home/me/repo", LocalPath{"/etc/hosts"}},
      {"notes.txt", std::nullopt, LocalPath{"notes.txt"}},
      {"file:///tmp/c%20d.txt", std::nullopt, LocalPath{"/tmp/c d.txt"}},
      {"mailto:me@example.com", "/w", std::monostate{}},
      {" https://example.com/a?b=1 ", "/w", WebAddress{"https://example.com/a?b=1"}},
      {"https://", "/w", std::monostate{}},
  };
  for (const auto& r : rows) EXPECT_EQ(resolve_link_target(r.link, r.base), r.expected) << r.link;
}

TEST(MarkdownImages, ReferencesResolveToLocalPictures) {
  struct Row {
    const char* reference;
    std::optional<std::string> base;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"https://example.com/a.png", "/w/", std::nullopt},
      {"data:image/png;base64,AAAA", "/w/", std::nullopt},
      {"./shots/a.png?x=1#top", "/w/", "/w/shots/a.png"},
      {"C:\\img\\b.jpg", "/w/", "C:\\img\\b.jpg"},
      {"file:///tmp/c%20d.webp", std::nullopt, "/tmp/c d.webp"},
      {"#anchor", "/w", std::nullopt},
      {"notes.txt", "/w", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(resolve_markdown_image(r.reference, r.base), r.expected) << r.reference;

  auto doc = toolkit::markdown::parse("![a](one.png)\n\n> ![b](two.gif)\n\n- item ![c](three.jpg)\n\n- ![d](four.bmp)\n");
  std::vector<std::string> found;
  collect_markdown_images(*doc, found);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "one.png");
  EXPECT_NE(std::find(found.begin(), found.end(), "two.gif"), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "four.bmp"), found.end());
}

TEST(PastedPaths, EveryLineMustNameAnExistingFile) {
  testing::TempRoot root;
  auto touch = [&](const char* name) {
    std::ofstream(root.path() / name) << "x";
    return (root.path() / name).string();
  };
  const std::string a = touch("a.png");
  const std::string b = touch("b.txt");
  std::filesystem::create_directories(root.path() / "folder");
  const std::string base = root.path().string();

  auto both = pasted_file_paths("\"" + a + "\"\r\n\n" + b + "\n", std::nullopt, std::nullopt);
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::vector<std::filesystem::path>{a, b}));
  EXPECT_FALSE(pasted_file_paths(a + "\nfolder", base, std::nullopt));  // a folder spoils the paste
  EXPECT_FALSE(pasted_file_paths("https://example.com/a.png", base, std::nullopt));
  EXPECT_FALSE(pasted_file_paths("\n  \n", base, std::nullopt));
  auto relative = pasted_file_paths("'b.txt'", base, std::nullopt);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->front(), std::filesystem::path(base) / "b.txt");
  auto home = pasted_file_paths("~/a.png", std::nullopt, base);
  ASSERT_TRUE(home);
  EXPECT_TRUE(pasted_image_paths(a, std::nullopt, std::nullopt));
  EXPECT_FALSE(pasted_image_paths(a + "\n" + b, std::nullopt, std::nullopt));  // one non-picture
}

TEST(Links, WebLinksAskFirstAndCopyOrOpenWithTheirTexts) {
  testing::Harness h(english());
  auto& a = h.app();
  auto clipboard = std::make_shared<FakeClipboard>();
  a.window.clipboard = clipboard;
  std::vector<std::string> opened;
  std::optional<std::string> browser_error;
  a.window.open_url = [&](std::string_view url) -> Status {
    if (browser_error) return err(*browser_error);
    opened.emplace_back(url);
    return {};
  };
  a.overlay = overlay::SessionMenu{"s", {}};
  a.cursor_position = {40, 50};
  h.deliver(msg::LinkOpen("https://example.com/doc"));
  const auto* prompt = overlay_as<LinkPrompt>(a.overlay);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->url, "https://example.com/doc");
  EXPECT_EQ(prompt->anchor.x, 40);
  EXPECT_FALSE(overlay_is<overlay::SessionMenu>(a.overlay));

  h.deliver(msg::LinkCopy("https://example.com/doc"));
  EXPECT_FALSE(overlay_is<LinkPrompt>(a.overlay));
  EXPECT_EQ(clipboard->written, std::vector<std::string>{"https://example.com/doc"});
  EXPECT_EQ(a.session_model.status_line, "copied to the clipboard");

  clipboard->fail = "no display";
  h.deliver(msg::LinkCopy("https://example.com/doc"));
  EXPECT_EQ(a.session_model.status_line, "Clipboard unavailable: no display");

  h.deliver(msg::LinkOpenInBrowser("https://example.com/doc"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/doc"});
  EXPECT_EQ(a.session_model.status_line, "browser: https://example.com/doc");
  browser_error = "no opener";
  h.deliver(msg::LinkOpenInBrowser("https://example.com/x"));
  EXPECT_EQ(testing::worded_in(a.window.notice_line), "could not open this link in the browser: no opener");
  EXPECT_EQ(a.session_model.status_line, "browser: https://example.com/doc");  // unchanged on failure

  h.deliver(msg::LinkOpen("mailto:me@example.com"));
  EXPECT_EQ(a.session_model.status_line, "link: mailto:me@example.com");
  EXPECT_FALSE(overlay_is<LinkPrompt>(a.overlay));
}

// A connected window with session "s1" selected, whose model is p/m.
struct SelectedSession {
  SelectedSession() : h(english()) {
    testing::open_first_session(h, std::nullopt);
    vek::wire::ModelCatalog catalog;
    catalog.default_ = vek::wire::ModelSelection{"p", "m", std::nullopt};
    h.app().session_model.model_catalog = catalog;
  }
  App& app() { return h.app(); }
  testing::Harness h;
};

// Each choice closes the picker it came from: the reasoning picker, the permission picker, or the
// plus menu (compact and export close only the plus menu).
TEST(PlusMenu, ReasoningPermissionCompactAndExport) {
  SelectedSession s;
  auto& a = s.app();
  struct Row {
    const char* name;
    Message message;
    std::string status;
    std::vector<std::string> commands;
    Overlay picker;
  };
  const std::vector<Row> rows = {
      // A switch reads the session's projections again, after the switch's own command.
      {"effort", msg::ReasoningPick(std::string("high")), "switching reasoning to high…",
       {"SelectModel", "LoadProjections"}, overlay::ReasoningPicker{}},
      {"provider default", msg::ReasoningPick(std::nullopt), "resetting reasoning to provider default…",
       {"SelectModel", "LoadProjections"}, overlay::ReasoningPicker{}},
      {"permission", msg::PermissionPick("read-only"), "switching permission to read-only…",
       {"ExecuteCommand", "LoadProjections"}, overlay::PermissionPicker{}},
      {"compact", msg::PlusMenuCompact(), "compacting conversation…", {"ExecuteCommand"}, overlay::PlusMenu{}},
      {"export", msg::PlusMenuExportLog(), "exporting session log…", {"ExportSession"}, overlay::PlusMenu{}},
  };
  for (const auto& r : rows) {
    a.overlay = r.picker;
    s.h.deliver(r.message);
    EXPECT_EQ(a.session_model.status_line, r.status) << r.name;
    EXPECT_EQ(s.h.take_command_names(), r.commands) << r.name;
    EXPECT_FALSE(a.overlay) << r.name;
  }

  // The empty level goes without an effort; the pending value shows until the Host confirms.
  s.h.deliver(msg::ReasoningPick(std::nullopt));
  auto select = commands_of<cmd::SelectModel>(s.h.take_commands());
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0].provider, "p");
  EXPECT_FALSE(select[0].reasoning_effort);
  EXPECT_TRUE(a.models.pending_model_selection);
  s.h.deliver(msg::PermissionPick("auto"));
  auto line = commands_of<cmd::ExecuteCommand>(s.h.take_commands());
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].line, "/permission auto");
  EXPECT_EQ(a.pickers.pending_permission_preset, "auto");

  a.session_model.model_catalog.reset();
  s.h.deliver(msg::ReasoningPick(std::string("low")));
  EXPECT_EQ(a.session_model.status_line, "no model selected");
  EXPECT_TRUE(s.h.take_commands().empty());
}

TEST(PlusMenu, InTheNewSessionFormChoicesAreStagedAndNothingIsSent) {
  SelectedSession s;
  auto& a = s.app();
  s.h.deliver(msg::SessionNew());
  s.h.take_commands();
  s.h.deliver(msg::PermissionPick("read-only"));
  EXPECT_EQ(a.session_model.status_line, "permissions set to read-only");
  EXPECT_EQ(a.sessions.new_session->permission, "read-only");
  s.h.deliver(msg::ReasoningPick(std::string("medium")));
  EXPECT_EQ(a.session_model.status_line, "reasoning set to medium");
  EXPECT_EQ(a.sessions.new_session->staged_reasoning, "medium");
  EXPECT_TRUE(a.sessions.new_session->staged_reasoning_set);
  EXPECT_TRUE(s.h.take_commands().empty());

  // Opening the plus menu closes the other pickers and the form's drop-downs.
  for (const Overlay& other : {Overlay(overlay::PermissionPicker{}), Overlay(overlay::FormWorkspaceMenu{})}) {
    a.overlay = other;
    s.h.deliver(msg::PlusMenuToggle());
    EXPECT_TRUE(overlay_is<overlay::PlusMenu>(a.overlay));
    EXPECT_NE(a.overlay, other);
  }
  // The permission picker asks for a fresh catalogue each time it opens.
  s.h.deliver(msg::PermissionPickerToggle());
  EXPECT_FALSE(overlay_is<overlay::PlusMenu>(a.overlay));
  EXPECT_EQ(s.h.take_command_names(), std::vector<std::string>{"LoadPermissionCatalog"});
  s.h.deliver(msg::PermissionPickerToggle());
  EXPECT_TRUE(s.h.take_commands().empty());
}

}  // namespace
}  // namespace veknative::app
