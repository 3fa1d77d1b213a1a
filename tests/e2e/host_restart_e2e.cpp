// A Host killed and started again on its port, three times, in the real main window under the
// virtual X server: each Host holds an approval and a question of its own (new event ids, as a Host
// started anew gives them). After every restart the window shows exactly the cards the new Host
// holds, one approval and one question, none of an earlier Host; the last approval answered from
// the window is taken by the Host that holds it. A picture after each restart.
//
//   e2e_walks host_restart <fake_host program> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/sessions/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/window/view_root.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/walks.hpp"

namespace host_restart_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;

constexpr int kRestarts = 3;

// The script of the Host of one life: the session, and its own approval and question held open.
json script(int life) {
  const std::string n = std::to_string(life);
  json question = {{"id", "q1"}, {"question", "Which build type?"}, {"options", json::array({{{"label", "Release"}}, {{"label", "Debug"}}})}};
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}}}},
          {"streams",
           {{"session/follow",
             {{"items", e2e::snapshot_items("Restarts", "/work/veknative", e2e::chat_records({"Clean the build.", "Asking first."}))}}}}},
          {"held",
           json::array({{{"event", "approval/request"}, {"eventId", "ap-" + n}, {"agentId", "s-main"},
                         {"request", {{"toolName", "bash"}, {"reason", "Deletes the build folder"}}}},
                        {{"event", "user-questions/request"}, {"eventId", "qu-" + n}, {"agentId", "s-main"},
                         {"request", {{"questions", json::array({question})}}}}})}};
}

int fail(const std::string& what) { return e2e::fail("host_restart", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks host_restart <fake_host> <screenshot folder>");
  const std::string program_path = argv[1];
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("host-restart");
  std::filesystem::create_directories(root);
  auto script_file = [&](int life) {
    const auto path = root / ("script-" + std::to_string(life) + ".json");
    std::ofstream(path) << script(life).dump();
    return path;
  };
  std::vector<e2e::FakeHostProcess> hosts(kRestarts + 1);
  if (!e2e::start_fake_host(program_path, script_file(0), "--record", root / "record-0.json", hosts[0]))
    return fail("the fake Host did not start");
  auto endpoint = vek::wire::parse_host_url(hosts[0].url);
  if (!endpoint) return fail("the fake Host printed no usable URL: " + hosts[0].url);
  const int port = e2e::port_of(hosts[0].url);

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root);
  app::App& a = *created;
  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto deliver = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };

  // Exactly the cards of the Host of this life, settled: one approval and one question.
  std::string seen;
  auto cards_of = [&](int life) {
    const auto& m = a.session_model;
    seen = std::to_string(m.approvals.size()) + " approval(s), " + std::to_string(m.questions.size()) + " question(s)";
    const std::string n = std::to_string(life);
    return m.connection == model::Connection::Connected && !a.cards_settle_at && m.approvals.size() == 1 && m.questions.size() == 1 &&
           m.approvals[0].event_id == "ap-" + n && m.questions[0].event_id == "qu-" + n;
  };
  auto restart = [&](int life) {
    return [&, life](std::string& error) {
      hosts[life - 1].stop();
      if (!e2e::start_fake_host(program_path, script_file(life), "--record", root / ("record-" + std::to_string(life) + ".json"),
                                hosts[life], port))
        error = "the fake Host did not start again on its port";
      return toolkit::Task{};
    };
  };

  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and list the session",
       [&] { return a.session_model.connection == model::Connection::Connected && !a.session_model.sessions.empty(); },
       [&](std::string&) { return deliver(app::msg::SessionOpen(std::string("s-main"))); }},
      {"host_restart_0.png", "the first Host's cards did not show", [&] { return cards_of(0); }, restart(1)},
  };
  for (int life = 1; life <= kRestarts; ++life) {
    std::function<toolkit::Task(std::string&)> then = restart(life + 1);
    if (life == kRestarts)
      then = [&](std::string&) {
        const auto& card = a.session_model.approvals.front();
        return deliver(app::msg::ApprovalDecide(app::ApprovalChoice{card.event_id, card.client_id, true}));
      };
    stages.push_back({"host_restart_" + std::to_string(life) + ".png",
                      "after restart " + std::to_string(life) + " the cards were not the new Host's alone",
                      [&, life] { return cards_of(life); }, std::move(then)});
  }
  stages.push_back({"", "the last Host did not take the answer to its approval",
                    [&] { return a.session_model.approvals.empty() && a.session_model.questions.size() == 1; },
                    [](std::string&) { return toolkit::Task{}; }});

  e2e::StageWalk walk(stages, shots, std::chrono::seconds(30));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure + " (the window showed " + seen + ")");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "host_restart e2e: after each of " << kRestarts
            << " restarts the window showed the new Host's one approval and one question only, and the answer was taken\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("host_restart", run);

}  // namespace host_restart_walk
