// The window's status line stays in the interface language: a line the App put there (an action's
// outcome, a reply of the Host it words itself) reads in the other language after a switch while it
// stands, with the values it names (paths, the Host's and the system's own words) as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/message_payloads.hpp"
#include "app/export/messages.hpp"
#include "app/git/messages.hpp"
#include "app/preview/display_power.hpp"
#include "app/preview/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/messages.hpp"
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

TEST(StatusLanguage, AStandingLineOfEachKindReadsInTheLanguageSwitchedTo) {
  struct Row {
    const char* name;
    std::function<void(Harness&)> act;
    std::string en, zh;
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
      {"the transcript's copy with nothing selected", [](Harness& h) { h.deliver(msg::TranscriptSelectionCopy()); },
       "nothing selected", "没有选中文本"},
      {"a session opening, named by its id", [](Harness& h) { h.deliver(msg::SessionOpen(std::string("3f2a1b7c-aaaa"))); },
       "opening Session 3f2a1b7c…", "正在打开 会话 3f2a1b7c…"},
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
         GitTaskOutcome failed;
         failed.op = GitOpKind::Switch;
         failed.branch = "feature";
         failed.dir = "/repo";
         failed.error = "local changes";
         h.deliver(msg::GitTaskFinished(std::move(failed)));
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
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(testing::english());
    connect(h);
    row.act(h);
    EXPECT_EQ(h.app().session_model.status_line, row.en);
    h.deliver(msg::LanguageToggle());
    ASSERT_TRUE(is_chinese(h.app().ui_language));
    EXPECT_EQ(h.app().session_model.status_line, row.zh);
    h.deliver(msg::LanguageToggle());
    EXPECT_EQ(h.app().session_model.status_line, row.en) << "and back";
  }
}

TEST(StatusLanguage, AFailedSaveOfTheDisplayPolicyNamesTheFileInEitherLanguage) {
  testing::TempRoot root;
  PreviewSlice preview;
  preview.preview_dir = root.path();
  std::ofstream(root.path() / "preview.json") << "{oops";
  const auto error = toggle_display_power(preview, 2);
  ASSERT_TRUE(error);
  const std::string file = (root.path() / "preview.json").string();
  EXPECT_EQ(error->render(ui::kEnglish), file + ": not a JSON object, left unchanged");
  EXPECT_EQ(error->render(ui::kChinese), file + "：不是 JSON 对象，未作改动");
  EXPECT_EQ(preview.display_config, DisplayConfig{}) << "the policy stays as it was";
}

TEST(StatusLanguage, NoticeTextsJoinWordedPartsAndValuesAsGiven) {
  struct Row {
    const char* name;
    NoticeText text;
    std::string en, zh;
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
    EXPECT_EQ(row.text.render(ui::kChinese), row.zh);
    EXPECT_FALSE(row.text.empty());
  }
  EXPECT_TRUE(NoticeText().then("").empty());
}

}  // namespace status_language_test
}  // namespace veknative::app
