// The prompts queued behind a running turn, over a quit and a start, with the program started as a
// desktop launcher starts it (no configuration variable, fresh XDG folders, an English locale, no
// privileges: a desktop user is not root). The first run starts on a configuration folder it
// cannot write: the window says once, in English and in Chinese, that the queued prompts cannot be
// kept on this computer right now, and once the folder is writable it keeps them without being
// asked. The window quits; the Host runs the first of the two prompts meanwhile and is started
// anew without either in its queue. The second run offers back the one prompt the Host has
// nowhere, never the one its records show it ran. Pictures of the notice and of the offer.
//
//   e2e_walks ran_while_away <fake_host program> <screenshot folder>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/state.hpp"
#include "app/window/state.hpp"
#include "base/clock.hpp"
#include "base/config_root.hpp"
#include "model/session_model.hpp"
#include "queue_store/queue_store.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/queue_rows.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace ran_while_away_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;

constexpr const char* kToken = "ran-while-away-token";
constexpr const char* kRan = "Then run the tests.";
constexpr const char* kNowhere = "And write the notes.";

int fail(const std::string& what) { return e2e::fail("ran_while_away", what); }

json content(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

// The session as the Host shows it. Before the quit it runs a turn, the two prompts queued behind
// it (the Host names the request of each); after, it is idle and its records show the first of
// them run under its request (at `ran_at`, ms, the Host's clock), its queue empty.
json script(std::optional<double> ran_at) {
  json script = e2e::one_session_script("Away");
  json records = e2e::user_chat_records({"Clean the build.", "The build is clean."});
  json queued = json::array();
  if (ran_at) {
    json more = e2e::user_chat_records({kRan, "The tests pass."});
    more[0]["event"]["data"]["source"]["rpcId"] = "req-ran";
    for (std::size_t i = 0; i < more.size(); ++i) {
      more[i]["event"]["seq"] = records.size() + 1;
      more[i]["event"]["time"] = *ran_at + static_cast<double>(i);
      records.push_back(more[i]);
    }
  } else {
    records.push_back({{"event", {{"type", "turn/start"}, {"seq", 3}, {"time", 1.7e12 + 3000}, {"data", json::object()}}}});
    queued = json::array({{{"id", "q-1"}, {"content", content(kRan)}, {"source", {{"kind", "user"}, {"rpcId", "req-ran"}}}},
                          {{"id", "q-2"}, {"content", content(kNowhere)}, {"source", {{"kind", "user"}, {"rpcId", "req-nowhere"}}}}});
  }
  script["streams"]["session/follow"] = {{"items", e2e::snapshot_items("Away", "/work/veknative", records)}};
  script["streams"]["session/control"] = e2e::queue_control_stream("s-main", queued);
  return script;
}


int first_run(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const fs::path config = base::config_root();
  const fs::path database = config / queue_store::kQueueDatabaseName;
  const char* unkept = "The queued prompts cannot be kept on this computer right now";
  std::vector<Stage> stages = {
      {"ran_while_away_unkept_en.png", "the window did not say that the queue cannot be kept on a folder it cannot write",
       [&] {
         return a.session_model.connection == model::Connection::Connected &&
                model::read_next_turn_inbox(a.session_model, "s-main").size() == 2 && e2e::window_shows(a, unkept);
       },
       [&a](std::string&) {
         a.ui_language = ui::UiLanguage::Chinese;
         return toolkit::Task{};
       }},
      {"ran_while_away_unkept_zh.png", "the Chinese window did not say that the queue cannot be kept",
       [&a] { return e2e::window_shows(a, "目前无法在本机保存排队的消息"); },
       [&a, config](std::string& error) {
         a.ui_language = ui::UiLanguage::English;
         // The user makes the folder writable, and asks nothing of the window.
         std::error_code ec;
         fs::permissions(config, fs::perms::owner_all, fs::perm_options::add, ec);
         if (ec) error = "the configuration folder could not be made writable: " + ec.message();
         return toolkit::Task{};
       }},
      {"", "once the folder was writable the window did not keep the two queued prompts in " + database.string(),
       [database] { return e2e::stored_queue_rows(database, "s-main") == 2; }, [](std::string&) { return toolkit::Task{}; }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(30));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail("run 1: " + failure + " (the window drew: " + e2e::drawn_words(a) + ")");
  return 0;
}

int second_run(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  std::vector<Stage> stages = {
      {"ran_while_away_offer.png", "the window did not offer back the prompt the Host has nowhere",
       [&a] {
         const auto& open = a.session_model.open_session;
         return a.session_model.connection == model::Connection::Connected && open && open->events.size() >= 4 &&
                a.composer.queue_restore_offer && e2e::window_shows(a, "Queue from the last run");
       },
       [&a](std::string& error) {
         const auto& items = a.composer.queue_restore_offer->items;
         std::string offered;
         for (const auto& item : items) offered += " \"" + item.text + "\"";
         if (items.size() != 1 || items[0].text != kNowhere)
           error = "the window offers" + offered + ", not the one prompt the Host has nowhere";
         else if (!e2e::window_shows(a, "1 queued message(s) from this session never went out"))
           error = "the offer does not say that one prompt never went out";
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(30));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail("run 2: " + failure + " (the window drew: " + e2e::drawn_words(a) + ")");
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks ran_while_away <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 6 && std::string(argv[3]) == "run")
    return std::string(argv[4]) == "1" ? first_run(argv[5], shots, argc, argv) : second_run(argv[5], shots, argc, argv);

  fs::create_directories(shots);
  e2e::WalkHost host;
  e2e::WalkHostOptions options;
  options.record_flag = "--request-log";
  options.record_name = "requests-1.jsonl";
  options.token = kToken;
  if (const std::string failure = e2e::start_walk_host("ran-while-away", argv[1], script(std::nullopt), host, options); !failure.empty())
    return fail(failure);
  const std::string url = host.fake.url;
  e2e::LauncherHome home{host.root / "launcher"};
  home.create();
  // A configuration folder the window cannot write.
  const fs::path config = home.config() / "veknative";
  fs::create_directories(config);
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  // Each run as a desktop user's program: without the privileges that write past a folder's mode.
  auto run_window = [&](const char* which) {
    const fs::path log = host.root / (std::string("window-") + which + ".log");
    const pid_t pid = e2e::spawn_with_env(
        {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all", "--", program, "ran_while_away", argv[1], shots.string(), "run",
         which, url},
        home.environment("en_US.UTF-8"), log);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return std::string("the window could not be started");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return std::string("run ") + which + " failed; it wrote:\n" + e2e::read_text_or_empty(log);
    return std::string();
  };
  if (const std::string failure = run_window("1"); !failure.empty()) return fail(failure);
  // The Host ran the first prompt while the window was away, and starts anew without a queue.
  host.fake.stop();
  std::ofstream(host.root / "script.json") << script(static_cast<double>(base::unix_ms_now())).dump();
  if (!e2e::start_fake_host(argv[1], host.root / "script.json", "--request-log", host.root / "requests-2.jsonl", host.fake,
                            e2e::port_of(url), kToken) ||
      host.fake.url != url)
    return fail("the fake Host did not start again on its address");
  if (const std::string failure = run_window("2"); !failure.empty()) return fail(failure);
  host.fake.stop();
  std::cout << "ran_while_away e2e: started as a launcher does on a folder it could not write, the window said in both "
               "languages that the queue could not be kept and kept it once the folder was writable; after a quit the Host "
               "ran one of the two prompts, and the next start offered back only the other\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("ran_while_away", run);

}  // namespace ran_while_away_walk
