// The window's status line stays in the interface language: a line the App put there (an action's
// outcome, a reply of the Host it words itself) reads in the other language after a switch while it
// stands, with the values it names (paths, the Host's and the system's own words) as they were. The
// Host's news folded into the line reads in English in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/payload_names.hpp"
#include "app/core/status_note.hpp"
#include "app/export/messages.hpp"
#include "app/export/payloads.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/payloads.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "app/git/payloads.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/phone_preview/display_power.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/state.hpp"
#include "app/phone_preview/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "ui/text_keys/app_core.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app {
namespace status_language_test {

using testing::Harness;
namespace ev = protocol::ev;
namespace text_key = ui::text_key;

// A desktop whose one answer refuses the screenshot chords.
class RefusingDesktop : public ShortcutEvents {
 public:
  std::optional<ShortcutEvent> answer = shortcut_event::Failed{"CTRL+SHIFT+s is taken"};
  std::optional<ShortcutEvent> try_next() override { return std::exchange(answer, std::nullopt); }
  void set_waker(std::function<void()>) override {}
};

void connect(Harness& h) {
  h.tick();
  h.inject(testing::connected());
  h.inject(testing::session_list({"s1"}));
  h.tick();
  h.take_commands();
}

// A branch switch git refused, in git's own words.
GitTaskOutcome refused_switch() {
  GitTaskOutcome failed;
  failed.op = GitOpKind::Switch;
  failed.branch = "feature";
  failed.dir = "/repo";
  failed.error = "local changes";
  return failed;
}

TEST(StatusLanguage, AStandingLineOfEachKindReadsInTheLanguageSwitchedTo) {
  struct Row {
    const char* name;
    std::function<void(Harness&)> act;
    std::string en, chinese;
  };
  const auto refusing_clipboard = [](Harness& h) {
    auto clipboard = std::make_shared<testing::FakeClipboard>();
    clipboard->fail = "no display";
    h.app().window.clipboard = clipboard;
  };
  const Row rows[] = {
      {"a code block with nothing to copy", [](Harness& h) { h.deliver(msg::CodeCopy(std::string())); },
       "nothing to copy", "没有可复制的代码"},
      {"the clipboard refuses, in the system's words",
       [&](Harness& h) {
         refusing_clipboard(h);
         h.deliver(msg::CodeCopy(std::string("int x;")));
       },
       "Clipboard unavailable: no display", "剪贴板不可用: no display"},
      {"a copy's confirmation", [](Harness& h) { h.deliver(msg::LinkCopy(std::string("https://example.com/a"))); },
       "copied to the clipboard", "已复制到剪贴板"},
      {"the transcript's copy with nothing selected", [](Harness& h) { h.deliver(msg::TextSelectionCopy()); },
       "nothing selected", "没有选中文本"},
      {"a session opening, named by its id: a progress line of the session road, in English as well",
       [](Harness& h) { h.deliver(msg::SessionOpen(std::string("3f2a1b7c-aaaa"))); },
       "opening Session 3f2a1b7c…", "opening Session 3f2a1b7c…"},
      {"a Host's reply worded by the window, its path as given",
       [](Harness& h) {
         h.inject(ev::PathOpened{"/w/a.md", true});
         h.tick();
       },
       "revealed /w/a.md", "已显示 /w/a.md"},
      {"an export that found no reply", [](Harness& h) { h.deliver(msg::ReplyExportMarkdown(99)); },
       "export failed: this reply is no longer loaded", "导出失败: 这条回复已不在当前窗口"},
      {"a git job's failure, git's words as given",
       [](Harness& h) {
         h.deliver(msg::GitTaskFinished(refused_switch()));
       },
       "branch switch failed: local changes", "切换分支失败：local changes"},
      {"a send the composer refuses",
       [](Harness& h) {
         h.app().session_model.selected_session_id.reset();
         h.app().composer.composer_editor.set_text("hello");
         h.deliver(msg::ComposerSend());
       },
       "open a session before sending", "发送前请先打开会话"},
      {"the desktop refuses the global shortcuts",
       [](Harness& h) {
         h.app().settings.shortcut_events = std::make_shared<RefusingDesktop>();
         h.tick();
       },
       "global shortcuts unavailable: CTRL+SHIFT+s is taken", "全局快捷键不可用: CTRL+SHIFT+s is taken"},
      {"the Host's news folded in stays in English, with the values it names",
       [](Harness& h) {
         h.inject(ev::Disconnected{"socket closed", false});
         h.tick();
       },
       "disconnected: socket closed", "disconnected: socket closed"},
      {"a model chosen for a session named by its id, in English as well",
       [](Harness& h) {
         h.inject(ev::ModelSelected{"abcd-ef", {"open", "gpt", std::nullopt}});
         h.tick();
       },
       "model open / gpt selected for Session abcd", "model open / gpt selected for Session abcd"},
      {"the Host's own words stay as they are",
       [](Harness& h) {
         h.inject(ev::CommandExecuted{true, "done it", false});
         h.tick();
       },
       "done it", "done it"},
      {"the sidebar's sort", [](Harness& h) { h.deliver(msg::SidebarSortToggle()); }, "sidebar sort: title",
       "侧边栏排序：标题"},
      {"an archived session coming back", [](Harness& h) { h.deliver(msg::ArchiveRestore(std::string("s1"))); },
       "restoring session…", "正在恢复会话…"},
      {"a file preview opening, its path as given",
       [](Harness& h) { h.deliver(msg::FilePreviewOpen(ScopedPath{"workspace", "/w/notes.txt"})); },
       "opening /w/notes.txt", "正在打开 /w/notes.txt"},
      {"the reveal of an exported file on a Host with no desktop",
       [](Harness& h) { h.deliver(msg::ExportedFileReveal({"/home/u/Downloads/r.md", 0})); },
       "the Host has no desktop to open this path", "Host 没有可用桌面来打开此路径"},
      {"a screenshot on a desktop that takes none", [](Harness& h) { h.deliver(msg::ScreenshotStart(false)); },
       "screenshot failed: screen capture is not supported on this platform", "截图失败：此平台不支持截屏"},
      {"a link handed to the browser",
       [](Harness& h) {
         h.app().window.open_url = [](std::string_view) { return Status(); };
         h.deliver(msg::LinkOpenInBrowser(std::string("https://example.com/a")));
       },
       "browser: https://example.com/a", "浏览器：https://example.com/a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(testing::english());
    connect(h);
    row.act(h);
    EXPECT_EQ(h.app().session_model.status_line, row.en);
    h.deliver(msg::LanguageToggle());
    ASSERT_TRUE(is_chinese(h.app().ui_language));
    EXPECT_EQ(h.app().session_model.status_line, row.chinese);
    h.deliver(msg::LanguageToggle());
    EXPECT_EQ(h.app().session_model.status_line, row.en) << "and back";
  }
}

// The lines a feature keeps where the user acted (under the composer, on a reply, in the file
// tree's foot, on the guest room's page) read in the language switched to while they stand, the
// Host's, the room's and the system's own words as they came.
TEST(StatusLanguage, AStandingFeatureLineReadsInTheLanguageSwitchedTo) {
  struct Row {
    const char* name;
    std::function<void(Harness&)> act;
    std::function<std::optional<NoticeText>(const App&)> line;
    std::string en, chinese;
  };
  const auto prompt_notice = [](const App& a) { return a.composer.prompt_notice; };
  const auto room_error = [](const App& a) { return a.collab_rooms.room_error; };
  const Row rows[] = {
      {"the Host's refusal under the composer, its words as given",
       [](Harness& h) {
         h.inject(ev::Error{"session.export", "", "disk full"});
         h.tick();
       },
       prompt_notice, "Host refused: disk full", "Host 已拒绝：“disk full”"},
      {"an export's outcome on its reply", [](Harness& h) { h.deliver(msg::ReplyExportMarkdown(99)); },
       [](const App& a) { return a.transcript.item_notice ? std::optional(a.transcript.item_notice->text) : std::nullopt; },
       "export failed: this reply is no longer loaded", "导出失败: 这条回复已不在当前窗口"},
      {"a name the tree refuses",
       [](Harness& h) {
         protocol::ev::DesktopCapabilitiesLoaded caps;
         caps.is_local = true;
         h.app().settings.desktop_capabilities = caps;
         auto& tree = h.app().files.tree;
         tree.scope = "s1";
         tree.root = "/w";
         tree.name_prompt = NamePrompt{"/w", "a/b", std::nullopt, 0};
         h.deliver(msg::NamePromptConfirm());
       },
       [](const App& a) { return a.files.tree.notice; }, "The name cannot contain a slash /", "名称不能包含斜杠 /"},
      {"a guest room invite without a link", [](Harness& h) { h.deliver(msg::RoomJoin()); }, room_error,
       "No invite link found; paste the whole invite the owner copied.", "没识别到邀请链接，请粘贴发起者复制的整段邀请信息。"},
      {"the room's own refusal", [](Harness& h) { h.deliver(msg::RoomPromptSent(NoticeText("passcode is incorrect"))); },
       room_error, "passcode is incorrect", "passcode is incorrect"},
      {"a guest room's socket closing without a reason",
       [](Harness& h) {
         h.deliver(msg::RoomSocketReported(collab::RoomSocketEvent{collab::RoomSocketEvent::Kind::Closed, "", std::nullopt}));
       },
       [](const App& a) { return a.collab_rooms.closed_notice; }, "collaboration room disconnected", "协作房间已断开"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(testing::english());
    connect(h);
    row.act(h);
    const auto worded = [&] { return testing::worded_in(row.line(h.app()), h.app().ui_language); };
    EXPECT_EQ(worded(), row.en);
    h.deliver(msg::LanguageToggle());
    ASSERT_TRUE(is_chinese(h.app().ui_language));
    EXPECT_EQ(worded(), row.chinese);
    h.deliver(msg::LanguageToggle());
    EXPECT_EQ(worded(), row.en) << "and back";
  }
}

// The notices a panel keeps (the git panel's outcome, the picture viewer's) hold their text key, so
// the view draws them in the language of the moment.
TEST(StatusLanguage, PanelNoticesAreKeptUnworded) {
  Harness h(testing::english());
  connect(h);
  h.deliver(msg::GitTaskFinished(refused_switch()));
  h.deliver(msg::PictureCopied(TaskStatus("no image")));
  const std::filesystem::path big = h.root() / "over.bin";
  std::ofstream(big, std::ios::binary) << "a";
  std::filesystem::resize_file(big, 20971521);
  h.deliver(msg::AttachPicked(big));
  h.app().window.open_url = [](std::string_view) -> Status { return err("no opener"); };
  h.deliver(msg::LinkOpenInBrowser("https://example.com/x"));
  h.deliver(msg::LanguageToggle());
  const auto& app = h.app();
  ASSERT_TRUE(app.git.branch_notice && app.pictures.picture_action_status);
  EXPECT_EQ(testing::worded_in(app.composer.composer_notice, app.ui_language), "文件超过 20 MiB： over.bin · 20.0 MB");
  EXPECT_EQ(testing::worded_in(app.composer.composer_notice), "file is larger than 20 MiB: over.bin · 20.0 MB");
  EXPECT_EQ(testing::worded_in(app.window.notice_line, app.ui_language), "无法在浏览器中打开这个链接：no opener");
  EXPECT_EQ(testing::worded_in(app.window.notice_line), "could not open this link in the browser: no opener");
  EXPECT_EQ(app.git.branch_notice->render(app.ui_language), "切换分支失败：local changes");
  EXPECT_EQ(app.git.branch_notice->render(ui::kEnglish), "branch switch failed: local changes");
  EXPECT_EQ(app.pictures.picture_action_status->render(ui::kEnglish), "Couldn't copy the image: no image");
  EXPECT_NE(app.pictures.picture_action_status->render(app.ui_language), "Couldn't copy the image: no image");
}

// Each note the fold writes reads as the Host's news always did: in English, in either interface
// language, with every value in its place.
TEST(StatusLanguage, EveryNoteOfTheFoldReadsInEnglishInEitherLanguage) {
  using model::Note;
  using model::StatusNote;
  struct Row {
    StatusNote note;
    std::string en;
  };
  const Row rows[] = {
      {{Note::Text, {{"text", "settings/mutate: E1: bad"}}}, "settings/mutate: E1: bad"},
      {{Note::Connected}, "connected"},
      {{Note::Disconnected, {{"reason", "eof"}}}, "disconnected: eof"},
      {{Note::SessionCount, {{"count", "2"}}}, "2 session(s)"},
      {{Note::SessionCreated}, "session created"},
      {{Note::SessionOpened}, "session opened"},
      {{Note::OlderPageLoaded, {{"count", "1"}}}, "loaded older page (1 rows)"},
      {{Note::StreamEnded}, "session stream ended"},
      {{Note::PromptAccepted}, "prompt accepted"},
      {{Note::SearchResultCount, {{"count", "1"}}}, "1 search result(s)"},
      {{Note::Renamed, {{"title", "Fancy"}}}, "renamed to Fancy"},
      {{Note::Forked, {{"id", "ddd"}}}, "forked Session ddd"},
      {{Note::LogExported, {{"path", "/tmp/x.zip"}}}, "session log exported to /tmp/x.zip"},
      {{Note::UnknownCommand}, "unknown command"},
      {{Note::CommandFailed}, "command failed"},
      {{Note::CommandExecuted}, "command executed"},
      {{Note::CallFailed, {{"context", "commands/run"}, {"message", "boom"}}}, "commands/run failed: boom"},
      {{Note::ApprovalRequested}, "approval requested"},
      {{Note::QuestionWithoutQuestions}, "question request had no questions"},
      {{Note::QuestionRequested}, "question requested"},
      {{Note::UnhandledInteraction, {{"event", "x/y"}}}, "unhandled interaction: x/y"},
      {{Note::ModelSelected, {{"provider", "open"}, {"model", "gpt"}, {"id", "abcd"}}},
       "model open / gpt selected for Session abcd"},
      {{Note::ModelCatalogLoaded}, "model catalog loaded"},
      {{Note::ProviderDirectoryLoaded}, "provider directory loaded"},
      {{Note::ModelsAdded}, "models added"},
      {{Note::AddModelFailed, {{"stage", "settings"}, {"code", "C"}, {"message", "no"}}}, "add model (settings): C: no"},
      {{Note::ModelDeleted, {{"provider", "p"}, {"model", "m"}}}, "model deleted: p/m"},
      {{Note::DeleteModelFailed, {{"code", ""}, {"message", "in use"}}}, "delete model: : in use"},
      {{Note::ModelUpdated, {{"provider", "p"}, {"model", "new"}}}, "model updated: p/new"},
      {{Note::EditModelFailed, {{"code", "E"}, {"message", "bad"}}}, "edit model: E: bad"},
      {{Note::AgentPresetCount, {{"count", "2"}}}, "2 agent preset(s)"},
      {{Note::SettingsNamespaceCount, {{"count", "1"}}}, "1 settings namespace(s)"},
      {{Note::SettingsUpdated, {{"name", "permission"}}}, "settings updated: permission"},
      {{Note::BundleCount, {{"count", "1"}}}, "1 bundle(s)"},
      {{Note::BundleRestartRequired, {{"name", "b"}}}, "b: restart required"},
      {{Note::BundleEnabled, {{"name", "b"}}}, "b: enabled"},
      {{Note::BundleDisabled, {{"name", "b"}}}, "b: disabled"},
      {{Note::BundleInstalledRestart, {{"name", "nice"}}}, "nice installed; restart required"},
      {{Note::BundleInstalled, {{"name", "nice"}}}, "nice installed"},
      {{Note::CloudProbe, {{"detail", "wrote a"}}}, "cloud provider probe: wrote a"},
      {{Note::CloudProbeFailed, {{"detail", "403"}}}, "cloud provider probe failed: 403"},
      {{Note::WatchingDirectory}, "watching directory for changes"},
      {{Note::JobKill, {{"id", "j1"}, {"outcome", "killed"}}}, "job kill j1: killed"},
      {{Note::ScheduleDeleted, {{"id", "r1"}}}, "schedule deleted: r1"},
      {{Note::ScheduleNotFound, {{"id", "zz"}}}, "schedule not found: zz"},
      {{Note::TerminalAttached}, "terminal attached"},
      {{Note::TerminalDetached}, "terminal detached"},
  };
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.en);
    const NoticeText text = status_note_text(row.note);
    EXPECT_EQ(text.render(ui::kEnglish), row.en);
    EXPECT_EQ(text.render(ui::kChinese), row.en);
    lines.push_back(row.en);
  }
  // No two notes read alike.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
}

// What became of a call the Host did not answer is the window's own word, read in its language,
// and names no method.
TEST(StatusLanguage, ACallTheHostDidNotAnswerReadsInTheWindowsLanguage) {
  using model::Note;
  const model::StatusNote notes[] = {
      {Note::HostUnreachable},
      {Note::HostAnswerLost},
      {Note::HostAnswerLate},
      // A plugin change the Host did not make: its words, or that it gave none; no method.
      {Note::BundleChangeFailed, {{"name", "lint"}, {"reason", "disk full"}}},
      {Note::BundleChangeFailedBare, {{"name", "lint"}}},
      {Note::BundleInstallFailed, {{"name", "lint@2"}, {"reason", "disk full"}}},
      {Note::BundleInstallFailedBare, {{"name", "lint@2"}}},
  };
  for (const auto& note : notes) {
    const NoticeText text = status_note_text(note);
    const std::string en = text.render(ui::kEnglish), zh = text.render(ui::kChinese);
    EXPECT_NE(en, zh);
    EXPECT_NE(en.find(note.values.empty() ? "Host" : note.values[0].second), std::string::npos) << en;
    if (note.values.size() > 1) {
      EXPECT_NE(zh.find("disk full"), std::string::npos) << zh;
    }
    EXPECT_EQ(en.find("pluginManager"), std::string::npos) << en;
  }
}

TEST(StatusLanguage, AFailedSaveOfTheDisplayPolicyNamesTheFileInEitherLanguage) {
  testing::TempRoot root;
  PreviewSlice preview;
  preview.preview_dir = root.path();
  std::ofstream(root.path() / "preview.json") << "{oops";
  EffectSink effects;
  const auto error = toggle_display_power(preview, 2, effects);
  ASSERT_TRUE(error);
  EXPECT_TRUE(effects.effects().empty()) << "nothing is written over a file that could not be read";
  const std::string file = (root.path() / "preview.json").string();
  EXPECT_EQ(error->render(ui::kEnglish), file + ": not a JSON object, left unchanged");
  EXPECT_EQ(error->render(ui::kChinese), file + "：不是 JSON 对象，未作改动");
  EXPECT_EQ(preview.display_config, DisplayConfig{}) << "the policy stays as it was";

  // A readable file: the handler asks for its write, and the policy waits for the answer; a failed
  // write names the file and keeps the system's cause, in either language, and changes nothing.
  std::ofstream(root.path() / "preview.json", std::ios::trunc) << "{}";
  ASSERT_FALSE(toggle_display_power(preview, 2, effects));
  ASSERT_EQ(effects.effects().size(), 1u);
  const auto& write = std::get<effect::WriteFile>(effects.effects()[0]);
  EXPECT_EQ(write.path, file);
  EXPECT_EQ(write.how, effect::FileWriteKind::Settings);
  EXPECT_EQ(preview.display_config, DisplayConfig{});
  Message answer = write.answer("write " + file + ": No space left on device");
  ASSERT_EQ(answer.kind(), kind::DisplayConfigSaved);
  const auto failed = apply_saved_display_config(preview, answer.get<kind::DisplayConfigSaved>(), effects);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->render(ui::kEnglish), "cannot write " + file + ": No space left on device");
  EXPECT_EQ(failed->render(ui::kChinese), "无法写入 " + file + "：No space left on device");
  EXPECT_EQ(preview.display_config, DisplayConfig{});
  Message written = write.answer(std::nullopt);
  EXPECT_FALSE(apply_saved_display_config(preview, written.get<kind::DisplayConfigSaved>(), effects));
  EXPECT_TRUE(preview.display_config.phone_control) << "applied once written";
}

TEST(StatusLanguage, NoticeTextsJoinWordedPartsAndValuesAsGiven) {
  struct Row {
    const char* name;
    NoticeText text;
    std::string en, chinese;
  };
  const Row rows[] = {
      {"a label and the system's words", label_detail(text_key::ClipboardUnavailable, "denied"),
       "Clipboard unavailable: denied", "剪贴板不可用: denied"},
      {"a label then a value: no space after a full-width colon", label_value(text_key::NoTextPreview, "/a.bin"),
       "no text to preview: /a.bin", "没有可预览的文本：/a.bin"},
      {"a worded value inside a placeholder",
       NoticeText(text_key::OpeningTitle).with("title", NoticeText(text_key::SessionId, {{"id", "ab"}})),
       "opening Session ab…", "正在打开 会话 ab…"},
      {"a text as given", NoticeText("the Host's own words"), "the Host's own words", "the Host's own words"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text.render(ui::kEnglish), row.en);
    EXPECT_EQ(row.text.render(ui::kChinese), row.chinese);
    EXPECT_FALSE(row.text.empty());
  }
  EXPECT_TRUE(NoticeText().then("").empty());
}

}  // namespace status_language_test
}  // namespace veknative::app
