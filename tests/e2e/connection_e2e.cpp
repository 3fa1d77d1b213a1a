// What the real main window says about its Host, under the virtual X server against the fake Host
// program: a model change the Host refuses shows the Host's words under the composer; when the
// Host goes away the window says why and that it reconnects; when a Host comes back on the same
// port with a new token, the window stops retrying and offers a field for the new address, and
// the address typed there brings the window back. A screenshot of each state.
//
//   e2e_walks connection <fake_host program> <screenshot folder>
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
#include "app/composer/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/walks.hpp"

namespace connection_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::FakeHostProcess;

json script() {
  const json follow_items = e2e::snapshot_items(
      "Model switch", "/work/veknative",
      e2e::chat_records({"Switch to the big model, please.", "Trying the big model now."}));
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
            {"session/selectModel", {{"error", {{"code", "model/unavailable"}, {"message", "the model big is not configured"}}}}}}},
          {"streams", {{"session/follow", {{"items", follow_items}}}}}};
}

int fail(const std::string& what) { return e2e::fail("connection", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks connection <fake_host> <screenshot folder>");
  const std::string program_path = argv[1];
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  // The first Host's script also serves the second, started later on the first one's port.
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("connection", program_path, script(), host, {.record_name = "first.json"});
      !failure.empty())
    return fail(failure);
  const auto& root = host.root;
  FakeHostProcess& first = host.fake;
  FakeHostProcess second;
  const auto& endpoint = host.endpoint;
  const int port = e2e::port_of(first.url);

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root);
  app::App& a = *created;
  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto deliver = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };

  const std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and list the session",
       [&] { return a.session_model.connection == model::Connection::Connected && !a.session_model.sessions.empty(); },
       [&](std::string&) { return deliver(app::msg::SessionOpen(std::string("s-main"))); }},
      {"connection_1_connected.png", "the session did not open",
       [&] {
         const auto& open = a.session_model.open_session;
         return open && open->session_id == "s-main" && open->events.size() >= 2;
       },
       [&](std::string&) { return deliver(app::msg::ModelSelect(app::ModelChoice{"acme", "big", std::nullopt})); }},
      {"connection_2_model_refused.png", "the refusal of the model did not show",
       [&] { return a.composer.prompt_notice.has_value(); },
       [&](std::string& error) {
         // The user's words on the notice, the Host's code on its details line.
         const std::string notice = a.composer.prompt_notice->render(a.ui_language);
         if (a.composer.prompt_notice_details.find("model/unavailable") == std::string::npos ||
             notice.find("model/unavailable") != std::string::npos)
           error = "the refusal notice does not keep the Host's code to its details line: " + notice +
                   " | " + a.composer.prompt_notice_details;
         first.stop();
         return toolkit::Task{};
       }},
      {"connection_3_reconnecting.png", "the window did not say it reconnects",
       [&] { return a.session_model.connection == model::Connection::Disconnected && !a.session_model.token_refused && !a.session_model.disconnect_reason.empty(); },
       [&](std::string&) {
         if (!e2e::start_fake_host(program_path, root / "script.json", "--record", root / "second.json", second, port,
                                   "a-new-token"))
           std::cerr << "connection e2e: the second fake Host did not start\n";
         return toolkit::Task{};
       }},
      {"connection_4_token_refused.png", "the window did not stop at the refused token",
       [&] { return a.session_model.token_refused; },
       [&](std::string&) {
         (void)deliver(app::msg::HostAddressEdit(second.url));
         return deliver(app::msg::HostAddressConnect());
       }},
      {"connection_5_new_address.png", "the window did not come back on the new address",
       [&] {
         const auto& open = a.session_model.open_session;
         return a.session_model.connection == model::Connection::Connected && open && open->session_id == "s-main" && open->events.size() >= 2;
       },
       [](std::string&) { return toolkit::Task{}; }},
  };

  e2e::StageWalk walk(stages, shots, std::chrono::seconds(40));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);
  // The new Host holds none of the old one's notices.
  if (a.composer.prompt_notice)
    return fail("the old Host's refusal outlived the switch: " + a.composer.prompt_notice->render(a.ui_language));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "connection e2e: refused model shown, drop and reconnect shown, refused token stopped the retries, "
               "the new address reconnected\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("connection", run);

}  // namespace connection_walk
