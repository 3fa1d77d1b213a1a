// Reply exports (Markdown, PNG cards, HTML pages) and the previewed file's cast card, the keyboard's
// selection and copy keys, the plugin settings link, diagram fitting and its cache, and the
// terminal's size — headless against the fake Host link.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/git/state.hpp"
#include "app/models/state.hpp"
#include "app/pictures/state.hpp"
#include "app/window/state.hpp"
#include "app/files/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/core/messages.hpp"
#include "app/export/messages.hpp"
#include "app/pictures/pictures.hpp"
#include "app/export/reply_exporter.hpp"
#include "app/export/update.hpp"
#include "app/export/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "slice_run.hpp"
#include "png_bytes.hpp"
#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "model/transcript.hpp"
#include "core/media_window.hpp"
#include "ui/text_keys/export.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using testing::read_file;
using Names = std::vector<std::string>;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;

using testing::commands_of;
using testing::FakeClipboard;
using testing::image;
using testing::media_reply;
using testing::media_user;
using Window = testing::MediaWindow;

// ---- reply exports ----

class FakeExporter : public ReplyExporter {
 public:
  std::filesystem::path folder;
  std::vector<ReplyCard> cards;
  std::filesystem::path downloads_dir() const override { return folder; }
  std::variant<PngCard, NoticeText> render_card_png(const ReplyCard& card) override {
    cards.push_back(card);
    return PngCard{"PNGDATA", 860, 420};
  }
  std::variant<std::string, std::string> export_reply_html(const ReplyCard& card) override {
    cards.push_back(card);
    return std::variant<std::string, std::string>(std::in_place_index<0>, "<html></html>");
  }
};

// A previewed file without a picture of its own is offered as a card: its size and digest read off
// the window's thread, the card drawn with them and a QR code of its link below it; a file that
// cannot be read still gives a card (size 0, no digest); a renderer's failure is the notice.
TEST(CastFileCard, APreviewedFileIsOfferedAsACard) {
  struct CardExporter : FakeExporter {
    std::optional<NoticeText> failure;
    std::variant<PngCard, NoticeText> render_card_png(const ReplyCard& card) override {
      cards.push_back(card);
      if (failure) return *failure;
      return PngCard{vektest::png_bytes(400, 200, Qt::white), 400, 200};
    }
  };
  Window w;
  auto exporter = std::make_shared<CardExporter>();
  w.app().services.exporter = exporter;
  const auto file = w.h.root() / "build output.bin";
  std::ofstream(file, std::ios::binary) << std::string("");
  w.app().files.pane.external = TreePreviewExternal{true, 0, file.string()};
  w.h.deliver(msg::CastPreviewedFile());
  ASSERT_EQ(exporter->cards.size(), 1u);
  // The digest of empty input, cut to its first 12 digits.
  EXPECT_NE(exporter->cards[0].markdown.find("**build output.bin**"), std::string::npos);
  EXPECT_NE(exporter->cards[0].markdown.find("| 大小 | 0 B |"), std::string::npos);
  EXPECT_NE(exporter->cards[0].markdown.find("`e3b0c44298fc…`"), std::string::npos);
  EXPECT_NE(exporter->cards[0].markdown.find("| 位置 | `" + file.string() + "` |"), std::string::npos);
  ASSERT_TRUE(w.app().cast.cast_offer);
  ASSERT_EQ(w.app().cast.cast_offer->pages.size(), 1u);
  const CastPage& page = w.app().cast.cast_offer->pages[0];
  EXPECT_EQ(page.label, "build output.bin");
  EXPECT_EQ(page.format, "png");
  QImage card;
  ASSERT_TRUE(card.loadFromData(page.image->data(), static_cast<int>(page.image->size()), "PNG"));
  EXPECT_GT(card.height(), 200);  // the code sits below the card

  w.app().cast.cast_offer.reset();
  w.app().files.pane.external = TreePreviewExternal{false, 0, (w.h.root() / "gone.bin").string()};
  w.h.deliver(msg::CastPreviewedFile());
  ASSERT_EQ(exporter->cards.size(), 2u);
  EXPECT_NE(exporter->cards[1].markdown.find("| SHA-256 | `…` |"), std::string::npos);
  EXPECT_TRUE(w.app().cast.cast_offer);

  exporter->failure = "too tall";
  w.app().cast.cast_offer.reset();
  w.h.deliver(msg::CastPreviewedFile());
  EXPECT_FALSE(w.app().cast.cast_offer);
  EXPECT_EQ(testing::worded_in(w.app().window.notice_line), "Cast failed: too tall");
  // A failure the renderer words is worded in the window's language.
  exporter->failure = NoticeText(ui::text_key::ReplyTooTallExport, {{"px", "12001"}});
  w.h.deliver(msg::CastPreviewedFile());
  EXPECT_EQ(testing::worded_in(w.app().window.notice_line, ui::kChinese), "投屏失败：回复太高，无法导出为一张图片（12001 像素）");
  // Nothing previewed: nothing cast.
  w.app().files.pane.external.reset();
  w.h.deliver(msg::CastPreviewedFile());
  EXPECT_EQ(exporter->cards.size(), 4u);
}

TEST(ReplyExport, MarkdownGoesToTheDownloadsFolderUnderAFreeName) {
  Window w;
  auto exporter = std::make_shared<FakeExporter>();
  exporter->folder = w.h.root() / "Downloads";
  w.app().services.exporter = exporter;
  w.app().session_model.selected_session_id = "session-123456";
  model::SessionTranscript t;
  t.session_id = "session-123456";
  t.items = {media_user(1, "q"), media_reply(7, "# Answer"), media_reply(8, "   ")};
  w.app().session_model.open_session = t;

  w.h.deliver(msg::ReplyExportMarkdown(7));
  w.h.deliver(msg::ReplyExportMarkdown(7));
  EXPECT_EQ(read_file(exporter->folder / "vek-reply-session1-7.md"), "# Answer");
  EXPECT_EQ(read_file(exporter->folder / "vek-reply-session1-7-1.md"), "# Answer");
  EXPECT_EQ(w.status(), "reply exported to " + (exporter->folder / "vek-reply-session1-7-1.md").string());
  ASSERT_TRUE(w.app().transcript.item_notice);
  EXPECT_EQ(w.app().transcript.item_notice->item_key, "7");
  EXPECT_EQ(w.app().transcript.item_notice->detail, std::optional<std::string>((exporter->folder / "vek-reply-session1-7-1.md").string()));
  EXPECT_EQ(w.app().transcript.item_notice->countdown, 150);
  // The notice counts down while its reply is in the transcript, and goes with the reply.
  testing::tick_notice(w.app());
  ASSERT_TRUE(w.app().transcript.item_notice);
  EXPECT_EQ(w.app().transcript.item_notice->countdown, 149);
  auto& items = w.app().session_model.open_session->items;
  const auto reply = items[1];
  items.erase(items.begin() + 1);
  testing::tick_notice(w.app());
  EXPECT_FALSE(w.app().transcript.item_notice);
  items.insert(items.begin() + 1, reply);

  struct Row {
    Message message;
    std::string status;
  };
  std::vector<Row> rows = {{msg::ReplyExportMarkdown(8), "export failed: this reply has nothing to export"},
                           {msg::ReplyExportPng(8), "export failed: this reply has nothing to export"},
                           {msg::ReplyExportHtml(99), "export failed: this reply is no longer loaded"}};
  for (auto& row : rows) {
    const int dialogs = w.h.runner.dialogs;
    w.h.deliver(row.message);
    EXPECT_EQ(w.status(), row.status);
    EXPECT_EQ(w.h.runner.dialogs, dialogs);  // no dialog opens
    EXPECT_FALSE(w.app().transcript.item_notice->detail);
  }
  // Only letters and digits of the Host's session id reach the file name.
  for (auto [id, stem] : std::vector<std::pair<std::string, std::string>>{
           {"../../etc/x", "vek-reply-etcx-7"}, {"a/b\\c:d", "vek-reply-abcd-7"}, {"..", "vek-reply-7"}, {"", "vek-reply-7"}}) {
    w.app().session_model.selected_session_id = id;
    EXPECT_EQ(testing::reply_file_stem(w.app(), 7), stem) << id;
  }
  w.app().session_model.selected_session_id.reset();
  EXPECT_EQ(testing::reply_file_stem(w.app(), 7), "vek-reply-7");
}

// An export into the home folder names the file from "~" under the reply and in the Files views'
// notice, the picture's with its clipboard result; the status line names the full path and nothing
// else; the reveal keeps the full path.
TEST(ReplyExport, AFileInTheHomeFolderIsNamedFromTheTilde) {
  Window w;
  struct HomeAt {  // HOME for this test only
    std::optional<std::string> saved;
    explicit HomeAt(const std::filesystem::path& at) {
      if (const char* h = std::getenv("HOME")) saved = h;
      ::setenv("HOME", at.c_str(), 1);
    }
    ~HomeAt() {
      if (saved) ::setenv("HOME", saved->c_str(), 1);
      else ::unsetenv("HOME");
    }
  } home(w.h.root());
  auto exporter = std::make_shared<FakeExporter>();
  exporter->folder = w.h.root() / "Downloads";
  w.app().services.exporter = exporter;
  w.open({media_user(1, "q"), media_reply(2, "# Answer")});

  w.h.deliver(msg::ReplyExportMarkdown(2));
  const auto file = exporter->folder / fmt::format("{}.md", testing::reply_file_stem(w.app(), 2));
  // The reply's notice is short, under "~"; the status line names the full path.
  EXPECT_EQ(w.status(), "reply exported to " + file.string());
  ASSERT_TRUE(w.app().transcript.item_notice);
  EXPECT_EQ(w.app().transcript.item_notice->text.render(ui::kEnglish), "reply exported to ~/Downloads/" + file.filename().string());
  EXPECT_EQ(w.app().transcript.item_notice->detail, std::optional<std::string>(file.string()));
  ASSERT_TRUE(w.app().files.tree.notice);
  EXPECT_EQ(w.app().files.tree.notice->render(ui::kEnglish), "reply exported to ~/Downloads/" + file.filename().string());

  w.h.runner.dialog_answer = {(w.h.root() / "card.png").string()};
  w.h.deliver(msg::ReplyExportPng(2));
  const std::string image_notice = "reply image exported to ~/card.png · clipboard unavailable: no image clipboard";
  EXPECT_EQ(w.app().transcript.item_notice->text.render(ui::kEnglish), image_notice);
  EXPECT_EQ(w.app().transcript.item_notice->countdown, 150);
  EXPECT_EQ(w.app().files.tree.notice->render(ui::kEnglish), image_notice);
  EXPECT_EQ(w.status(), "reply image exported to " + (w.h.root() / "card.png").string());
  EXPECT_EQ(w.app().transcript.item_notice->text.render(ui::kChinese),
            "回复图片已导出到 ~/card.png · 剪贴板不可用: no image clipboard");

  // A failure keeps no path, and the Files views keep their last notice.
  w.h.deliver(msg::ReplyExportHtml(99));
  EXPECT_FALSE(w.app().transcript.item_notice->detail);
  EXPECT_EQ(w.app().files.tree.notice->render(ui::kEnglish), image_notice);
}

TEST(ReplyExport, PngAndHtmlAreSavedWhereTheDialogSays) {
  Window w;
  auto exporter = std::make_shared<FakeExporter>();
  exporter->folder = w.h.root();
  w.app().services.exporter = exporter;
  w.open({media_user(1, "the question"), media_reply(2, "**bold**"), media_user(3, "  ")});

  // No extension: ".png" is added; another extension is kept.
  w.h.runner.dialog_answer = {(w.h.root() / "card").string()};
  w.h.deliver(msg::ReplyExportPng(2));
  EXPECT_EQ(read_file(w.h.root() / "card.png"), "PNGDATA");
  ASSERT_EQ(exporter->cards.size(), 1u);
  EXPECT_EQ(exporter->cards[0].prompt, "the question");
  EXPECT_EQ(exporter->cards[0].title, "Lattice Agent");
  EXPECT_EQ(w.status(), "reply image exported to " + (w.h.root() / "card.png").string());
  w.h.runner.dialog_answer = {(w.h.root() / "page.htm").string()};
  w.h.deliver(msg::ReplyExportHtml(2));
  EXPECT_EQ(read_file(w.h.root() / "page.htm"), "<html></html>");
  EXPECT_EQ(w.status(), "reply exported to " + (w.h.root() / "page.htm").string());

  // A cancelled dialog changes nothing.
  w.h.runner.dialog_answer = {};
  w.h.deliver(msg::ReplyExportPng(2));
  EXPECT_EQ(w.status(), "reply exported to " + (w.h.root() / "page.htm").string());

  // Revealing the file asks the Host only when it says it can open paths on this desktop.
  w.h.take_commands();
  const std::string page = (w.h.root() / "page.htm").string();
  w.h.deliver(msg::ExportedFileReveal({page, 0}));
  EXPECT_TRUE(w.h.take_commands().empty());
  // The answer shows where the user acted: the window's status line.
  EXPECT_EQ(w.status(), "the Host has no desktop to open this path");
  protocol::ev::DesktopCapabilitiesLoaded caps;
  caps.can_open = true;
  w.app().settings.desktop_capabilities = caps;
  w.h.deliver(msg::ExportedFileReveal({page, 0}));
  auto sent = w.h.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* open = std::get_if<protocol::cmd::OpenWorkspacePath>(&sent[0]);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, page);
  EXPECT_TRUE(open->reveal);
  EXPECT_EQ(w.status(), "revealing file location…");
}

// The export's handler touches no disk: it asks for the file's write as an effect, which the App
// carries out; the write's answer reports on the reply and in the status line, a failure included.
TEST(ReplyExport, TheHandlerAsksForTheWriteAndItsAnswerReports) {
  testing::TempRoot root;
  auto exporter = std::make_shared<FakeExporter>();
  exporter->folder = root.path() / "Downloads";
  model::SessionModel m;
  m.selected_session_id = "session-123456";
  model::SessionTranscript t;
  t.session_id = "session-123456";
  t.items = {media_user(1, "q"), media_reply(7, "# Answer")};
  m.open_session = t;
  std::optional<NoticeText> files_notice;
  export_feature::ExportRoom room{m, false, 14, files_notice};
  struct Run {
    CoreFacts facts;
    testing::NoAnswers ask;
    AppServices services;
    EffectSink effects;
    OverlaySlot overlay;
    Context context() { return Context{facts, ask, services, effects, overlay}; }
  };

  Run asked;
  asked.services.exporter = exporter;
  Message message = msg::ReplyExportMarkdown(7);
  auto context = asked.context();
  (void)export_feature::reply_export_markdown(room, context, message);
  ASSERT_EQ(asked.effects.effects().size(), 1u);
  auto* write = std::get_if<effect::WriteFile>(&asked.effects.effects()[0]);
  ASSERT_NE(write, nullptr);
  const auto file = exporter->folder / "vek-reply-session1-7.md";
  EXPECT_EQ(write->path, file.string());
  EXPECT_EQ(write->bytes, "# Answer");
  EXPECT_EQ(write->how, effect::FileWriteKind::ExportKeepExisting);
  EXPECT_FALSE(std::filesystem::exists(exporter->folder));

  struct Row {
    std::optional<std::string> error;
    std::string status;
  };
  for (const auto& row : {Row{std::nullopt, "reply exported to " + file.string()},
                          Row{std::string("disk full"), "export failed: disk full"}}) {
    Run answered;
    answered.services.exporter = exporter;
    files_notice.reset();
    Message answer = write->answer(row.error);
    ASSERT_EQ(answer.kind(), kind::ReplyExportWritten);
    auto reply_context = answered.context();
    (void)export_feature::reply_export_written(room, reply_context, answer);
    EXPECT_EQ(testing::status_at(answered.effects, 0), row.status);
    const Message* notice = testing::posted_at(answered.effects, 1);
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(notice->kind(), kind::ItemNoticeShow);
    EXPECT_EQ(notice->get<kind::ItemNoticeShow>().item_key, "7");
    EXPECT_EQ(notice->get<kind::ItemNoticeShow>().detail.has_value(), !row.error);
    // A written file is also told in the Files views; a failure only where the user acted.
    EXPECT_EQ(files_notice.has_value(), !row.error);
  }
}

TEST(ReplyExport, TheCardExporterWritesRealFilesAndFailsWithoutLeftovers) {
  namespace fs = std::filesystem;
  testing::offscreen_gui();
  Window w;
  w.app().services.exporter = make_reply_exporter();
  std::string tall;
  for (int i = 0; i < 700; ++i) tall += "A paragraph of the long reply.\n\n";
  w.open({media_user(1, "  why <does> it \"fail\"?\n"), media_reply(2, "# Answer\n\nBecause **reasons**."), media_user(3, "  "),
          media_reply(4, tall)});
  const fs::path out = w.h.root() / "exports" / "nested";
  auto export_to = [&](Message message, const fs::path& chosen) {
    w.h.runner.dialog_answer = {chosen.string()};
    w.h.deliver(std::move(message));
  };

  // The PNG card: a real file in a folder made for it, decoded back, and its pixels on the clipboard.
  export_to(msg::ReplyExportPng(2), out / "card");
  QImage card;
  ASSERT_TRUE(card.load(QString::fromStdString((out / "card.png").string()), "PNG"));
  EXPECT_EQ(card.width(), 1824);
  EXPECT_GT(card.height(), 200);
  EXPECT_EQ(w.status(), "reply image exported to " + (out / "card.png").string());
  EXPECT_EQ(w.app().transcript.item_notice->text.render(ui::kEnglish).find(" · copied to the clipboard"),
            w.app().transcript.item_notice->text.render(ui::kEnglish).size() - std::string(" · copied to the clipboard").size());
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), card.size());
  testing::save_artefact(card, "app", "reply_export_card");

  // The HTML page, with the newest prompt that is not blank, trimmed and escaped, as its topic.
  export_to(msg::ReplyExportHtml(2), out / "page");
  const std::string page = read_file(out / "page.html");
  EXPECT_NE(page.find("<span class=\"topic\">why &lt;does&gt; it &quot;fail&quot;?</span>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Answer</h1>"), std::string::npos);
  EXPECT_NE(page.find("color-scheme: dark;"), std::string::npos);
  EXPECT_EQ(w.status(), "reply exported to " + (out / "page.html").string());

  // Failures: the status names the cause and nothing new is left in the folders.
  std::ofstream(w.h.root() / "plain") << "keep";
  fs::create_directories(out / "taken.html");
  struct Row {
    Message message;
    fs::path chosen;
    std::string status_start;
  };
  for (const auto& row : std::vector<Row>{
           {msg::ReplyExportPng(2), w.h.root() / "plain" / "card.png", "export failed: " + (w.h.root() / "plain").string() + ": "},
           {msg::ReplyExportHtml(2), out / "taken.html", "export failed: " + (out / "taken.html").string() + ": "},
           {msg::ReplyExportPng(4), out / "tall.png", "export failed: reply is too tall to export as one image ("}}) {
    export_to(row.message, row.chosen);
    EXPECT_EQ(w.status().rfind(row.status_start, 0), 0u) << w.status();
  }
  // Too tall is the user's own failure: a Chinese window words it, height included, in Chinese.
  const std::string tall_english = w.status();
  const std::string height = tall_english.substr(tall_english.rfind('(') + 1, tall_english.rfind(" px)") - tall_english.rfind('(') - 1);
  ASSERT_GT(std::stol(height), 12000) << tall_english;
  w.app().ui_language = ui::UiLanguage::Chinese;
  export_to(msg::ReplyExportPng(4), out / "tall.png");
  const std::string tall_chinese = "导出失败: 回复太高，无法导出为一张图片（" + height + " 像素）";
  EXPECT_EQ(w.status(), tall_chinese);
  ASSERT_TRUE(w.app().transcript.item_notice);
  EXPECT_EQ(w.app().transcript.item_notice->text.render(ui::kChinese), tall_chinese);
  EXPECT_EQ(w.app().transcript.item_notice->text.render(ui::kEnglish), tall_english);
  EXPECT_EQ(read_file(w.h.root() / "plain"), "keep");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"card.png", "page.html", "taken.html"}));
  EXPECT_TRUE(fs::is_empty(out / "taken.html"));
}

// ---- keys, selection, settings link ----

TEST(KeyboardAdditions, SelectionCopyEscapeOrderAndTheLockedForm) {
  Window w;
  auto clip = std::make_shared<FakeClipboard>();
  w.app().window.clipboard = clip;
  const vek::wire::SharedText text("hello wörld");
  auto ctrl_c = [] { return msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::None, "c"}, toolkit::kCtrl, ""})); };
  struct Row {
    double start, current;
    std::string status;
    std::optional<std::string> copied;
  };
  for (const auto& row : std::vector<Row>{{5, 2, "selection copied", std::string("llo")},
                                          {2, 5, "selection copied", std::string("llo")},
                                          {6, 8, "nothing selected", std::nullopt},  // inside "ö"
                                          {6, 99, "nothing selected", std::nullopt}}) {
    clip->written.clear();
    w.app().window.text_selection = TextSelection{0, 0, 42, row.start, row.current, text};
    w.h.deliver(ctrl_c());
    EXPECT_EQ(w.status(), row.status) << row.start << "-" << row.current;
    EXPECT_EQ(clip->written.empty() ? std::nullopt : std::optional<std::string>(clip->written[0]), row.copied);
  }
  // A selection whose block handed no text over has nothing to copy.
  clip->written.clear();
  w.app().window.text_selection = TextSelection{0, 0, 42, 2, 5, {}};
  w.h.deliver(ctrl_c());
  EXPECT_EQ(w.status(), "nothing selected");
  EXPECT_TRUE(clip->written.empty());

  // Escape: the files panel's reader first, then the preview; a locked form stays.
  auto escape = [] { return msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::Escape, ""}, 0, ""})); };
  w.app().files.code_view = CodeView{};
  w.app().files.file_preview = FilePreview{};
  w.h.deliver(escape());
  EXPECT_FALSE(w.app().files.code_view);
  EXPECT_TRUE(w.app().files.file_preview);
  w.h.deliver(escape());
  EXPECT_FALSE(w.app().files.file_preview);
  w.app().sessions.new_session = NewSessionForm{};
  w.app().sessions.new_session->locked = true;
  w.h.deliver(escape());
  EXPECT_TRUE(w.app().sessions.new_session);
  w.app().sessions.new_session->locked = false;
  w.h.deliver(escape());
  EXPECT_FALSE(w.app().sessions.new_session);
}

TEST(PluginSettings, OpensTheNamespaceInTheSettingsWindow) {
  Window w;
  w.app().apps.apps_page = AppsPage::Plugins;
  w.app().apps.apps_page_loaded = true;
  w.h.deliver(msg::PluginSettingsOpen("web-search"));
  EXPECT_EQ(w.app().apps.apps_page, AppsPage::None);
  EXPECT_FALSE(w.app().apps.apps_page_loaded);
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::Settings);
  EXPECT_EQ(w.app().settings.settings_section, 6);
  EXPECT_EQ(w.app().settings.selected_namespace, std::optional<std::string>("web-search"));
  EXPECT_EQ(w.h.take_command_names(), Names{"LoadSettings"});
  EXPECT_EQ(w.status(), "opening web-search");
}

TEST(DiagramFit, TooWideShrinksRoomyGrowsAndTheZoomIsBounded) {
  // A stand-in renderer: the diagram is 20 text sizes wide and 10 high.
  std::vector<float> scales;
  DiagramRender render = [&](float, float scale) -> DiagramScenePtr {
    scales.push_back(scale);
    auto scene = std::make_shared<diagram::DiagramScene>();
    scene->width = 20 * scale;
    scene->height = 10 * scale;
    diagram::Text t;
    t.x = scale;
    t.font_size = scale;
    scene->items.push_back(t);
    return scene;
  };
  struct Row {
    DiagramViewRequest request;
    std::vector<float> scales;  // the text sizes rendered
    float display;
  };
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Row> rows = {
      {{400, inf, 0, 1, 1, false}, {10}, 1.0f},                    // narrower: rendered once
      {{100, inf, 0, 1, 1, false}, {10, 5}, 1.0f},                 // too wide: half the size
      {{400, 400, 0, 1, 1.5f, false}, {10, 15}, 1.0f},            // room: enlarged up to the limit
      {{400, inf, 0, 20, 1, false}, {10}, 8.0f},                   // a zoom of 20 shows at 8
      {{400, 60, 10, 2, 1, true}, {10}, 0.8f},                     // fitted to the height
  };
  for (const auto& row : rows) {
    scales.clear();
    auto [d, scene] = fit_diagram(render, 400, 10, row.request);
    EXPECT_EQ(scales, row.scales) << row.request.width;
    EXPECT_FLOAT_EQ(d, row.display) << row.request.width;
    ASSERT_TRUE(scene);
    const float size = row.scales.back();
    EXPECT_FLOAT_EQ(scene->width, 20 * size * (std::fabs(d - 1) > 0.02f ? d : 1));
    EXPECT_FLOAT_EQ(std::get<diagram::Text>(scene->items[0]).font_size, size * (std::fabs(d - 1) > 0.02f ? d : 1));
  }
  auto none = fit_diagram([](float, float) { return DiagramScenePtr(); }, 400, 10, {400, 400, 0, 1, 1, false});
  EXPECT_EQ(none.first, 1.0f);
  EXPECT_FALSE(none.second);
}

TEST(DiagramCache, ParsesOnceLaysOutPerWidthAndScaleAndStaysBounded) {
  testing::offscreen_gui();  // labels are measured with Qt
  DiagramRenderCache cache;
  const std::string flow = "graph TD\n  A[Start] --> B[Stop]";
  auto one = cache.render(flow, 400, 12);
  ASSERT_TRUE(one);
  EXPECT_EQ(cache.render(flow, 400, 12), one);  // the same rendering, not laid out again
  auto half = cache.render(flow, 400, 6);
  ASSERT_TRUE(half);
  EXPECT_LT(half->width, one->width);
  EXPECT_EQ(cache.picture_count(), 2u);
  EXPECT_EQ(cache.source_count(), 1u);
  EXPECT_EQ(cache.parse_count(), 1u);
  // Not a diagram: none, and parsed only once.
  EXPECT_FALSE(cache.render("just text", 400, 12));
  EXPECT_FALSE(cache.render("just text", 300, 12));
  EXPECT_EQ(cache.parse_count(), 2u);
  // The 65th rendering empties the cache before it is kept.
  for (int i = 0; cache.picture_count() < DiagramRenderCache::kMaxPictures; ++i) cache.render(flow, 100 + i, 12);
  cache.render(flow, 99, 12);
  EXPECT_EQ(cache.picture_count(), 1u);
  EXPECT_EQ(cache.parse_count(), 2u);
}

TEST(TerminalSize, SentOnceATerminalIsOpenAndAgainAfterItReopens) {
  Window w;
  w.open({});
  w.app().window_size = {1440, 900};
  w.h.tick();
  EXPECT_TRUE(commands_of<cmd::ResizeTerminal>(w.h.take_commands()).empty());
  w.h.inject(ev::TerminalOpened{"t1", "sh", 80, 24});
  w.h.tick();
  w.h.tick();
  auto sizes = commands_of<cmd::ResizeTerminal>(w.h.take_commands());
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].cols, 132);
  EXPECT_EQ(sizes[0].rows, 35);
  w.h.inject(ev::TerminalClosed{});
  w.h.inject(ev::TerminalOpened{"t2", "sh", 80, 24});
  w.h.tick();
  EXPECT_EQ(commands_of<cmd::ResizeTerminal>(w.h.take_commands()).size(), 1u);
}

}  // namespace
}  // namespace veknative::app
