// The session terminal in a real window under the virtual X server, against the fake Host's own
// terminal: the pane opens a terminal for the session, shows its coloured greeting at the size of
// the window, sends a command line and an interrupt, shows their output and the Host's
// acknowledgements, and closes the terminal. Screenshots of each step go to the folder.
//
//   e2e_walks terminal <fake_host program (unused: the fake runs in this process)> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/terminal/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/window/view_root.hpp"
#include "fakes/fake_host.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/walks.hpp"

namespace terminal_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Probe;
using e2e::Shot;
using e2e::take;

json script() {
  json follow_items = json::array({{{"type", "snapshot"},
                                    {"header", {{"title", "Terminal"}, {"cwd", "/work/veknative"}}},
                                    {"cursor", 0},
                                    {"records", json::array()},
                                    {"projections", json::object()}}});
  json workspace_items = json::array({{{"type", "baseline"},
                                       {"value",
                                        {{"items", json::array({{{"workspaceId", "w1"},
                                                                 {"title", "veknative"},
                                                                 {"path", "/work/veknative"},
                                                                 {"sessionIds", json::array({"s-term"})}}})}}}}});
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-term"}, {"cwd", "/work/veknative"}}})}}}}}}},
          {"streams", {{"session/follow", {{"items", follow_items}}}, {"workspace/follow", {{"items", workspace_items}}}}},
          {"terminal",
           {{"title", "bash"},
            {"greeting", "\x1b]0;bash\a\x1b[1;32mfake shell\x1b[0m ready\r\n"},
            {"prompt", "\x1b[94m~/veknative\x1b[0m $ "},
            {"commands", {{"ls", "\x1b[1;34mbuild\x1b[0m  \x1b[1;34msrc\x1b[0m  README.md\r\n"}}}}}};
}

int fail(const std::string& what) { return e2e::fail("terminal", what); }

// The text of one terminal line (its spans joined).
std::string line_text(const model::TerminalLine& line) {
  std::string out;
  for (const auto& span : line) out += span.text;
  return out;
}

// The first span holding `text`, or none.
const model::TerminalSpan* span_with(const model::TerminalPane& t, const std::string& text) {
  for (const auto& line : t.lines)
    for (const auto& span : line)
      if (span.text.find(text) != std::string::npos) return &span;
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks terminal <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("terminal");
  std::filesystem::create_directories(root);

  fakes::FakeHost host;
  if (auto e = host.load_script(script())) return fail("the fake Host script: " + *e);
  auto endpoint = vek::wire::parse_host_url(host.url());
  if (!endpoint) return fail("the fake Host gave no usable URL: " + host.url());

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root);
  app::App& a = *created;

  int step = 0;
  int result = 1;
  std::string saved;  // the name of the last picture saved
  std::string last_failure = "timed out before the window connected";
  const auto started = std::chrono::steady_clock::now();

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto send = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };
  auto terminal = [&]() -> const model::TerminalPane* {
    const auto& open = a.session_model.open_session;
    return open && open->terminal ? &*open->terminal : nullptr;
  };
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* shot = m.get<Shot>()) {
      e2e::save_shot(*shot, shots);
      saved = shot->name;
      if (step == 99) return toolkit::Task::exit();
      return {};
    }
    if (!m.get<Probe>()) return app_update(std::move(m));
    const auto& model = a.session_model;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      std::cerr << "terminal e2e: " << last_failure << " (step " << step << "); status: " << model.status_line << "\n";
      if (const auto* t = terminal()) {
        std::cerr << "  terminal " << t->label << " · " << t->detail << ", " << t->bytes << " B, ack " << t->last_ack << "\n";
        for (const auto& line : t->lines) std::cerr << "  | " << line_text(line) << "\n";
      }
      for (const auto& f : host.mux_frames()) std::cerr << "  mux " << f.connection << ": " << f.frame.dump().substr(0, 160) << "\n";
      return toolkit::Task::exit();
    }
    switch (step) {
      case 0: {  // connected and listed: open the session
        if (model.connection != model::Connection::Connected || model.sessions.empty() || model.workspaces.empty()) return {};
        step = 1;
        last_failure = "the session did not open";
        return send(app::msg::SessionOpen("s-term"));
      }
      case 1: {  // open the terminal pane: the App asks the Host for a terminal
        if (!model.open_session || model.open_session->session_id != "s-term") return {};
        step = 2;
        last_failure = "the terminal did not show its greeting at the window's size";
        return send(app::msg::TerminalPaneToggle());
      }
      case 2: {  // the greeting in colour, the prompt, and the screen resized to the window
        const auto* t = terminal();
        if (!t || t->lines.size() < 2 || !a.terminal.terminal_size_sent) return {};
        if (t->screen.cols != a.terminal.terminal_size.first || t->screen.rows != a.terminal.terminal_size.second) return {};
        const auto* greeting = span_with(*t, "fake shell");
        const auto* prompt = span_with(*t, "~/veknative");
        if (!greeting || !prompt) return {};
        if (!greeting->has_colour || greeting->colour_index != 2 || !(greeting->attributes & model::kTerminalBold) ||
            prompt->colour_index != 12) {
          last_failure = "the greeting or the prompt lost its colour";
          return {};
        }
        step = 21;
        return take("terminal_open.png");
      }
      case 21: {  // pictured: type a command line and send it
        if (saved != "terminal_open.png") return {};
        step = 3;
        last_failure = "the typed command was not answered";
        return toolkit::Task::batch({send(app::msg::TerminalInputEdited("ls")), send(app::msg::TerminalInputSend())});
      }
      case 3: {  // the command's output, acknowledged, and a new prompt
        const auto* t = terminal();
        const auto* listing = t ? span_with(*t, "README.md") : nullptr;
        const auto* folder = t ? span_with(*t, "src") : nullptr;
        if (!listing || !folder || t->last_ack < 2 || !a.terminal.terminal_input.empty()) return {};
        if (!folder->has_colour || folder->colour_index != 4) {
          last_failure = "the listing lost its colours";
          return {};
        }
        step = 4;
        last_failure = "the interrupt was not answered";
        return send(app::msg::TerminalInterrupt());
      }
      case 4: {
        const auto* t = terminal();
        if (!t || !span_with(*t, "^C") || t->last_ack < 3) return {};
        step = 41;
        return take("terminal_output.png");
      }
      case 41: {  // pictured: close the terminal
        if (saved != "terminal_output.png") return {};
        step = 5;
        last_failure = "the terminal did not close";
        return send(app::msg::TerminalPaneClose());
      }
      case 5: {  // closed: the Host was told, the pane's record stays, marked closed
        const auto* t = terminal();
        if (!t || t->detail != "closed" || host.requests_to("/api/terminal/close").empty()) return {};
        if (a.terminal.terminal_pane) {
          last_failure = "the pane stayed open after closing";
          return {};
        }
        result = 0;
        step = 99;
        return take("terminal_closed.png");
      }
      default:
        return {};
    }
  };
  return e2e::run_and_report("terminal", program, std::move(boot), {1280, 820}, root, result, last_failure,
                             "opened the terminal, ran a command, interrupted it and closed it");
}

const veknative::e2e::WalkEntry registered("terminal", run);

}  // namespace terminal_walk
