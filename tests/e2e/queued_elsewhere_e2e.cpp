// The prompts an earlier run left queued in sessions other than the one the window opens, with the
// program started as a desktop launcher starts it (no configuration variable, fresh XDG folders, an
// English locale). Its store holds two prompts of "Refactor", the first of which the Host's records
// show it ran, and one of a session the Host no longer has. Opened on "Notes", the window says, in
// English and in Chinese, where the others wait, and offers the lost session's prompt for the
// composer, never for its session; kept for now, it is not sent. Opening "Refactor" offers the one
// prompt its records do not name, and "Queue them again" sends that one, once. Pictures of each.
//
//   e2e_walks queued_elsewhere <fake_host program> <screenshot folder>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/messages.hpp"
#include "model/session_model.hpp"
#include "queue_store/queue_store.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/queue_rows.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace queued_elsewhere_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;

constexpr const char* kToken = "queued-elsewhere-token";
constexpr const char* kRan = "Rename the module.";
constexpr const char* kNowhere = "Run the tests.";
constexpr const char* kLost = "Look at the logs.";

int fail(const std::string& what) { return e2e::fail("queued_elsewhere", what); }

// "Notes" and "Refactor" on the Host, both idle with empty queues; Refactor's records hold the first
// prompt the earlier run queued there, under its request id.
json script() {
  json s = e2e::one_session_script("Notes");
  json items = json::array();
  for (const auto& [id, title] : {std::pair{"s-notes", "Notes"}, std::pair{"s-refactor", "Refactor"}})
    items.push_back({{"sessionId", id}, {"cwd", "/work/veknative"}, {"projections", {{"values", {{"title", title}}}}}});
  s["rpc"]["session/list"] = {{"value", {{"items", items}}}};
  json refactor = e2e::user_chat_records({"Start the refactor.", "Started.", kRan, "Renamed."});
  refactor[2]["event"]["data"]["source"]["rpcId"] = "req-ran";
  s["streams"]["session/follow"] = {
      {"items", e2e::snapshot_items("Notes", "/work/veknative", e2e::user_chat_records({"Read the notes.", "Read."}))},
      {"bySession", {{"s-refactor", {{"items", e2e::snapshot_items("Refactor", "/work/veknative", refactor)}}}}}};
  const json empty = {{"values", {{"inbox", {{"next-turn", json::array()}}}}}};
  s["streams"]["session/control"] = {
      {"items", json::array({{{"type", "baseline"}, {"value", {{"projections", {{"s-notes", empty}, {"s-refactor", empty}}}}}}})}};
  return s;
}

// What the earlier run left in the store: Refactor's two prompts, queued after its second record,
// and the prompt of a session the Host no longer has, under the title it had then.
bool leave_earlier_run(const fs::path& database) {
  fs::create_directories(database.parent_path());
  auto store = queue_store::QueueStore::open_at(database);
  auto lost = e2e::kept_row("g", kLost, "req-g", 7);
  lost.session_title = "Old work";  // as the earlier run listed it
  return store &&
         queue_store::queue_store_replace_session(
             *store, "s-refactor", {e2e::kept_row("a", kRan, "req-ran", 2), e2e::kept_row("b", kNowhere, "req-b", 2)}) &&
         queue_store::queue_store_replace_session(*store, "s-gone", {lost});
}

int prompt_calls(const fs::path& log, std::string* texts = nullptr) {
  int n = 0;
  for (const auto& r : e2e::request_log(log))
    if (r.value("target", "").starts_with("/api/session/prompt")) {
      ++n;
      if (texts) *texts += " " + r.value("body", "");
    }
  return n;
}

bool press_is(const app::Message& m, app::MessageKind kind) { return m.kind() == kind; }

int run_window(const std::string& url, const fs::path& log, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-notes"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto& m = a.session_model;
  const auto& offer = a.composer.queue_restore_offer;
  auto everywhere = [&a] { return QRect(0, 0, int(a.window_size.width), int(a.window_size.height)); };
  auto open_with = [&m](const char* id, std::size_t records) {
    return m.connection == model::Connection::Connected && m.open_session && m.open_session->session_id == id &&
           m.open_session->events.size() >= records;
  };
  auto queued_at = std::make_shared<std::chrono::steady_clock::time_point>();
  const char* elsewhere_en = "Queued messages from the last run wait in 1 other session(s): Refactor.";
  const char* lost_en = "which is no longer on this Host, so they cannot be sent there";
  std::vector<Stage> stages = {
      {"queued_elsewhere_lost_en.png", "opened on Notes, the window did not say where prompts wait nor offer the lost session's",
       [&] {
         return open_with("s-notes", 2) && offer && offer->lost && e2e::window_shows(a, elsewhere_en) &&
                e2e::window_shows(a, lost_en) && e2e::window_shows(a, kLost) && e2e::window_shows(a, "Old work");
       },
       [&](std::string& error) {
         if (e2e::window_shows(a, "Queue them again")) error = "the lost session's prompt is offered to be sent there";
         a.ui_language = ui::UiLanguage::Chinese;
         return toolkit::Task{};
       }},
      {"queued_elsewhere_lost_zh.png", "the Chinese window did not say where prompts wait nor why the lost session's cannot go",
       [&] {
         return e2e::window_shows(a, "上次运行留下的排队消息还在另外 1 个会话中：Refactor") &&
                e2e::window_shows(a, "此会话已不在这个 Host 上，无法再发送到那里") && e2e::window_shows(a, "放入输入框");
       },
       [&](std::string& error) {
         a.ui_language = ui::UiLanguage::English;
         return e2e::click_on(a, [](const app::Message& msg) { return press_is(msg, app::kind::QueueRestoreLater); }, everywhere,
                              "Keep them for now button")(error);
       }},
      {"", "Keep them for now did not put the lost session's offer away",
       [&] { return !offer; },
       [&](std::string& error) {
         return e2e::click_on(a, [](const app::Message& msg) {
           return msg.kind() == app::kind::SessionOpen && msg.get<app::kind::SessionOpen>() == "s-refactor";
         }, everywhere, "Refactor session in the sidebar")(error);
       }},
      {"queued_elsewhere_refactor_en.png", "opening Refactor did not offer its prompt that never went out",
       [&] { return open_with("s-refactor", 4) && offer && !offer->lost && e2e::window_shows(a, "Queue from the last run"); },
       [&](std::string& error) {
         std::string offered;
         for (const auto& item : offer->items) offered += " \"" + item.text + "\"";
         if (offer->items.size() != 1 || offer->items[0].text != kNowhere)
           error = "Refactor offers" + offered + ", not the one prompt its records do not name";
         else if (!e2e::window_shows(a, "1 queued message(s) from this session never went out"))
           error = "the offer does not say that one prompt never went out";
         else if (e2e::window_shows(a, elsewhere_en))
           error = "the window still says prompts wait in another session once the user is in it";
         if (!error.empty()) return toolkit::Task{};
         *queued_at = std::chrono::steady_clock::now();
         return e2e::click_on(a, [](const app::Message& msg) { return press_is(msg, app::kind::QueueRestoreAccept); }, everywhere,
                              "Queue them again button")(error);
       }},
      {"", "the prompt queued again never reached the Host",
       [&] { return prompt_calls(log) >= 1 && std::chrono::steady_clock::now() - *queued_at > 1500ms; },
       [&](std::string& error) {
         std::string bodies;
         if (const int calls = prompt_calls(log, &bodies); calls != 1 || bodies.find(kNowhere) == std::string::npos ||
                                                            bodies.find("s-refactor") == std::string::npos)
           error = "the Host was asked " + std::to_string(calls) + " time(s) to run:" + bodies;
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(30));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail(failure + " (the window drew: " + e2e::drawn_words(a) + ")");
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks queued_elsewhere <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 6 && std::string(argv[3]) == "run") return run_window(argv[4], argv[5], shots, argc, argv);
  fs::create_directories(shots);
  e2e::WalkHost host;
  e2e::WalkHostOptions options;
  options.record_flag = "--request-log";
  options.record_name = "requests.jsonl";
  options.token = kToken;
  if (const std::string failure = e2e::start_walk_host("queued-elsewhere", argv[1], script(), host, options); !failure.empty())
    return fail(failure);
  e2e::LauncherHome home{host.root / "launcher"};
  home.create();
  if (!leave_earlier_run(home.config() / "veknative" / queue_store::kQueueDatabaseName))
    return fail("the earlier run's queue could not be written");
  if (const std::string failure = e2e::run_self_as_launcher(
          {"queued_elsewhere", argv[1], shots.string(), "run", host.fake.url, host.record_file.string()}, home,
          host.root / "window.log");
      !failure.empty())
    return fail(failure);
  std::string bodies;
  const int calls = prompt_calls(host.record_file, &bodies);
  host.fake.stop();
  if (calls != 1 || bodies.find(kLost) != std::string::npos || bodies.find(kRan) != std::string::npos)
    return fail("the Host was asked " + std::to_string(calls) + " time(s) to run:" + bodies);
  std::cout << "queued_elsewhere e2e: started as a launcher does, the window opened on one session said in both languages "
               "where the earlier run's prompts wait, offered a lost session's prompt for the composer and sent it nowhere, "
               "and opening the other session offered and sent once only the prompt its records do not name\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("queued_elsewhere", run);

}  // namespace queued_elsewhere_walk
