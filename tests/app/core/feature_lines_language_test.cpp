// The lines a feature keeps in its own record (the git failure dialog's, the relay sign-in form's,
// the models page's, the plugin installer's, the tickets pages') are text keys with their values:
// one that stands when the language changes reads in the new one, and in the old one again after a
// second switch, with the values it names as they were. What the window asked of the Host reads in
// English in both.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/apps/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/git/failure_help.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "app/git/payloads.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/models/update.hpp"
#include "app/models/payloads.hpp"
#include "app/pickers/messages.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/state.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace feature_lines_language_test {

using testing::Harness;
namespace ev = protocol::ev;

std::string worded(const std::optional<NoticeText>& line, ui::UiLanguage language) {
  return line ? line->render(language) : std::string("(none)");
}

// A pull git refused because the branch tracks nothing.
GitTaskOutcome refused_pull() {
  GitTaskOutcome failed;
  failed.op = GitOpKind::Pull;
  failed.branch = "main";
  failed.dir = "/repo";
  failed.error = "There is no tracking information for the current branch.";
  return failed;
}

TEST(StatusLanguage, AFeatureLineKeptInItsRecordReadsInTheLanguageSwitchedTo) {
  struct Row {
    const char* name;
    std::function<void(Harness&)> act;
    std::function<std::string(const App&, ui::UiLanguage)> shown;  // as the feature's view words it
    std::string en, chinese;
  };
  const auto git_dialog = [](const App& a) -> const GitFailureDialog& { return *a.git.git_failure_dialog; };
  const Row rows[] = {
      {"the git dialog without a model to diagnose",
       [](Harness& h) { h.deliver(msg::GitTaskFinished(refused_pull())); },
       [&](const App& a, ui::UiLanguage l) { return worded(git_dialog(a).diagnosis_error, l); },
       "AI diagnosis is unavailable; showing built-in steps.", "AI 诊断不可用，已显示内置处理步骤。"},
      {"the git dialog's built-in help",
       [](Harness& h) { h.deliver(msg::GitTaskFinished(refused_pull())); },
       [&](const App& a, ui::UiLanguage l) { return git::shown_help(git_dialog(a), l).title; },
       "The branch has no upstream configured", "当前分支没有配置 upstream"},
      {"a plugin install without a name",
       [](Harness& h) {
         h.deliver(msg::PluginAddToggle());
         h.deliver(msg::PluginAddEdited("   "));
         h.deliver(msg::PluginInstall());
       },
       [](const App& a, ui::UiLanguage l) { return worded(a.settings.plugin_panel.install_error, l); },
       "Enter a plugin package name", "请输入插件包名"},
      {"a relay connect the real connector refuses before it starts",
       [](Harness& h) {
         h.app().relay.connector = make_relay_connector();
         relay_panel::start_relay_connect(h.app().relay, {"https://relay.example", "", "", ""});
         h.deliver(msg::PlatformSignInTick());
       },
       [](const App& a, ui::UiLanguage l) {
         return relay_panel::account_form_error_line(a.relay.account_form, l).value_or("(none)");
       },
       "Enter the Norvale ID account name (relay login).", "请输入 Norvale ID 账号名（中继登录）。"},
      {"a model deletion waiting for the provider directory",
       [](Harness& h) {
         h.app().session_model.provider_directory.reset();
         h.deliver(msg::ModelDeleteAsk(ProviderModel{"acme", "a1"}));
       },
       [](const App& a, ui::UiLanguage l) { return worded(a.models.model_row_error, l); },
       "loading the provider directory…", "正在加载提供方目录…"},
      {"a plugin change the Host refused without its words, over the plugin list",
       [](Harness& h) {
         vek::wire::ChangeResult refused;
         refused.application = "failed";
         refused.error = vek::wire::ChangeFailure{"E_BUNDLE", std::nullopt};
         h.inject(ev::BundleChanged{"lint", true, refused});
         h.tick();
       },
       [](const App& a, ui::UiLanguage l) { return worded(a.settings.plugin_panel.error, l); },
       "lint could not be changed; the Host gave no reason.", "无法更改 lint；Host 没有说明原因。"},
      {"the models form after the link dropped, the reason as given",
       [](Harness& h) {
         h.app().models.model_form = providers::ModelFormState{};
         h.app().models.model_form->busy = true;
         h.inject(ev::Disconnected{"eof", false});
         h.tick();
       },
       [](const App& a, ui::UiLanguage l) {
         const auto& m = a.models.model_form->message;
         return m ? models_feature::problem_text(*m, l) : std::string("(none)");
       },
       "connection lost: eof", "连接已断开：eof"},
      {"a goal control with no session open",
       [](Harness& h) {
         h.app().session_model.selected_session_id.reset();
         h.deliver(msg::GoalControl(0));
       },
       [](const App& a, ui::UiLanguage) { return a.session_model.status_line; }, "no active goal", "没有当前目标"},
      {"a goal being resumed",
       [](Harness& h) {
         model::SessionTranscript t;
         t.session_id = "s1";
         t.goal = vek::wire::GoalRecord{};
         t.goal->id = "g7";
         h.app().session_model.selected_session_id = "s1";
         h.app().session_model.open_session = t;
         h.deliver(msg::GoalControl(1));
       },
       [](const App& a, ui::UiLanguage) { return a.session_model.status_line; }, "resuming goal…", "resuming goal…"},
      // What the window asked of the Host reads in English in either language.
      {"the settings window waiting for the Host", [](Harness& h) { h.deliver(msg::SettingsOpen()); },
       [](const App& a, ui::UiLanguage) { return a.session_model.status_line; }, "loading settings…", "loading settings…"},
      {"the model picker waiting for the catalogue",
       [](Harness& h) {
         h.app().session_model.model_catalog.reset();
         h.deliver(msg::ModelPickerOpen());
       },
       [](const App& a, ui::UiLanguage) { return a.session_model.status_line; }, "loading model catalog…",
       "loading model catalog…"},
      {"the success rate without a platform sign-in",
       [](Harness& h) { h.deliver(msg::TicketsSuccessRateReload()); },
       [](const App& a, ui::UiLanguage l) { return worded(a.tickets.success.error, l); },
       "Sign in to your platform account first", "请先登录平台账号"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(testing::english());
    testing::connect_chosen(h);
    row.act(h);
    const App& app = h.app();
    EXPECT_EQ(row.shown(app, app.ui_language), row.en);
    h.deliver(msg::LanguageToggle());
    ASSERT_TRUE(is_chinese(app.ui_language));
    EXPECT_EQ(row.shown(app, app.ui_language), row.chinese);
    h.deliver(msg::LanguageToggle());
    EXPECT_EQ(row.shown(app, app.ui_language), row.en) << "and back";
  }
}

}  // namespace feature_lines_language_test
}  // namespace veknative::app
