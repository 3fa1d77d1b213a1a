// Exporting an agent reply: Markdown into the Downloads folder with unique names, PNG and HTML
// through the save dialog and the renderer, the failures, and revealing the exported file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/reply_export.hpp"
#include "app_harness.hpp"
#include "transcript_test_support.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
using testing::reply;
using testing::user;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A renderer that writes the reply into a page or a fake picture, or fails when told to.
class FakeRenderer : public ReplyRenderer {
 public:
  std::optional<std::string> fail;
  ReplyExportInput seen;
  RenderedReply html_page(const ReplyExportInput& r) override {
    seen = r;
    if (fail) return {{}, 0, 0, fail};
    return {"<html>" + r.markdown + "</html>", 0, 0, std::nullopt};
  }
};

// The App with a home folder of its own, session "s1234567-89" open with a prompt and two replies.
struct Export {
  Export() {
    testing::HarnessOptions o;
    o.env = {{"LANG", "en_US.UTF-8"}};
    h.emplace(std::move(o));
    old_home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    home = h->root() / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    h->tick();
    h->app().auto_selected = true;
    h->inject(testing::connected());
    h->tick();
    auto& a = h->app();
    a.services.reply_renderer = renderer;
    testing::open_session_with(a, {user(1, "Summarise the change"), reply(2, "## Done\n\nAll good."), reply(3, "   ")});
    a.session_model.selected_session_id = "s1234567-89";
    a.session_model.open_session->session_id = "s1234567-89";
  }
  ~Export() {
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    else ::unsetenv("HOME");
  }
  App& app() { return h->app(); }
  std::string status() { return app().session_model.status_line; }
  std::optional<testing::Harness> h;
  std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
  fs::path home;
  std::optional<std::string> old_home;
};

TEST(ReplyExport, MarkdownGoesToDownloadsUnderUniqueNames) {
  Export e;
  e.h->deliver(msg::ReplyExportMarkdown(2));
  const fs::path first = e.home / "Downloads" / "vek-reply-s1234567-2.md";
  EXPECT_EQ(read_file(first), "## Done\n\nAll good.");
  EXPECT_EQ(e.status(), "reply exported to ~/Downloads/vek-reply-s1234567-2.md");
  ASSERT_TRUE(e.app().item_notice);
  EXPECT_EQ(e.app().item_notice->item_key, "2");
  EXPECT_EQ(e.app().item_notice->detail, first.string());
  EXPECT_EQ(e.app().item_notice->countdown, 150);

  e.h->deliver(msg::ReplyExportMarkdown(2));
  EXPECT_TRUE(fs::exists(e.home / "Downloads" / "vek-reply-s1234567-2-1.md"));
}

TEST(ReplyExport, BlankAndVanishedRepliesAreReportedAndOpenNoDialog) {
  Export e;
  struct Row {
    Message message;
    const char* status;
  };
  for (const auto& r : {Row{msg::ReplyExportMarkdown(3), "export failed: this reply has nothing to export"},
                        Row{msg::ReplyExportPng(3), "export failed: this reply has nothing to export"},
                        Row{msg::ReplyExportHtml(9), "export failed: this reply is no longer loaded"}}) {
    const int dialogs = e.h->runner.dialogs;
    e.h->deliver(r.message);
    EXPECT_EQ(e.status(), r.status);
    EXPECT_EQ(e.h->runner.dialogs, dialogs);
    ASSERT_TRUE(e.app().item_notice);
    EXPECT_FALSE(e.app().item_notice->detail);  // an error carries no path to reveal
  }
  EXPECT_FALSE(fs::exists(e.home / "Downloads" / "vek-reply-s1234567-3.md"));
}

TEST(ReplyExport, TheSaveDialogAnswerGetsItsExtensionAndTheRendererWritesThePage) {
  Export e;
  const fs::path chosen = e.home / "page";
  e.h->runner.dialog_answer = {chosen.string()};
  e.h->deliver(msg::ReplyExportHtml(2));
  EXPECT_EQ(e.h->runner.dialogs, 1);
  EXPECT_EQ(read_file(e.home / "page.html"), "<html>## Done\n\nAll good.</html>");
  EXPECT_EQ(e.renderer->seen.last_prompt, "Summarise the change");
  EXPECT_EQ(e.renderer->seen.title, "Lattice Agent");
  EXPECT_EQ(e.status(), "reply exported to ~/page.html");

  // An answer with an extension of its own is kept; a renderer failure writes nothing.
  e.renderer->fail = "out of memory";
  e.h->runner.dialog_answer = {(e.home / "other.htm").string()};
  e.h->deliver(msg::ReplyExportHtml(2));
  EXPECT_EQ(e.status(), "export failed: out of memory");
  EXPECT_FALSE(fs::exists(e.home / "other.htm"));

  // Without a renderer, a PNG card cannot be made.
  e.app().services.reply_renderer = std::make_shared<ReplyRenderer>();
  e.h->runner.dialog_answer = {(e.home / "card").string()};
  e.h->deliver(msg::ReplyExportPng(2));
  EXPECT_EQ(e.status(), "export failed: no reply renderer is available");
  EXPECT_FALSE(fs::exists(e.home / "card.png"));

  // A cancelled dialog ends the export silently.
  e.app().session_model.status_line = "idle";
  e.h->runner.dialog_answer = {};
  e.h->deliver(msg::ReplyExportHtml(2));
  EXPECT_EQ(e.status(), "idle");
}

TEST(ReplyExport, RevealingTheFileNeedsAHostThatCanOpenPaths) {
  Export e;
  e.h->take_commands();
  e.h->deliver(msg::ExportedFileReveal({"/home/me/Downloads/a.md", 0}));
  EXPECT_EQ(e.app().notice_text, "the Host has no desktop to open this path");
  EXPECT_TRUE(e.h->take_commands().empty());

  e.h->inject(protocol::ev::DesktopCapabilitiesLoaded{true, std::string("box"), std::string("files"), true});
  e.h->tick();
  e.h->take_commands();
  e.h->deliver(msg::ExportedFileReveal({"/home/me/Downloads/a.md", 0}));
  EXPECT_EQ(e.app().notice_text, "revealing file location…");
  auto sent = e.h->take_commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* open = std::get_if<protocol::cmd::OpenWorkspacePath>(&sent[0]);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, "/home/me/Downloads/a.md");
  EXPECT_TRUE(open->reveal);

  // The Host's answer becomes the open-path line of the file views.
  e.h->inject(protocol::ev::PathOpened{"/home/me/Downloads/a.md", true});
  e.h->tick();
  EXPECT_EQ(e.app().open_path_result, "revealed /home/me/Downloads/a.md");
}

TEST(ReplyExport, NamesAndExtensions) {
  EXPECT_EQ(ensure_extension("/d/reply", "png"), fs::path("/d/reply.png"));
  EXPECT_EQ(ensure_extension("/d/reply.htm", "html"), fs::path("/d/reply.htm"));
  EXPECT_EQ(ensure_extension("/d.x/reply", "html"), fs::path("/d.x/reply.html"));
  Export e;
  struct Row {
    std::optional<std::string> session;
    const char* stem;
  };
  for (const auto& r : {Row{std::nullopt, "vek-reply-7"}, Row{"--__..", "vek-reply-7"}, Row{"a1-b2_c3.d4", "vek-reply-a1b2c3d4-7"},
                        Row{"abcdefghijklmnopqrst", "vek-reply-abcdefgh-7"}, Row{"../etc/x", "vek-reply-etcx-7"}}) {
    e.app().session_model.selected_session_id = r.session;
    EXPECT_EQ(reply_file_stem(e.app(), 7), r.stem);
  }
}

}  // namespace
}  // namespace veknative::app
