// The branch panel in a real window under the virtual X server, on a real git repository, against
// the fake Host program: by pointer input the header's branch chip opens the panel (listed on the
// blocking pool), a click on another branch switches to it (git's HEAD moves), and a push of that
// branch asks the fake Host for the change summary, then meets a remote whose pre-receive hook
// declines it: the failure dialog opens with the rejection and asks for a diagnosis. Pictures of
// the panel and the dialog are taken in the starting language and appearance (Chinese, dark: the
// walk's environment names no locale), then in English and light.
// Then, by keys typed into the window, a new branch is created (git's HEAD moves to it), and main
// is pulled from its upstream, an HTTP remote on loopback that demands Basic auth
// (tests/fakes/git_http_server.py): the pull fails into the credentials dialog, the user name and
// token are typed into it, and the retry, answered by the program's own askpass mode, brings
// main up to the remote's. The remote's log must show the typed credentials; the repository's
// configuration and this program's environment must not hold the token.
// The fake Host's record must hold the llm/complete requests (summary and diagnoses), one of them
// carrying the pushed commit, and the hook's remote must not have moved.
//
//   e2e_walks git_panel <fake_host program> <screenshot folder>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/tasks.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "git/remote.hpp"
#include "test_paths.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"
#include "e2e/support/walks.hpp"

namespace git_panel_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSummary = "Adds the release notes for the parser.";

// Runs a shell command in `dir`; false when it fails.
bool sh(const fs::path& dir, const std::string& command) {
  const std::string full = "cd '" + dir.string() + "' && (" + command + ") >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// The first line git prints for `args` in `repo`; empty when it fails.
std::string git_line(const fs::path& repo, const std::string& args) {
  const std::string cmd = "git -C '" + repo.string() + "' " + args + " 2>/dev/null";
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  if (auto nl = out.find('\n'); nl != std::string::npos) out.erase(nl);
  return out;
}

std::string git_head(const fs::path& repo) { return git_line(repo, "symbolic-ref --short HEAD"); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

json script(const std::string& cwd) {
  const json follow_items =
      e2e::snapshot_items("Release", cwd, e2e::chat_records({"Prepare the release branch.", "The branch is ready."}));
  json workspace_items = json::array(
      {{{"type", "baseline"},
        {"value",
         {{"items", json::array({{{"workspaceId", "w1"},
                                  {"title", "parser"},
                                  {"path", cwd},
                                  {"sessionIds", json::array({"s-git"})}}})}}}}});
  json catalog = {{"default", {{"provider", "acme"}, {"model", "acme-large"}}},
                  {"groups", json::array({{{"id", "acme"},
                                           {"name", "Acme"},
                                           {"models", json::array({{{"id", "acme-large"}, {"name", "Acme Large"}}})}}})},
                  {"failures", json::array()}};
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-git"}, {"cwd", cwd}}})}}}}},
            {"session/modelCatalog", {{"value", catalog}}},
            {"llm/complete", {{"value", {{"text", kSummary}}}}}}},
          {"streams",
           {{"session/follow", {{"items", follow_items}}}, {"workspace/follow", {{"items", workspace_items}}}}}};
}

int fail(const std::string& what) { return e2e::fail("git panel", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks git_panel <fake_host> <screenshot folder>");
  const fs::path shots = argv[2];
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("git-panel");
  fs::remove_all(root);
  fs::create_directories(root);
  // git of this walk sees only its own configuration.
  std::ofstream(root / "gitconfig") << "[user]\n\tname = Tester\n\temail = tester@example.invalid\n"
                                    << "[init]\n\tdefaultBranch = main\n";
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const fs::path repo = root / "parser";
  const fs::path origin = root / "origin.git";
  fs::create_directories(repo);
  // main and release/1.2 pushed; then the remote freezes (its hook declines every push) and
  // release/1.2 gets a commit of its own.
  if (!sh(root, "git init -q --bare origin.git") ||
      !sh(repo, "git init -q && echo one > notes.txt && git add notes.txt && git commit -qm 'first notes' && "
                "git branch release/1.2 && git branch old-spike && git remote add origin 'file://" + origin.string() +
                    "' && git push -q -u origin main release/1.2 && git checkout -q release/1.2 && "
                    "echo two >> notes.txt && git commit -qam 'release notes' && git checkout -q main")) {
    return fail("could not set up the repositories");
  }
  {
    std::ofstream hook(origin / "hooks" / "pre-receive");
    hook << "#!/bin/sh\necho 'release branches are frozen' >&2\nexit 1\n";
  }
  fs::permissions(origin / "hooks" / "pre-receive", fs::perms::owner_all);
  const std::string frozen = git_line(origin, "rev-parse release/1.2");
  if (frozen.empty()) return fail("the bare remote has no release/1.2");
  // main's upstream is "forge", served over HTTP with Basic auth and one commit ahead of main.
  const std::string user = "dev user", token = "t\xc3\xb6k-\"en\" 42";
  const fs::path served = root / "served", auth_log = root / "auth.log";
  const std::string forge_file = "file://" + (served / "forge.git").string();
  fs::create_directories(served);
  if (!sh(served, "git init -q --bare forge.git && git -C forge.git config http.receivepack true") ||
      !sh(repo, "git push -q '" + forge_file + "' main") ||
      !sh(root, "git clone -q '" + forge_file + "' ahead && cd ahead && echo three >> notes.txt && "
                "git commit -qam 'notes from the forge' && git push -q origin main")) {
    return fail("could not set up the HTTP remote");
  }
  std::unique_ptr<vektest::FakeServerProcess> forge;
  try {
    forge = std::make_unique<vektest::FakeServerProcess>(
        vektest::system_python(), std::vector<std::string>{vektest::test_source_dir() + "/fakes/git_http_server.py",
                                                           served.string(), user, token, auth_log.string()});
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!sh(repo, "git remote add forge '" + forge->url("/forge.git") +
                    "' && git config branch.main.remote forge && git config branch.main.merge refs/heads/main")) {
    return fail("could not add the HTTP remote");
  }
  // git asks the program itself for the typed credentials.
  ::veknative::git::set_askpass_program(vektest::veknative_bin());
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("git-panel", argv[1], script(repo.string()), host); !failure.empty())
    return fail(failure);
  const fs::path& record_file = host.record_file;
  e2e::FakeHostProcess& fake = host.fake;
  const auto& endpoint = host.endpoint;

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root, [](app::AppEnvironment& e) {
    e.services.git = app::git::make_git_info();
  });
  app::App& a = *created;

  namespace K = app::kind;
  const QRect sidebar(12, 45, 260, 500), header(280, 36, 990, 64);
  // The panel hangs from the point it was opened at.
  auto panel_area = [&a] {
    const auto* panel = app::overlay_as<app::overlay::BranchPanel>(a.overlay);
    const toolkit::Point at = panel ? panel->anchor : toolkit::Point{};
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    return QRect(std::max(0, x - 380), y, 760, 420);
  };
  auto click_on = [&a](e2e::MessageTest wanted, std::function<QRect()> area, std::string what) {
    return e2e::click_on(a, std::move(wanted), std::move(area), std::move(what), 3);
  };
  auto fixed = [](QRect r) { return [r] { return r; }; };
  auto listed = [&a](std::size_t count) {
    return app::overlay_is<app::overlay::BranchPanel>(a.overlay) && !a.git.branch_listing && a.git.branch_list.size() == count && !a.git.branch_error;
  };
  // The failure dialog, centred in the window; its controls are large enough for a coarser search.
  auto dialog_area = [] { return QRect(290, 30, 700, 780); };
  auto click_in_dialog = [&a, dialog_area](e2e::MessageTest wanted, std::string what) {
    return e2e::click_on(a, std::move(wanted), dialog_area, std::move(what), 6);
  };
  const auto& dialog = a.git.git_failure_dialog;
  const std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and list the session",
       [&] { return a.session_model.connection == model::Connection::Connected && !a.session_model.sessions.empty(); },
       click_on([](const app::Message& m) { return m.kind() == K::SessionOpen && m.get<K::SessionOpen>() == "s-git"; },
                fixed(sidebar), "row of session s-git")},
      {"", "the session did not open on the repository, or the header did not read its branch",
       [&] {
         const auto& m = a.session_model;
         return m.open_session && m.open_session->cwd == repo.string() && a.git.branch_cwd == repo.string() &&
                a.git.current_branch_text == "main" && m.model_catalog.has_value();
       },
       click_on([](const app::Message& m) { return m.kind() == K::BranchPanelToggle; }, fixed(header), "branch chip in the header")},
      {"git_panel_branches_zh_dark.png", "the panel did not list the three branches with main first",
       [&] { return listed(3) && a.git.branch_list.front() == "main"; },
       click_on([](const app::Message& m) { return m.kind() == K::BranchSwitch && m.get<K::BranchSwitch>() == "release/1.2"; },
                panel_area, "row of release/1.2")},
      {"", "the switch to release/1.2 did not finish",
       [&] { return !a.git.branch_op && a.git.current_branch_text == "release/1.2"; },
       [&](std::string& error) -> toolkit::Task {
         if (git_head(repo) != "release/1.2") error = "git's HEAD is " + git_head(repo) + ", not release/1.2";
         return click_on([](const app::Message& m) { return m.kind() == K::BranchPanelToggle; }, fixed(header),
                         "branch chip in the header")(error);
       }},
      {"git_panel_switched_zh_dark.png", "the panel did not open again with release/1.2 first",
       [&] { return listed(3) && a.git.branch_list.front() == "release/1.2"; },
       click_on([](const app::Message& m) { return m.kind() == K::BranchPush && m.get<K::BranchPush>() == "release/1.2"; },
                panel_area, "Push button of release/1.2")},
      {"git_failure_dialog_zh_dark.png", "the declined push did not open the failure dialog with its diagnosis answered",
       [&] {
         const auto& d = a.git.git_failure_dialog;
         return d && d->operation == app::GitOpKind::Push && d->branch == "release/1.2" && !d->diagnosis_pending &&
                !d->busy && !a.git.branch_op;
       },
       [&](std::string& error) -> toolkit::Task {
         const auto& d = *a.git.git_failure_dialog;
         if (d.kind != ::veknative::git::GitFailureKind::RemoteRejected) error = "the failure was not classed as a rejection";
         if (d.error.find("frozen") == std::string::npos) error = "the dialog does not show the hook's message: " + d.error;
         if (a.git.push_summary != kSummary) error = "the summary did not come before the push";
         return toolkit::Task::batch({app::deliver(app::msg::LanguageToggle()), app::deliver(app::msg::AppearanceToggled())});
       }},
      {"git_failure_dialog_en_light.png", "the dialog did not turn English and light",
       [&] { return a.appearance == 1 && a.ui_language != ui::UiLanguage::Chinese && a.git.git_failure_dialog.has_value(); },
       [&](std::string&) -> toolkit::Task { return app::deliver(app::msg::GitErrorClose()); }},
      {"git_panel_en_light.png", "the dialog did not close over the open panel",
       [&] { return !a.git.git_failure_dialog && listed(3); },
       click_on([](const app::Message& m) { return m.kind() == K::BranchCreateToggle; }, panel_area,
                "new-branch button of the panel")},
      {"", "the new-branch field did not open", [&] { return a.git.new_branch_input_open; },
       e2e::type_into(a, [](const app::Message& m) { return m.kind() == K::BranchNameEdited; }, panel_area,
                      "new-branch field", QStringLiteral("feature/login"))},
      {"git_panel_new_branch_en_light.png", "the typed name did not reach the new-branch field",
       [&] { return a.git.new_branch_name == "feature/login"; },
       [&](std::string&) -> toolkit::Task {
         e2e::type_text(QString(), Qt::Key_Return);
         return {};
       }},
      {"", "the branch typed was not created, switched to and listed",
       [&] { return !a.git.branch_op && a.git.current_branch_text == "feature/login" && listed(4); },
       [&](std::string& error) -> toolkit::Task {
         if (git_head(repo) != "feature/login") error = "git's HEAD is " + git_head(repo) + ", not feature/login";
         return click_on([](const app::Message& m) { return m.kind() == K::BranchPull && m.get<K::BranchPull>() == "main"; },
                         panel_area, "Pull button of main")(error);
       }},
      {"git_credentials_dialog_en_light.png", "the pull without credentials did not open the failure dialog",
       [&] {
         return dialog && dialog->operation == app::GitOpKind::Pull && dialog->branch == "main" && !dialog->diagnosis_pending &&
                !dialog->busy && !a.git.branch_op;
       },
       [&](std::string& error) -> toolkit::Task {
         if (dialog->kind != ::veknative::git::GitFailureKind::HttpsCredentials)
           error = "the failure was not classed as missing credentials: " + dialog->error;
         if (dialog->error.find("terminal prompts disabled") == std::string::npos)
           error = "the dialog does not show git's refusal to prompt: " + dialog->error;
         if (!error.empty()) return {};
         return e2e::type_into(a, [](const app::Message& m) { return m.kind() == K::GitUsernameEdited; }, dialog_area,
                               "user name field", QString::fromStdString(user))(error);
       }},
      {"", "the typed user name did not reach the dialog", [&] { return dialog && dialog->username == user; },
       e2e::type_into(a, [](const app::Message& m) { return m.kind() == K::GitTokenEdited; }, dialog_area, "token field",
                      QString::fromStdString(token))},
      {"git_credentials_typed_en_light.png", "the typed token did not reach the dialog",
       [&] { return dialog && dialog->password == token; },
       click_in_dialog([](const app::Message& m) { return m.kind() == K::GitErrorRetryWithCredentials; },
                       "Retry with credentials button")},
      {"git_panel_pulled_en_light.png", "the retry with the typed credentials did not pull main",
       [&] { return !dialog && !a.git.branch_op && a.git.branch_notice_ok && listed(4); },
       [&](std::string&) -> toolkit::Task { return {}; }},
  };

  toolkit::Program program = toolkit::program_of(a);
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(60));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);

  json record;
  if (const std::string failure = e2e::stop_and_read_record(fake, record_file, record); !failure.empty()) return fail(failure);
  int completions = 0;
  bool summary_saw_commit = false;
  for (const auto& r : record.value("requests", json::array())) {
    const std::string text = r.dump();
    if (text.find("llm/complete") == std::string::npos) continue;
    ++completions;
    if (text.find("release notes") != std::string::npos) summary_saw_commit = true;
  }
  if (completions < 3) {
    return fail("the fake Host saw " + std::to_string(completions) + " llm/complete requests, not 3 (summary, two diagnoses)");
  }
  if (!summary_saw_commit) return fail("no llm/complete request carried the pushed commit");
  // The remote refused: it still has the old release/1.2.
  if (git_line(origin, "rev-parse release/1.2") != frozen) {
    return fail("the remote's release/1.2 moved although its hook declines pushes");
  }
  // The retry reached the remote with what was typed, and main has the remote's commit.
  const std::string basic =
      "Basic " + QByteArray::fromStdString(user + ":" + token).toBase64().toStdString();
  const std::string seen = read_file(auth_log);
  if (seen.find(basic + "\n") == std::string::npos) return fail("the HTTP remote never saw the typed user name and token");
  if (git_line(repo, "rev-parse main") != git_line(served / "forge.git", "rev-parse main"))
    return fail("main did not get the HTTP remote's commit");
  // The token served that one run: it is neither in the repository's configuration nor here.
  // Any piece of the token that no address or path here holds (the remote's port may well hold "42").
  const std::string git_config = read_file(repo / ".git" / "config");
  for (const std::string& piece : {token, std::string("t\xc3\xb6k"), std::string("\"en\""), basic.substr(6)})
    if (git_config.find(piece) != std::string::npos) return fail("the token reached .git/config");
  if (std::getenv("VEK_GIT_ASKPASS_PASSWORD") || std::getenv("GIT_ASKPASS"))
    return fail("the askpass variables reached the program's own environment");
  forge.reset();
  ::veknative::git::set_askpass_program("");
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "git panel e2e: by clicks opened the branch panel on a real repository (3 branches), switched to "
               "release/1.2, pushed it: summary asked, hook declined, failure dialog with its diagnosis; created "
               "feature/login by typing; pulled main from an HTTP remote with typed credentials\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("git_panel", run);

}  // namespace git_panel_walk
