// The Host event handler's order of work and its session, workspace, settings, plugin, model and
// completion replies, run headless against the fake Host link.
#include <gtest/gtest.h>

#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/state.hpp"
#include "app/models/state.hpp"
#include "app/models/update.hpp"
#include "app/pickers/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using Names = std::vector<std::string>;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;

// A window after its first tick, connected, with workspaces w1 and w2 listed; the automatic
// session choice is already made so that scenarios pick sessions themselves.
// The models page's lines as the page words them in English.
std::optional<std::string> worded(const std::optional<providers::ModelFormProblem>& problem) {
  if (!problem) return std::nullopt;
  return models_feature::problem_text(*problem, ui::kEnglish);
}
std::optional<std::string> worded(const std::optional<NoticeText>& line) {
  if (!line) return std::nullopt;
  return line->render(ui::kEnglish);
}

struct RepliesWindow : testing::ConnectedWindow {
  RepliesWindow() : ConnectedWindow({"w1", "w2"}) {}
};

using testing::commands_of;

// A change result as the Host sends it: a failure says so in "application".
vek::wire::ChangeResult change(bool failed) {
  vek::wire::ChangeResult r;
  r.changed = !failed;
  if (failed) {
    r.application = "failed";
    r.error = vek::wire::ChangeFailure{"E_BUNDLE", std::string("broken")};
  }
  return r;
}

// A failure the Host gave only its code for.
vek::wire::ChangeResult change_without_words() {
  auto r = change(true);
  r.error->diagnostic = std::string("  ");
  return r;
}

protocol::HostEvent workspace_created(std::string requested, std::string id) {
  vek::wire::WorkspaceView w;
  w.workspace_id = std::move(id);
  w.title = "Title " + w.workspace_id;
  w.path = requested;
  return ev::WorkspaceCreated{std::move(requested), std::move(w)};
}

// ---- the handler's order of work ----

TEST(HostEventOrder, RepliesFinishedByTheirFamilyNeverReachTheSessionModel) {
  struct Row {
    protocol::HostEvent event;
    const char* status;  // the status line afterwards ("" : unchanged)
  };
  std::vector<Row> rows = {
      {ev::Error{"pluginManager/listBundles", "E", "nope"}, "pluginManager/listBundles: nope"},
      {ev::Error{"session/updateQueue", "E", "gone"}, "session/updateQueue: gone"},
      {ev::Error{"session/openWorkspacePath", "E", "denied"}, "session/openWorkspacePath: denied"},
      {ev::Error{"llm/complete", "E", "too long"}, ""},
      {ev::Completion{"a title"}, ""},
      {ev::AttachmentLoaded{"a1", "image/png", "x"}, ""},
      {ev::FileBytesLoaded{"/p/a.png", "image/png", "x"}, ""},
      {ev::ExplorerDirectoryLoaded{"/p", {}}, ""},
      {ev::FilePageLoaded{}, ""},
      {ev::DesktopCapabilitiesLoaded{}, ""},
      {ev::PathOpened{"/x", true}, "revealed /x"},
  };
  for (auto& row : rows) {
    RepliesWindow w;
    const auto revision = w.app().session_model.revision;
    const std::string before = w.status();
    const std::string name(protocol::event_name(row.event));
    w.event(std::move(row.event));
    EXPECT_EQ(w.app().session_model.revision, revision) << name;
    EXPECT_EQ(w.status(), *row.status ? std::string(row.status) : before) << name;
  }
}

TEST(HostEventOrder, OtherErrorsAreFolded) {
  RepliesWindow w;
  const auto revision = w.app().session_model.revision;
  w.event(ev::Error{"session/prompt", "E_BUSY", "turn running"});
  EXPECT_EQ(w.app().session_model.revision, revision + 1);
  // The status line carries the Host's words; its method and code are for the log.
  EXPECT_EQ(w.status(), "turn running");
}

TEST(HostEventOrder, EffectsComeLastInTheModelsOrder) {
  RepliesWindow w;
  // The models page's status replaces the fold's own, and the form is marked saved.
  w.app().models.model_form = providers::ModelFormState{};
  w.app().models.model_form->busy = true;
  w.app().models.model_form->editing = providers::ModelRowEditing{"p", "m", {}, {}};
  w.event(ev::ModelsAdded{});
  EXPECT_EQ(w.status(), "model row updated");
  EXPECT_TRUE(w.app().models.model_form->done);
  EXPECT_FALSE(w.app().models.model_form->busy);
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::Settings);
  EXPECT_EQ(w.app().settings.settings_section, 3);

  // Two effects of one event go out in the order the session model returned them.
  model::SessionTranscript t;
  t.session_id = "s1";
  w.app().session_model.open_session = t;
  w.h.take_commands();
  w.event(ev::Connected{});
  EXPECT_EQ(w.h.take_command_names(), (Names{"ListSessions", "LoadGoals"}));

  // A fork's open-session effect runs after the fold: the rewind's status is the last word.
  w.app().composer.pending_fork = PendingFork{std::nullopt, true, {}};
  w.event(ev::SessionForked{"f-1"});
  EXPECT_EQ(w.app().session_model.selected_session_id, "f-1");
  EXPECT_EQ(w.status(), "rewound to before this message in a new branch");
  EXPECT_EQ(w.h.take_command_names(), (Names{"ListSessions", "FollowSession"}));
}

TEST(HostEventOrder, DisconnectedEndsWaitsAndIsThenFolded) {
  RepliesWindow w;
  w.app().settings.plugin_panel.bundle_in_flight = "b";
  w.app().settings.plugin_panel.installing = true;
  w.app().settings.plugin_panel.list_busy = true;
  w.app().composer.pending_fork = PendingFork{};
  w.app().composer.pending_attachment_loads["a1"] = PendingAttachmentLoad{"s1", {}};
  w.event(ev::Disconnected{"gone"});
  EXPECT_FALSE(w.app().settings.plugin_panel.bundle_in_flight);
  EXPECT_FALSE(w.app().settings.plugin_panel.installing);
  EXPECT_FALSE(w.app().settings.plugin_panel.list_busy);
  EXPECT_FALSE(w.app().composer.pending_fork);
  EXPECT_TRUE(w.app().composer.pending_attachment_loads.empty());
  EXPECT_EQ(w.app().session_model.connection, model::Connection::Disconnected);
  EXPECT_EQ(w.status(), "disconnected: gone");
}

// A drop or a refusal ends what the forms waited for, after the fold: the settings write and the
// model row's deletion say the link dropped, the models form shows the refusal of its requests.
TEST(HostEventOrder, DisconnectAndErrorsEndTheFormsWaits) {
  RepliesWindow w;
  auto& form = w.app().models.model_form;
  form = providers::ModelFormState{};
  form->busy = true;
  w.app().settings.settings_busy = true;
  w.app().models.model_row_busy = true;
  w.event(ev::Disconnected{"eof"});
  EXPECT_EQ(w.status(), "disconnected: eof");
  EXPECT_FALSE(form->busy);
  EXPECT_EQ(worded(form->message), std::optional<std::string>("connection lost: eof"));
  EXPECT_FALSE(w.app().settings.settings_busy);
  EXPECT_EQ(worded(w.app().settings.settings_error), std::optional<std::string>("connection lost: eof"));
  EXPECT_FALSE(w.app().models.model_row_busy);
  EXPECT_EQ(worded(w.app().models.model_row_error), std::optional<std::string>("connection lost: eof"));
  // Nothing was in flight: a later drop leaves the failures shown as they are.
  w.app().settings.settings_error = "kept";
  w.app().models.model_row_error = "kept";
  w.event(ev::Disconnected{"again"});
  EXPECT_EQ(worded(w.app().settings.settings_error), std::optional<std::string>("kept"));
  EXPECT_EQ(worded(w.app().models.model_row_error), std::optional<std::string>("kept"));

  struct Row {
    std::string context;
    std::optional<std::string> form_message;    // the open form's, afterwards
    std::optional<std::string> settings_error;  // the settings page's, afterwards
  };
  // The form says the refusal in the user's words with the Host's message; the status line the
  // Host's message alone.
  for (const auto& row : std::vector<Row>{{"settings/mutate", "Host refused: bad", "bad"},
                                          {"llm/list", "Host refused: bad", std::nullopt},
                                          {"credentials/describe", "Host refused: bad", std::nullopt},
                                          {"settings/replace", std::nullopt, "bad"},
                                          {"workspaceFiles/read", std::nullopt, std::nullopt}}) {
    RepliesWindow r;
    r.app().models.model_form = providers::ModelFormState{};
    r.app().models.model_form->busy = true;
    r.app().settings.settings_busy = true;
    r.event(ev::Error{row.context, "E1", "bad"});
    EXPECT_EQ(r.status(), "bad");
    EXPECT_EQ(worded(r.app().models.model_form->message), row.form_message) << row.context;
    EXPECT_EQ(r.app().models.model_form->busy, !row.form_message) << row.context;
    EXPECT_EQ(worded(r.app().settings.settings_error), row.settings_error) << row.context;
    EXPECT_EQ(r.app().settings.settings_busy, !row.settings_error) << row.context;
  }
}

// ---- sessions and workspaces ----

TEST(SessionReplies, OpeningASessionTheModelAsksFor) {
  RepliesWindow w;
  w.app().overlay = overlay::Dialog{DialogKind::Settings};
  w.app().composer.composer_editor.set_text("kept for nothing");
  w.event(ev::SessionForked{"abc-123"});  // the fold asks to open the branch
  EXPECT_EQ(w.status(), "opening Session abc…");
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::None);
  EXPECT_EQ(w.app().composer.composer_owner, std::optional<std::string>("abc-123"));
  EXPECT_EQ(w.app().composer.composer_editor.text(), "");
  EXPECT_TRUE(w.app().transcript.transcript_follow);
}

TEST(SessionReplies, RewindForEditingLoadsAtMostFourImagesOnce) {
  RepliesWindow w;
  std::vector<protocol::AttachmentRef> images;
  for (const char* id : {"i1", "i2", "i1", "i3", "i4", "i5", "i6"}) {
    protocol::AttachmentRef ref;
    ref.attachment_id = id;
    images.push_back(ref);
  }
  w.app().composer.composer_files = {ComposerFile(std::filesystem::path("/tmp/old.txt"))};
  w.app().composer.pending_fork = PendingFork{ComposerDraft{"edit me", {}, {}}, true, images};
  w.event(ev::SessionForked{"f"});
  std::vector<std::string> loaded;
  for (const auto& c : commands_of<cmd::LoadAttachment>(w.h.take_commands())) {
    EXPECT_EQ(c.session_id, "f");
    loaded.push_back(c.attachment.attachment_id);
  }
  EXPECT_EQ(loaded, (std::vector<std::string>{"i1", "i2", "i3", "i4"}));
  EXPECT_EQ(w.app().composer.pending_attachment_loads.size(), 4u);
  EXPECT_EQ(w.app().composer.composer_editor.text(), "edit me");
  EXPECT_TRUE(w.app().composer.composer_files.empty());
  EXPECT_EQ(w.status(), "rewound — edit the message and send it to the new branch");
}

TEST(SessionReplies, SessionCreated) {
  // Without a waiting first prompt: selected, the composer switches to its draft, nothing is sent.
  RepliesWindow w;
  w.app().composer.composer_drafts[std::optional<std::string>("s7")] = ComposerDraft{"draft of s7", {}, {}};
  w.event(ev::SessionCreated{"s7"});
  EXPECT_EQ(w.app().session_model.selected_session_id, "s7");
  EXPECT_EQ(w.app().composer.composer_editor.text(), "draft of s7");
  EXPECT_TRUE(w.h.take_commands().empty());

  // A first prompt waiting for it: model, permission, prompt, and the form closes.
  RepliesWindow f;
  f.h.dispatch(msg::SessionNew());
  f.h.take_commands();
  f.app().sessions.new_session->creating = true;
  f.app().sessions.new_session->model = vek::wire::ModelSelection{"prov", "mod", std::string("high")};
  f.app().sessions.new_session->permission = "read-only";
  f.app().composer.pending_first_prompt = HeldPrompt{"hello", {}, {}};
  f.app().sessions.pending_project_path = "/srv/p";
  f.event(ev::SessionCreated{"s9"});
  auto task = f.h.dispatch(msg::Tick());  // the prompt's push goes out with the tick
  for (const auto& m : f.h.runner.run(task)) f.h.deliver(m);
  auto sent = f.h.take_commands();
  auto models = commands_of<cmd::SelectModel>(sent);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].model, "mod");
  auto lines = commands_of<cmd::ExecuteCommand>(sent);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, "/permission read-only");
  auto prompts = commands_of<cmd::SendPrompt>(sent);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].session_id, "s9");
  EXPECT_EQ(prompts[0].text, "hello");
  EXPECT_FALSE(f.app().sessions.new_session);
  EXPECT_FALSE(f.app().sessions.pending_project_path);
  EXPECT_EQ(f.status(), "starting session…");
  f.h.deliver(msg::LanguageToggle());
  EXPECT_EQ(f.status(), "starting session…") << "the session road's lines read in English in both languages";
}

TEST(SessionReplies, AbandonedChainsSendNothingLater) {
  struct Row {
    protocol::HostEvent failure;
    bool project_pending;
  };
  std::vector<Row> rows = {{ev::Error{"session/create", "E", "no"}, false},
                           {ev::Error{"workspace/create", "E", "no"}, true},
                           {ev::Disconnected{"gone"}, false}};
  for (auto& row : rows) {
    RepliesWindow w;
    w.h.dispatch(msg::SessionNew());
    w.app().sessions.new_session->creating = true;
    w.app().composer.pending_first_prompt = HeldPrompt{"hello", {}, {}};
    if (row.project_pending) w.app().sessions.pending_project_path = "/srv/p";
    const std::string name(protocol::event_name(row.failure));
    w.event(std::move(row.failure));
    EXPECT_FALSE(w.app().composer.pending_first_prompt) << name;
    EXPECT_FALSE(w.app().sessions.pending_project_path) << name;
    EXPECT_FALSE(w.app().sessions.new_session->creating) << name;
    w.h.take_commands();
    w.event(ev::SessionCreated{"other-client"});
    w.h.runner.run(w.h.dispatch(msg::Tick()));
    EXPECT_TRUE(commands_of<cmd::SendPrompt>(w.h.take_commands()).empty()) << name;
  }
}

TEST(SessionReplies, WorkspaceCreated) {
  struct Row {
    std::optional<std::string> pending;
    bool form, creating;
    std::string status;
    bool creates;
  };
  std::vector<Row> rows = {
      {std::nullopt, false, false, "unchanged", false},  // another client's workspace
      {"/srv/other", false, false, "unchanged", false},
      {"/srv/p", false, false, "project Title w9 added", false},
      {"/srv/p", true, false, "project Title w9 added", false},
      {"/srv/p", true, true, "creating session…", true},
  };
  for (const auto& row : rows) {
    RepliesWindow w;
    if (row.form) w.h.dispatch(msg::SessionNew());
    w.h.take_commands();
    w.app().session_model.status_line = "unchanged";
    w.app().sessions.pending_project_path = row.pending;
    if (row.creating) {
      w.app().sessions.new_session->creating = true;
      w.app().composer.pending_first_prompt = HeldPrompt{"hi", {}, {}};
    }
    w.event(workspace_created("/srv/p", "w9"));
    EXPECT_EQ(w.status(), row.status);
    w.h.deliver(msg::LanguageToggle());
    EXPECT_EQ(w.status(), row.status) << "in English in both languages";
    auto creates = commands_of<cmd::CreateSession>(w.h.take_commands());
    EXPECT_EQ(creates.size(), row.creates ? 1u : 0u);
    if (row.creates) { EXPECT_EQ(creates[0].workspace_id, "w9"); }
    if (row.form) { EXPECT_EQ(w.app().sessions.new_session->workspace, row.pending == "/srv/p" ? "w9" : "w1"); }
    if (row.pending == "/srv/p") { EXPECT_FALSE(w.app().sessions.pending_project_path); }
  }
}

TEST(SessionReplies, ArchivedWorkspaceWithNothingOpenEmptiesTheComposerOwner) {
  RepliesWindow w;
  w.app().composer.composer_owner = "gone";
  w.app().composer.composer_editor.set_text("left behind");
  w.event(ev::WorkspaceArchived{{"gone"}});
  EXPECT_FALSE(w.app().composer.composer_owner);
  EXPECT_EQ(w.app().composer.composer_editor.text(), "");
  EXPECT_EQ(w.app().composer.composer_drafts[std::optional<std::string>("gone")].text, "left behind");
}

// ---- settings, plugins, models and completion ----

TEST(SettingsReplies, ModelAdds) {
  struct Row {
    std::uint64_t count;
    std::string status;
  };
  for (const auto& row : std::vector<Row>{{0, "model list updated"},
                                          {1, "added 1 model — test it below"},
                                          {2, "added 2 models — test them below"}}) {
    RepliesWindow w;
    w.app().settings.models_added_count = row.count;
    w.event(ev::ModelsAdded{});
    EXPECT_EQ(w.status(), row.status);
    w.h.deliver(msg::LanguageToggle());
    EXPECT_EQ(w.status(), row.status) << "in English in both languages";
    EXPECT_EQ(w.app().settings.models_added_count, 0u);
  }

  struct Fail {
    std::string stage;
    bool reloads;
    std::string error;
  };
  for (const auto& row : std::vector<Fail>{{"settings", true, "the model could not be added: bad key"},
                                           {"credential", false, "the model list was saved but the API key could not be stored: bad key"},
                                           {"catalog", false, "the model could not be added: bad key"}}) {
    RepliesWindow w;
    w.app().models.model_form = providers::ModelFormState{};
    w.app().models.model_form->busy = true;
    w.event(ev::ModelsAddFailed{row.stage, "E", "bad key"});
    EXPECT_EQ(commands_of<cmd::LoadSettings>(w.h.take_commands()).size(), row.reloads ? 1u : 0u) << row.stage;
    EXPECT_EQ(worded(w.app().models.model_form->message), std::optional<std::string>(row.error));
    EXPECT_FALSE(w.app().models.model_form->busy);
  }
}

TEST(SettingsReplies, Plugins) {
  struct Row {
    protocol::HostEvent event;
    bool reloads;
    std::optional<std::string> plugin_error;
    std::optional<std::string> install_error;
    std::string install_spec;  // the install field afterwards
  };
  std::vector<Row> rows = {
      {ev::BundleChanged{"b", true, change(false)}, true, std::nullopt, std::nullopt, "pkg"},
      {ev::BundleChanged{"b", true, change(true)}, false, std::string("b could not be changed: broken"), std::nullopt,
       "pkg"},
      {ev::BundleChanged{"b", true, change_without_words()}, false,
       std::string("b could not be changed; the Host gave no reason."), std::nullopt, "pkg"},
      {ev::PluginInstalled{"pkg", change(false)}, true, std::nullopt, std::nullopt, ""},
      {ev::PluginInstalled{"pkg", change(true)}, false, std::string("pkg could not be installed: broken"),
       std::string("pkg could not be installed: broken"), "pkg"},
      {ev::PluginInstalled{"pkg", change_without_words()}, false,
       std::string("pkg could not be installed; the Host gave no reason."),
       std::string("pkg could not be installed; the Host gave no reason."), "pkg"},
      {ev::Error{"pluginManager/installBundle", "E", "no such package"}, false, std::string("no such package"),
       std::string("no such package"), "pkg"},
  };
  for (auto& row : rows) {
    RepliesWindow w;
    const std::string name(protocol::event_name(row.event));
    w.app().settings.plugin_panel.bundle_in_flight = "b";
    w.app().settings.plugin_panel.installing = true;
    w.app().settings.plugin_panel.install_spec = "pkg";
    w.app().settings.plugin_panel.list_busy = true;
    w.event(std::move(row.event));
    EXPECT_EQ(commands_of<cmd::ListPlugins>(w.h.take_commands()).size(), row.reloads ? 1u : 0u) << name;
    EXPECT_EQ(w.app().settings.plugin_panel.list_busy, row.reloads) << name;
    EXPECT_EQ(worded(w.app().settings.plugin_panel.error), row.plugin_error) << name;
    EXPECT_EQ(w.app().settings.plugin_panel.install_error.has_value(), row.install_error.has_value()) << name;
    if (row.install_error) {
      EXPECT_EQ(w.app().settings.plugin_panel.install_error->render(ui::kEnglish), *row.install_error) << name;
    }
    EXPECT_EQ(w.app().settings.plugin_panel.install_spec, row.install_spec) << name;
  }
}

// The open models form follows the Host's directory and credentials; a row's deletion ends with
// the Host's answer, its failure in the code's words.
TEST(ModelsReplies, TheFormAndTheRowsFollowTheHost) {
  RepliesWindow w;
  auto& form = w.app().models.model_form;
  form = providers::new_models_form();
  form->api_key_env = "ref";
  vek::wire::ConfigurableProvider acme;
  acme.provider = "acme";
  acme.settings_ns = "llm";
  acme.settings_path = {"providers", "acme"};
  vek::wire::ProviderDirectory directory;
  directory.configurable = {acme};
  w.event(ev::ProviderDirectory{directory});
  ASSERT_EQ(form->provider_rows.size(), 1u);
  EXPECT_EQ(form->provider_rows[0].id, "acme");

  w.event(ev::CredentialsStored{""});
  EXPECT_EQ(form->key_stored, providers::KeyStoredState::unchecked);
  w.event(ev::CredentialsDescribed{{{"ref", vek::wire::CredentialInfo{false, true, std::nullopt}}}});
  EXPECT_EQ(form->key_stored, providers::KeyStoredState::not_stored);
  w.event(ev::CredentialsStored{"ref"});
  EXPECT_EQ(form->key_stored, providers::KeyStoredState::stored);

  auto& rows = w.app().models;
  // The page says the Host's message; its code stays off the page.
  for (const std::string code : {"", "E"}) {
    rows.model_row_busy = true;
    w.event(ev::ModelDeleteFailed{code, "in use"});
    EXPECT_EQ(w.status(), "delete model: " + code + ": in use");
    EXPECT_EQ(worded(rows.model_row_error), std::optional<std::string>("in use"));
    EXPECT_FALSE(rows.model_row_busy);
  }
  rows.model_row_busy = true;
  w.event(ev::ModelDeleted{"acme", "a1", {}, std::nullopt});
  EXPECT_FALSE(rows.model_row_busy);
  EXPECT_FALSE(rows.model_row_error);
}

// After a save the editor compares with the row as saved: what the user typed is no longer a
// change; a refused save says why and keeps the edit.
TEST(ModelsReplies, ASavedRowIsTheEditorsNewStoredRow) {
  RepliesWindow w;
  auto& sm = w.app().session_model;
  vek::wire::ConfigurableProvider acme;
  acme.provider = "acme";
  acme.settings_ns = "llm";
  acme.settings_path = {"providers", "acme"};
  sm.provider_directory = vek::wire::ProviderDirectory{};
  sm.provider_directory->configurable = {acme};
  vek::wire::SettingsNamespaceView view;
  view.ns = "llm";
  view.revision = 1;
  view.value = nlohmann::json::parse(R"({"providers":{"acme":{"models":[{"id":"a1","name":"A1","contextWindow":10,"maxTokens":5}]}}})");
  sm.settings = vek::wire::SettingsDescribeValue{};
  sm.settings->writable = true;
  sm.settings->namespaces = {view};
  auto& form = w.app().models.model_form;
  form = providers::open_model_row_editor(*sm.provider_directory, "acme", "a1", view.value["providers"]["acme"]["models"][0]);
  form->editing->row.id = "a2";
  form->editing->row.name = "Two";
  form->busy = true;
  ASSERT_TRUE(providers::editing_row_changed(*form, form->editing->stored_value));

  w.event(ev::ModelUpdateFailed{"E_STALE", "stale revision"});
  EXPECT_FALSE(form->busy);
  EXPECT_EQ(worded(form->message), std::optional<std::string>("the model could not be added: stale revision"));
  EXPECT_EQ(models_feature::problem_text(*form->message, ui::UiLanguage::Chinese), "新增模型失败：stale revision");
  EXPECT_EQ(form->editing->row.id, "a2");

  form->busy = true;
  view.revision = 2;
  view.value = nlohmann::json::parse(R"({"providers":{"acme":{"models":[{"id":"a2","name":"Two","contextWindow":10,"maxTokens":5,"input":["text"]}]}}})");
  w.event(ev::ModelUpdated{"acme", "a1", "a2", view, std::nullopt});
  const auto& editing = *form->editing;
  EXPECT_EQ(editing.stored_model_id, "a2");
  EXPECT_EQ(editing.stored_value, view.value["providers"]["acme"]["models"][0]);
  EXPECT_FALSE(providers::editing_row_changed(*form, editing.stored_value));
  EXPECT_FALSE(form->busy);
  EXPECT_FALSE(form->message);
  EXPECT_TRUE(form->done);
  EXPECT_EQ(w.status(), "model row updated");
}

// A settings view that arrives forgets the namespace chosen in the one before and its failure; a
// namespace's update ends the write in flight.
TEST(SettingsReplies, SettingsViewsEndTheWaits) {
  RepliesWindow w;
  auto& s = w.app().settings;
  s.selected_namespace = "old";
  s.settings_error = "bad";
  w.event(ev::SettingsLoaded{vek::wire::SettingsDescribeValue{}});
  EXPECT_FALSE(s.selected_namespace);
  EXPECT_FALSE(s.settings_error);
  s.settings_busy = true;
  s.settings_error = "bad";
  vek::wire::SettingsNamespaceView ui;
  ui.ns = "ui";
  w.event(ev::SettingsNamespaceUpdated{ui});
  EXPECT_FALSE(s.settings_busy);
  EXPECT_FALSE(s.settings_error);
  EXPECT_EQ(w.status(), "settings updated: ui");
  // A list of bundles ends its load and the failure shown over it.
  s.plugin_panel.list_busy = true;
  s.plugin_panel.error = "broken";
  w.event(ev::PluginsLoaded{{}});
  EXPECT_FALSE(s.plugin_panel.list_busy);
  EXPECT_FALSE(s.plugin_panel.error);
}

TEST(SettingsReplies, CompletionAndItsFailure) {
  RepliesWindow w;
  w.event(ev::Completion{"A title"});
  EXPECT_EQ(w.app().settings.completion_result, (CompletionResult{"A title", false}));
  w.event(ev::Error{"llm/complete", "E", "model offline"});
  EXPECT_EQ(w.app().settings.completion_result, (CompletionResult{"model offline", true}));
}

// A completion goes where its request id says: an answer or a failure whose id no request waits
// for any more is nobody's, not the settings' one-off completion (asked without an id), and it
// still ends before the session model.
TEST(SettingsReplies, AnAnswerWhoseIdNoRequestWaitsForIsDropped) {
  RepliesWindow w;
  const auto revision = w.app().session_model.revision;
  const std::string before = w.status();
  w.event(ev::Completion{"A stale title", "completion-9"});
  w.event(ev::Error{"llm/complete", "E", "model offline", "completion-9"});
  EXPECT_FALSE(w.app().settings.completion_result);
  EXPECT_EQ(w.app().session_model.revision, revision);
  EXPECT_EQ(w.status(), before);
}

protocol::HostEvent settings_with_permission(nlohmann::json value, double revision) {
  vek::wire::SettingsNamespaceView ns;
  ns.ns = "permission";
  ns.value = std::move(value);
  ns.revision = revision;
  vek::wire::SettingsDescribeValue all;
  all.namespaces.push_back(std::move(ns));
  return ev::SettingsLoaded{std::move(all)};
}

TEST(SettingsReplies, DefaultPermissionPreset) {
  RepliesWindow w;
  // Chosen before the settings arrived: the settings are asked for and the save waits for them.
  w.h.deliver(msg::DefaultPermissionSave("read-only"));
  EXPECT_EQ(w.h.take_command_names(), (Names{"LoadSettings"}));
  EXPECT_EQ(w.app().settings.pending_default_preset, std::optional<std::string>("read-only"));
  w.event(settings_with_permission({{"defaultPreset", "full"}, {"other", 1}}, 7));
  auto replaced = commands_of<cmd::ReplaceSettings>(w.h.take_commands());
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].ns, "permission");
  EXPECT_EQ(replaced[0].section, (nlohmann::json{{"defaultPreset", "read-only"}, {"other", 1}}));
  EXPECT_EQ(replaced[0].expected_revision, 7);
  EXPECT_FALSE(w.app().settings.pending_default_preset);
  EXPECT_EQ(w.status(), "saving default permission…");

  // A blank preset leaves the shown default; a namespace update or a refused write reads it again.
  RepliesWindow b;
  b.event(settings_with_permission({{"defaultPreset", "   "}}, 1));
  EXPECT_EQ(b.app().prefs.default_permission, "workspace-write");
  b.app().settings.pending_default_preset = "x";
  vek::wire::SettingsNamespaceView ns;
  ns.ns = "permission";
  ns.value = {{"defaultPreset", "auto"}};
  b.event(ev::SettingsNamespaceUpdated{ns});
  EXPECT_EQ(b.app().prefs.default_permission, "auto");
  EXPECT_FALSE(b.app().settings.pending_default_preset);

  // No permission namespace and no open session: shown, nothing sent.
  RepliesWindow n;
  n.event(ev::SettingsLoaded{});
  n.h.take_commands();
  n.h.deliver(msg::DefaultPermissionSave("read-only"));
  EXPECT_EQ(n.app().prefs.default_permission, "read-only");
  EXPECT_TRUE(n.h.take_commands().empty());
  // With an open session it switches through the session's command line.
  n.app().session_model.selected_session_id = "s1";
  n.h.tick();  // the features follow the selection: the projections are asked for
  n.h.take_commands();
  ASSERT_EQ(n.app().sessions.projections_session, std::optional<std::string>("s1"));
  n.h.deliver(msg::DefaultPermissionSave("read-only"));
  const auto sent = n.h.take_commands();
  auto lines = commands_of<cmd::ExecuteCommand>(sent);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, "/permission read-only");
  EXPECT_EQ(n.app().pickers.pending_permission_preset, std::optional<std::string>("read-only"));
  // The projections are read again, after the switch.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<cmd::LoadProjections>(sent[1]).session_id, "s1");
}

}  // namespace
}  // namespace veknative::app
