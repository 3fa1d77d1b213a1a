// A prompt whose answer is lost after the Host ran it, with the program started as a desktop
// launcher starts it (no configuration variable, fresh XDG folders, an English locale) on the fake
// Host program. The Host takes the prompt typed in the composer, records it under the request id
// the window sent, streams its reply and ends the turn, then closes the call's connection
// unanswered. The window reads in the Host's records that the prompt was taken: the composer stays
// empty, the notice says in words (English and Chinese) that the answer was lost but the prompt
// taken, never "not sent", "refused", the call or an address; and Enter sends nothing again: the
// Host is asked to run the prompt once. Pictures of the states.
//
//   e2e_walks lost_answer <fake_host program> <screenshot folder>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "model/session_model.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace lost_answer_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;

constexpr const char* kToken = "lost-answer-token";
constexpr const char* kPrompt = "Summarise the notes.";
constexpr const char* kReply = "The notes say the build is clean.";

int fail(const std::string& what) { return e2e::fail("lost_answer", what); }

json live(const char* kind, int seq, json data) {
  return {{"type", "event"}, {"event", {{"type", kind}, {"seq", seq}, {"time", 1.7e12 + seq * 1000.0}, {"data", std::move(data)}}}};
}

// What a prompt leaves in the session's records: the prompt under the request id it came with,
// its reply and the turn's end.
json ran_records() {
  return json::array({live("user/message", 3,
                           {{"source", {{"kind", "user"}, {"rpcId", "{{args:/request/requestId}}"}}},
                            {"content", "{{args:/request/content}}"}}),
                      live("turn/start", 4, json::object()),
                      live("assistant/message", 5,
                           {{"message", {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", kReply}}})}}}}),
                      live("turn/end", 6, {{"reason", {{"kind", "done"}}}})});
}

// An idle session with a short chat. A prompt is taken into the records and run (they stream on
// the session's follow), then a proxy loses the call's answer (502); a follow opened again streams
// those records after its snapshot, as the Host holds them.
json script() {
  json s = e2e::one_session_script("Notes");
  s["rpc"]["session/prompt"] = {{"status", 502}, {"body", "bad gateway"}, {"delayMs", 800}};
  json reactions = json::array({{{"on", {{"rpc", "session/prompt"}}},
                                 {"send", json::array({{{"stream", "session/follow"}, {"delayMs", 100}, {"items", ran_records()}}})}}});
  for (int nth = 2; nth <= 4; ++nth)
    reactions.push_back({{"on", {{"open", "session/follow"}, {"nth", nth}, {"argsOf", "session/prompt"}}},
                         {"send", json::array({{{"stream", "session/follow"}, {"delayMs", 50}, {"items", ran_records()}}})}});
  s["reactions"] = std::move(reactions);
  return s;
}

int prompt_calls(const fs::path& log) {
  int n = 0;
  for (const auto& r : e2e::request_log(log)) n += r.value("target", "").starts_with("/api/session/prompt");
  return n;
}

// The window's run, under the launcher's environment.
int run_window(const std::string& url, const fs::path& log, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto& m = a.session_model;
  auto composer_area = [&a] {
    const auto r = a.layout().find(app::kComposerFrameId);
    return r ? QRect(int(r->x), int(r->y), int(r->width), int(r->height)) : QRect();
  };
  auto pressed = std::make_shared<std::chrono::steady_clock::time_point>();
  const char* taken = "The Host's answer was lost, but its records show it took your prompt.";
  std::vector<Stage> stages = {
      {"", "the session did not open",
       [&] { return m.connection == model::Connection::Connected && m.open_session && m.open_session->events.size() >= 2; },
       [&](std::string& error) {
         return e2e::type_into(a, [](const app::Message& msg) { return msg.kind() == app::kind::ComposerEdit; }, composer_area,
                               "composer", QString::fromUtf8(kPrompt), Qt::Key_Return)(error);
       }},
      {"lost_answer_taken.png", "the window did not say that the Host took the prompt whose answer was lost",
       [&] {
         const auto& road = a.composer.prompt_road;
         return road.deliveries.empty() && road.unknown.empty() && e2e::window_shows(a, kReply) && e2e::window_shows(a, taken);
       },
       [&](std::string& error) {
         if (!a.composer.composer_editor.text().empty())
           error = "the composer holds \"" + a.composer.composer_editor.text() + "\" again";
         for (const char* wrong : {"not sent", "refused", "session/prompt", "http://", "still in the composer"})
           if (error.empty() && e2e::window_shows(a, wrong)) error = std::string("the window shows \"") + wrong + "\"";
         a.ui_language = ui::UiLanguage::Chinese;
         if (error.empty() && !e2e::window_shows(a, "Host 的回复丢失了，但它的记录显示已收到这条消息。"))
           error = "the Chinese window did not say that the Host took the prompt";
         a.ui_language = ui::UiLanguage::English;
         // Enter in the composer, as a user who thinks the prompt did not go.
         *pressed = std::chrono::steady_clock::now();
         e2e::type_text(QString(), Qt::Key_Return);
         return toolkit::Task{};
       }},
      {"lost_answer_after_enter.png", "the window did not settle after Enter",
       [pressed] { return std::chrono::steady_clock::now() - *pressed > 1500ms; },
       [&](std::string& error) {
         if (const int calls = prompt_calls(log); calls != 1)
           error = "the Host was asked to run the prompt " + std::to_string(calls) + " times";
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(30));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty()) {
    std::string held;
    if (m.open_session)
      for (const auto& e : m.open_session->events) held += " " + std::string(e.kind) + "#" + std::to_string(e.seq);
    std::string asked;
    for (const auto& r : e2e::request_log(log)) asked += " " + r.value("target", "");
    return fail(failure + " (records held:" + held + "; asked:" + asked + "; the window drew: " + e2e::drawn_words(a) + ")");
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks lost_answer <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 7 && std::string(argv[3]) == "run") return run_window(argv[4], argv[5], shots, argc, argv);
  fs::create_directories(shots);
  e2e::WalkHost host;
  e2e::WalkHostOptions options;
  options.record_flag = "--request-log";
  options.record_name = "requests.jsonl";
  options.token = kToken;
  if (const std::string failure = e2e::start_walk_host("lost-answer", argv[1], script(), host, options); !failure.empty())
    return fail(failure);
  e2e::LauncherHome home{host.root / "launcher"};
  home.create();
  if (const std::string failure = e2e::run_self_as_launcher(
          {"lost_answer", argv[1], shots.string(), "run", host.fake.url, host.record_file.string(), "-"}, home,
          host.root / "window.log");
      !failure.empty())
    return fail(failure);
  const int calls = prompt_calls(host.record_file);
  host.fake.stop();
  if (calls != 1) return fail("the Host was asked to run the prompt " + std::to_string(calls) + " times");
  std::cout << "lost_answer e2e: started as a launcher does, the window read in the Host's records that a prompt whose "
               "answer was lost had been taken, said so in both languages, kept it out of the composer, and Enter sent "
               "it no second time\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("lost_answer", run);

}  // namespace lost_answer_walk
