// The agent's waiting cards answered by keyboard alone, seen from outside the program: the real
// program is started as a desktop launcher does (`veknative --url … --session s-main`, nothing in
// its environment but HOME, DISPLAY, PATH, LANG and fresh XDG folders) against the fake Host, which
// asks for an approval once the session is followed. Tab from the composer rings the card's
// "Allow once" and Enter answers it; the Host then asks a question, whose first option Tab rings and
// Space picks, and Tab three times more ("Debug", the free answer, "Submit answer") and Enter send
// the answer; in English and in Chinese. What the window sent is read from the fake Host's request
// log; the keys come through the X server (xdotool).
//
//   e2e_walks approval_keys <fake_host program> <screenshot folder>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <QGuiApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_pictures.hpp"

namespace approval_keys_walk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepLimit = 14s;

int fail(const std::string& what) { return veknative::e2e::fail("approval_keys", what); }

json send_events(json item, int delay_ms) { return {{"stream", "$events"}, {"items", json::array({std::move(item)})}, {"delayMs", delay_ms}}; }

json script() {
  const json approval = {{"type", "waterfall"},
                         {"event", "approval/request"},
                         {"eventId", "ap-1"},
                         {"agentId", "s-main"},
                         {"request", {{"toolName", "bash"}, {"reason", "Deletes the build folder"}}}};
  const json question = {
      {"type", "waterfall"},
      {"event", "user-questions/request"},
      {"eventId", "qu-1"},
      {"agentId", "s-main"},
      {"request",
       {{"questions", json::array({{{"id", "q1"},
                                    {"question", "Which build type?"},
                                    {"options", json::array({{{"label", "Release"}}, {{"label", "Debug"}}})}}})}}}};
  const json records = veknative::e2e::chat_records({"Clean the build.", "I will remove the build folder."});
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
                   {"session/prompt", {{"value", json::object()}}}}},
          {"streams",
           {{"session/follow", {{"items", veknative::e2e::snapshot_items("Waiting cards", "/work/veknative", records)}}},
            {"$events", {{"items", json::array({{{"type", "ready"}, {"clientId", "client-keys"}}})}}}}},
          {"reactions",
           json::array({{{"on", {{"open", "session/follow"}}}, {"send", json::array({send_events(approval, 800)})}},
                        {{"on", {{"rpc", "$events/result"}, {"args", {{"eventId", "ap-1"}}}}},
                         {"send", json::array({send_events(question, 200)})}}})}};
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks approval_keys <fake_host> <screenshot folder>");
  const std::string fake_program = argv[1];
  const fs::path shots = argv[2];
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  QGuiApplication qapp(argc, argv);
  veknative::e2e::WalkPictures taken("approval_keys", shots);
  for (const auto& language : {std::pair<std::string, std::string>{"C.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}}) {
    // Names, not a structured binding: the walk's lambdas take them, and clang 14 lets no lambda
    // take a binding.
    const std::string &lang = language.first, &name = language.second;
    veknative::e2e::SessionWalk walk("approval-keys-" + name);
    if (const std::string problem = walk.serve(fake_program, script().dump()); !problem.empty()) return fail(problem);
    if (const std::string problem = walk.launch("s-main", lang); !problem.empty()) return fail(name + ": " + problem);
    const auto& shown = walk.shown;
    const fs::path& log = walk.log;
    auto rested = [&](const std::string& step, const std::optional<QImage>& before) {
      return taken.rested(shown->window, name + "-" + step, before, kStepLimit);
    };
    auto answered = [&](const std::string& event, const std::string& part) {
      return veknative::e2e::wait_for(
          [&] { return veknative::e2e::has_request(log, "/api/$events/result", "\"eventId\":\"" + event + "\"") &&
                       veknative::e2e::has_request(log, "/api/$events/result", part); },
          10s);
    };

    // ---- the approval card: Tab rings "Allow once", Enter answers ----
    const auto card = rested("approval", std::nullopt);
    if (!card) return taken.fail(name + ": the window never drew the session and rested");
    if (!veknative::e2e::press_keys(*shown, "Tab")) return taken.fail("xdotool could not press Tab");
    const auto ringed = rested("approval-tab", card);
    if (!ringed) return taken.fail(name + ": Tab showed nothing on the approval card (approval-keys-" + name + "-approval-tab.png)");
    if (!veknative::e2e::press_keys(*shown, "Return")) return taken.fail("xdotool could not press Enter");
    if (!answered("ap-1", "allowed-once"))
      return taken.fail(name + ": Enter on the ringed \"Allow once\" did not answer the approval; the Host saw: " +
                        veknative::e2e::read_text_or_empty(log).substr(0, 3000));

    // ---- the question card: Tab to its first option, Space picks it, Tab on to Submit, Enter ----
    const auto question = rested("question", ringed);
    if (!question) return taken.fail(name + ": the question card never came and rested");
    if (!veknative::e2e::press_keys(*shown, "Tab space")) return taken.fail("xdotool could not press Tab and Space");
    const auto picked = rested("question-picked", question);
    if (!picked)
      return taken.fail(name + ": Tab and Space picked no option of the question (approval-keys-" + name + "-question-picked.png)");
    if (!veknative::e2e::press_keys(*shown, "Tab Tab Tab Return")) return taken.fail("xdotool could not press Tab and Enter");
    if (!answered("qu-1", "Release"))
      return taken.fail(name + ": Tab to \"Submit answer\" and Enter did not send the picked answer; the Host saw: " +
                        veknative::e2e::read_text_or_empty(log).substr(0, 3000));
  }

  std::cout << "approval_keys e2e: started as a launcher does, in English and Chinese, Tab rang the approval card's \"Allow once\" and Enter "
               "answered it, then Tab and Space picked the question's first option and Tab and Enter submitted it\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("approval_keys", run);

}  // namespace approval_keys_walk
