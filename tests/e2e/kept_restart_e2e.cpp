// What a restart keeps, with the program started as a desktop launcher starts it: no configuration
// variable, fresh XDG folders, an English locale. The first run connects to the Host at the URL it
// is given while the Host holds one prompt waiting in the session's queue; then the program quits
// and the Host restarts on the same address with its queue gone. The second run is started with no
// URL at all: its setup screen must show the address that connected, with the keyboard in that
// field (Return alone connects), and the window must offer to put the lost prompt back in the
// queue. Each run is this program again under the launcher's environment, building the window the
// way the program's boot does.
//
//   e2e_walks kept_restart <fake_host program> <screenshot folder>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/state.hpp"
#include "base/config_root.hpp"
#include "queue_store/queue_store.hpp"
#include "setup/app.hpp"
#include "setup/kept_address.hpp"
#include "startup/cli.hpp"
#include "windowed/app_window.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/queue_rows.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace kept_restart_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;

constexpr const char* kWaiting = "a prompt that waited in the queue";
constexpr const char* kToken = "kept-restart-token";

int fail(const std::string& what) { return e2e::fail("kept_restart", what); }

// The one session, with its queue as the Host shows it.
json script(bool queued) {
  json script = e2e::one_session_script("Kept");
  json next = json::array();
  if (queued) next.push_back({{"id", "q-1"}, {"content", json::array({{{"type", "text"}, {"text", kWaiting}}})}});
  script["streams"]["session/control"] = e2e::queue_control_stream("s-main", next);
  return script;
}


// The root program as the program's boot builds it for `args`: the setup screen or the main window.
std::unique_ptr<setup::RootApp> boot_root(const std::vector<std::string>& args) {
  auto parsed = startup::parse_cli(args);
  if (!parsed.ok()) return nullptr;
  setup::GuiBootContext context = setup::prepare_boot_context(parsed.value().options);
  setup::SetupServices services = setup::SetupServices::system();
  services.main_window = windowed::app_window_factory();
  return std::make_unique<setup::RootApp>(setup::gui_boot_callback(context, services), services);
}

app::App* app_of(setup::RootApp& root) {
  auto* state = std::get_if<setup::AppState>(&root.state());
  auto* window = state ? dynamic_cast<windowed::AppWindow*>(state->window.get()) : nullptr;
  return window ? &window->app() : nullptr;
}

int first_run(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  auto root = boot_root({"--url", url, "--session", "s-main"});
  app::App* main = root ? app_of(*root) : nullptr;
  if (!main) return fail("--url did not reach the main window");
  app::App& a = *main;
  const fs::path database = base::config_root() / queue_store::kQueueDatabaseName;
  const fs::path kept = base::config_root() / setup::kKeptAddressFile;
  std::vector<Stage> stages;
  stages.push_back({"", "the first window did not connect", [&a] { return a.session_model.connection == model::Connection::Connected; },
                    [](std::string&) { return toolkit::Task{}; }});
  stages.push_back({"", "the waiting prompt was not kept in " + database.string(), [database] { return e2e::stored_queue_rows(database, "s-main") == 1; },
                    [](std::string&) { return toolkit::Task{}; }});
  stages.push_back({"", "the address that connected was not kept in " + kept.string(),
                    [kept] { return setup::kept_host_address(kept.parent_path()).has_value(); }, [](std::string&) { return toolkit::Task{}; }});
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  toolkit::Task start = root->take_start_task();
  if (const std::string failure = e2e::run_walk(root->program(), std::move(start), walk, {1280, 820}); !failure.empty())
    return fail("run 1: " + failure);
  return 0;
}

int second_run(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  auto booted = boot_root({});
  if (!booted || !std::holds_alternative<setup::SetupState>(booted->state()))
    return fail("a start without a URL did not show the setup screen");
  setup::RootApp& root = *booted;
  auto app = [&root] { return app_of(root); };

  std::vector<Stage> stages;
  stages.push_back({"kept_restart_setup_address.png", "the setup screen did not show the kept address",
                    [&root] {
                      const auto* s = std::get_if<setup::SetupState>(&root.state());
                      return s && !s->tools_pending;
                    },
                    [&root, url](std::string& error) {
                      const auto& s = std::get<setup::SetupState>(root.state());
                      if (s.url_text != url) error = "the address field holds \"" + s.url_text + "\", not the address that connected";
                      // Return alone, with nothing clicked: the field has the keyboard and connects.
                      e2e::type_text(QString(), Qt::Key_Return);
                      return toolkit::Task{};
                    }});
  stages.push_back({"", "Return did not connect from the address field (it had no keyboard)",
                    [&app] { return app() && app()->session_model.connection == model::Connection::Connected; },
                    [](std::string&) { return toolkit::Task{}; }});
  stages.push_back({"kept_restart_restore_offer.png", "the window did not offer to restore the lost prompt",
                    [&app] { return app()->composer.queue_restore_offer.has_value(); },
                    [&app](std::string& error) {
                      const auto& offer = *app()->composer.queue_restore_offer;
                      if (offer.session_id != "s-main" || offer.items.size() != 1 || offer.items[0].text != kWaiting)
                        error = "the restore offer is not the one prompt that waited";
                      return toolkit::Task{};
                    }});
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  toolkit::Task start = root.take_start_task();
  if (const std::string failure = e2e::run_walk(root.program(), std::move(start), walk, {1280, 820}); !failure.empty())
    return fail("run 2: " + failure);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks kept_restart <fake_host> <screenshot folder>");
  const fs::path shots = argv[2];
  if (argc >= 6 && std::string(argv[3]) == "run")
    return std::string(argv[4]) == "1" ? first_run(argv[5], shots, argc, argv) : second_run(argv[5], shots, argc, argv);

  fs::create_directories(shots);
  e2e::WalkHost host;
  e2e::WalkHostOptions options;
  options.record_flag = "--request-log";
  options.token = kToken;
  if (const std::string failure = e2e::start_walk_host("kept-restart", argv[1], script(true), host, options); !failure.empty())
    return fail(failure);
  e2e::LauncherHome home{host.root};
  home.create();
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  const std::string absolute_shots = fs::absolute(shots).string();
  const std::string url = host.fake.url;

  if (const int code = e2e::run_as_launcher(program, {"kept_restart", argv[1], absolute_shots, "run", "1", url}, home); code != 0)
    return fail("run 1 ended with " + std::to_string(code));
  if (!fs::exists(home.config() / "veknative" / queue_store::kQueueDatabaseName))
    return fail("the queue was not kept under the configuration root");
  // The Host restarts on the same address and has lost its queue.
  host.fake.stop();
  std::ofstream(host.root / "script.json") << script(false).dump();
  if (!e2e::start_fake_host(argv[1], host.root / "script.json", "--request-log", host.root / "requests-2.jsonl", host.fake,
                            e2e::port_of(url), kToken) ||
      host.fake.url != url)
    return fail("the fake Host did not start again on its address");
  if (const int code = e2e::run_as_launcher(program, {"kept_restart", argv[1], absolute_shots, "run", "2", url}, home); code != 0)
    return fail("run 2 ended with " + std::to_string(code));
  host.fake.stop();
  std::error_code ec;
  fs::remove_all(host.root, ec);
  std::cout << "kept_restart e2e: started as a launcher does, the address that connected and the prompt that waited in "
               "the queue came back after a restart with no URL: the field had the keyboard and the restore was offered\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("kept_restart", run);

}  // namespace kept_restart_walk
