// The Host changes under the window, with the program started as a desktop launcher starts it (no
// configuration variable, fresh XDG folders, an English locale) on the fake Host program. The
// first Host runs a turn whose tool waits for an approval, two prompts queued behind it. It is
// killed and a Host that does not have the session answers on its port: until that Host sends the
// approval again the card says that it waits for the Host and a click on it sends nothing; the
// session stops running (no running line, no "waiting to send") and the window says in words, in
// English and in Chinese, that the session is no longer on this Host and that its two queued
// prompts were not sent, keeping them listed. That Host is replaced by one that has the session
// again and holds an approval of its own that ends while its answer is on its way: the window says
// "This question is no longer open", never the event, the call or the Host's code. Last, a prompt
// that Host refuses a moment after it was sent, while the next one is being typed, comes back in
// the composer above what was typed since, a blank line between, and the notice says so. Pictures
// of each state.
//
//   e2e_walks host_changes <fake_host program> <screenshot folder>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/state.hpp"
#include "model/session_model.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace host_changes_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;

constexpr const char* kToken = "host-changes-token";
constexpr const char* kFirstPrompt = "Run the tests again.";
constexpr const char* kTypedSince = "And write the notes.";

int fail(const std::string& what) { return e2e::fail("host_changes", what); }

json record(const char* kind, int seq, json data) {
  return {{"event", {{"type", kind}, {"seq", seq}, {"time", 1.7e12 + seq * 1000.0}, {"data", std::move(data)}}}};
}
json text_content(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

json sessions(bool running) {
  return {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}, {"running", running}}})}}}};
}

json control(const json& queued) {
  return {{"items",
           json::array({{{"type", "baseline"},
                         {"value", {{"projections", {{"s-main", {{"values", {{"inbox", {{"next-turn", queued}}}}}}}}}}}}})}};
}

// The Host of each life. 1: the session runs a turn whose tool call waits for an approval, two
// prompts queued behind it. 2: started anew without the session: it lists none and fails its
// follow. 3: it has the session again, idle, and holds an approval of its own, which it calls not
// open when the answer comes; it refuses a prompt a moment after it came.
json script(int life) {
  if (life == 1) {
    const json records = json::array(
        {record("user/message", 1, {{"source", {{"kind", "user"}}}, {"content", text_content("Clean the build.")}}),
         record("turn/start", 2, json::object()),
         record("tool/call", 3, {{"callId", "call_1"}, {"name", "bash"}, {"arguments", json{{"command", "rm -rf build"}}.dump()}})});
    return {{"rpc", {{"session/list", sessions(true)}}},
            {"streams",
             {{"session/follow", {{"items", e2e::snapshot_items("Cleaning", "/work/veknative", records)}}},
              {"session/control", control(json::array({{{"id", "q-1"}, {"content", text_content("Then run the tests.")}},
                                                       {{"id", "q-2"}, {"content", text_content("And write the notes.")}}}))}}},
            {"held", json::array({{{"event", "approval/request"}, {"eventId", "ap-1"}, {"agentId", "s-main"},
                                   {"request", {{"toolName", "bash"}, {"reason", "Deletes the build folder"}}}}})}};
  }
  if (life == 2)
    return {{"rpc", {{"session/list", {{"value", {{"items", json::array()}}}}}}},
            {"streams",
             {{"session/follow", {{"error", {{"code", "session/not-found"}, {"message", "session s-main does not exist"}}}}},
              {"session/control", {{"items", json::array({{{"type", "baseline"}, {"value", {{"projections", json::object()}}}}})}}}}}};
  const json ap2 = {{"type", "waterfall"}, {"event", "approval/request"}, {"eventId", "ap-2"}, {"agentId", "s-main"},
                    {"request", {{"toolName", "bash"}, {"reason", "Cleans the cache"}}}};
  return {{"rpc",
           {{"session/list", sessions(false)},
            {"$events/result", {{"error", {{"code", "events/not-pending"}, {"message", "event ap-2 is not waiting for an answer"}}}}},
            {"session/prompt", {{"error", {{"code", "session/refused"}, {"message", "the Host is shutting down"}}}, {"delayMs", 2500}}}}},
          {"streams",
           {{"session/follow",
             {{"items", e2e::snapshot_items("Cleaning", "/work/veknative", e2e::chat_records({"Clean the build.", "The build folder stays."}))}}},
            {"session/control", control(json::array())},
            {"$events", {{"items", json::array({{{"type", "ready"}, {"clientId", "client-life-3"}}, ap2})}}}}}};
}

// The file the window's run writes to ask for the Host's next life, and the request log of a life.
fs::path restart_signal(const fs::path& root, int life) { return root / ("restart-" + std::to_string(life)); }
fs::path request_log(const fs::path& root, int life) { return root / ("requests-" + std::to_string(life) + ".jsonl"); }

const model::PendingApproval* approval(const app::App& a, const std::string& event_id) {
  for (const auto& card : a.session_model.approvals)
    if (card.event_id == event_id) return &card;
  return nullptr;
}

// The window's run, under the launcher's environment.
int run_window(const std::string& url, const fs::path& root, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto& m = a.session_model;
  auto next_life = [root](int life) {
    return [root, life](std::string&) {
      std::ofstream(restart_signal(root, life)) << life;
      return toolkit::Task{};
    };
  };
  auto in_language = [&a](ui::UiLanguage language) {
    return [&a, language](std::string&) {
      a.ui_language = language;
      return toolkit::Task{};
    };
  };
  auto running = [&m] { return m.open_session && m.open_session->turn_running; };
  auto composer_area = [&a] {
    const auto r = a.layout().find(app::kComposerFrameId);
    return r ? QRect(int(r->x), int(r->y), int(r->width), int(r->height)) : QRect();
  };
  auto says_not_on_host = [&](const char* gone, const char* queued) {
    return m.session_not_on_host == std::optional<std::string>("s-main") && e2e::window_shows(a, gone) &&
           e2e::window_shows(a, queued) && !e2e::window_shows(a, "session/not-found");
  };
  const std::string log2 = request_log(root, 2).string();

  std::vector<Stage> stages = {
      {"host_changes_running.png", "the first Host's running turn, its approval and its two queued prompts did not show",
       [&] {
         const auto* card = approval(a, "ap-1");
         return m.connection == model::Connection::Connected && running() && card && card->resent &&
                model::read_next_turn_inbox(m, "s-main").size() == 2 && e2e::window_shows(a, "Allow once") &&
                e2e::window_shows(a, "waiting to send");
       },
       next_life(1)},
      // The Host that answers now has not sent the card again: it waits for that Host, and a click
      // on it sends nothing.
      {"host_changes_card_waits.png", "after the restart the first Host's card did not say that it waits for the Host",
       [&] {
         const auto* card = approval(a, "ap-1");
         return m.connection == model::Connection::Connected && card && model::card_waits_for_host(*card) &&
                e2e::window_shows(a, "Waiting for the Host");
       },
       [&a](std::string& error) {
         const auto r = app::mark_bounds(a.layout(), "allow:ap-1");
         if (!r || r->width <= 0) error = "the waiting card's Allow once was not laid out";
         else e2e::click(QPoint(int(r->centre().x), int(r->centre().y)));
         return toolkit::Task{};
       }},
      {"host_changes_not_on_host_en.png",
       "the session the new Host does not have did not stop running and say so (in English), its queue kept",
       [&] {
         return !running() && !approval(a, "ap-1") && !e2e::window_shows(a, "Agent is running") &&
                !e2e::window_shows(a, "waiting to send") && e2e::window_shows(a, "Then run the tests.") &&
                says_not_on_host("This session is no longer on this Host", "Its 2 queued message(s) were not sent");
       },
       [&, log2](std::string& error) {
         if (e2e::has_request(log2, "/api/$events/result"))
           error = "a click on the card the new Host never sent went to that Host as an answer";
         return in_language(ui::UiLanguage::Chinese)(error);
       }},
      {"host_changes_not_on_host_zh.png", "the Chinese window did not say that the session is no longer on this Host",
       [&] { return says_not_on_host("此会话已不在这个 Host 上", "它的 2 条排队消息没有发出去"); },
       [&](std::string& error) {
         (void)in_language(ui::UiLanguage::English)(error);
         return next_life(2)(error);
       }},
      // The Host has the session again: its row in the sidebar opens it, when the window did not
      // follow it again by itself.
      {"", "the Host with the session again did not list it",
       [&] { return m.connection == model::Connection::Connected && !m.sessions.empty() && approval(a, "ap-2"); },
       [&a, &m](std::string& error) {
         if (!m.session_not_on_host) return toolkit::Task{};
         return e2e::click_on(
             a, [](const app::Message& msg) { return msg.kind() == app::kind::SessionOpen && msg.get<app::kind::SessionOpen>() == "s-main"; },
             [] { return QRect(12, 45, 260, 500); }, "row of the session in the sidebar")(error);
       }},
      {"", "the Host with the session again did not show it and its own approval",
       [&] {
         const auto* card = approval(a, "ap-2");
         return m.connection == model::Connection::Connected && m.open_session && !m.session_not_on_host && card &&
                card->resent && !a.cards_settle_at;
       },
       [&a](std::string& error) {
         const auto r = app::mark_bounds(a.layout(), "allow:ap-2");
         if (!r || r->width <= 0) error = "the new Host's Allow once was not laid out";
         else e2e::click(QPoint(int(r->centre().x), int(r->centre().y)));
         return toolkit::Task{};
       }},
      {"host_changes_no_longer_open.png", "the answer the Host called not open did not read \"This question is no longer open\"",
       [&] { return !approval(a, "ap-2") && a.composer.prompt_notice && e2e::window_shows(a, "This question is no longer open"); },
       [&](std::string& error) {
         for (const char* internal : {"ap-2", "$events/result", "not-pending", "events/"})
           if (e2e::window_shows(a, internal)) error = std::string("the window shows ") + internal;
         a.ui_language = ui::UiLanguage::Chinese;
         if (error.empty() && !e2e::window_shows(a, "这个问题已不再等待回答")) error = "the Chinese window did not say that the question is no longer open";
         a.ui_language = ui::UiLanguage::English;
         return e2e::type_into(a, [](const app::Message& msg) { return msg.kind() == app::kind::ComposerEdit; }, composer_area,
                               "composer", QString::fromUtf8(kFirstPrompt), Qt::Key_Return)(error);
       }},
      // The prompt is on its way; the next one is typed meanwhile.
      {"", "the prompt typed in the composer did not go to the Host",
       [&] { return !a.composer.prompt_road.deliveries.empty() && a.composer.composer_editor.text().empty(); },
       [](std::string&) {
         e2e::type_text(QString::fromUtf8(kTypedSince));
         return toolkit::Task{};
       }},
      {"host_changes_prompt_back.png", "the prompt the Host refused did not come back in the composer",
       [&] { return a.composer.prompt_road.deliveries.empty() && a.composer.composer_notice; },
       [&](std::string& error) {
         const std::string want = std::string(kFirstPrompt) + "\n\n" + kTypedSince;
         if (a.composer.composer_editor.text() != want)
           error = "the composer holds \"" + a.composer.composer_editor.text() + "\", not \"" + want + "\"";
         else if (!e2e::window_shows(a, "your prompt is back in the composer, above what you typed since"))
           error = "the notice did not say where the prompt went; the window drew: " + e2e::drawn_words(a);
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

// Waits for the window's run to ask for the Host's next life; false when it ended first.
bool wait_for_signal(pid_t window, const fs::path& signal) {
  const auto end = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(signal)) return true;
    if (::waitpid(window, nullptr, WNOHANG) == window) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks host_changes <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 6 && std::string(argv[3]) == "run") return run_window(argv[4], argv[5], shots, argc, argv);
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("host-changes");
  fs::create_directories(root);
  auto start_life = [&](int life, e2e::FakeHostProcess& host, int port) {
    const fs::path file = root / ("script-" + std::to_string(life) + ".json");
    std::ofstream(file) << script(life).dump();
    return e2e::start_fake_host(argv[1], file, "--request-log", request_log(root, life), host, port, kToken);
  };
  e2e::FakeHostProcess host;
  if (!start_life(1, host, 0)) return fail("the fake Host did not start");
  const std::string url = host.url;
  e2e::LauncherHome home{root / "launcher"};
  home.create();

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  const fs::path log = root / "window.log";
  const pid_t window =
      e2e::spawn_with_env({program, "host_changes", argv[1], shots.string(), "run", url, root.string()}, home.environment("en_US.UTF-8"), log);
  if (window <= 0) return fail("the window could not be started");
  e2e::LaunchedWindow ended;  // ends the window should the walk stop early
  ended.pid = window;
  for (int life = 2; life <= 3; ++life) {
    if (!wait_for_signal(window, restart_signal(root, life - 1))) break;
    host.stop();
    if (!start_life(life, host, e2e::port_of(url)) || host.url != url)
      return fail("the fake Host of life " + std::to_string(life) + " did not start on the first one's address");
  }
  int status = 0;
  ended.pid = -1;
  if (::waitpid(window, &status, 0) != window || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("the window's run failed; it wrote:\n" + e2e::read_text_or_empty(log));
  host.stop();
  std::cout << "host_changes e2e: started as a launcher does, the window stopped a session the new Host did not have and "
               "said so in both languages with its queue kept, sent nothing for a card that Host had not sent again, read a "
               "late answer as a question no longer open, and put a refused prompt back above what was typed since\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("host_changes", run);

}  // namespace host_changes_walk
