// The transcript in the real main window under the virtual X server, against the fake Host
// program and its script: once the session is followed, a turn streams a markdown reply, runs tool
// calls of every body kind and asks for an approval of the last one; the approval is answered by
// a click on the card's "Allow once", which makes the Host ask two questions; those are answered
// by clicks on their options and "Submit answer". The fake Host records every request, and the
// bodies of the two answers must be exactly the expected bytes.
//
//   e2e_walks transcript <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/window/view_root.hpp"
#include "app/transcript/views.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/walks.hpp"

namespace transcript_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Probe;
using e2e::Shot;
using e2e::take;

const char* kSession = "s-e2e";
const char* kClient = "client-e2e";
const std::vector<std::string> kChunks = {
    "## Plan\n\n", "I will **build** the project ", "and run the tests:\n\n", "```bash\ncmake --build build\n", "ctest\n```\n\n",
    "- first the build\n", "- then the tests\n"};

std::string streamed_text() {
  std::string s;
  for (const auto& c : kChunks) s += c;
  return s;
}

json record(double seq, std::string kind, json data) {
  return {{"type", "event"},
          {"event", {{"type", std::move(kind)}, {"seq", seq}, {"time", 1.7e12 + seq * 1000}, {"data", std::move(data)}}}};
}
json tool_call(double seq, const std::string& id, const std::string& name, const json& input) {
  return record(seq, "tool/call", {{"callId", id}, {"name", name}, {"arguments", input.dump()}});
}
json tool_result(double seq, const std::string& id, const std::string& text, bool error = false) {
  json message = {{"toolCallId", id}, {"content", json::array({{{"type", "text"}, {"text", text}}})}};
  if (error) message["isError"] = true;
  return record(seq, "tool/result", {{"message", message}});
}
json send(const char* stream, std::vector<json> items, int delay_ms) {
  return {{"stream", stream}, {"items", items}, {"delayMs", delay_ms}};
}
json stream_frame(json frame) { return {{"type", "assistant-stream"}, {"frame", std::move(frame)}}; }

// The turn: the reply streams, then the finished reply and one call of every body kind.
std::vector<json> turn_records() {
  std::vector<json> r;
  json reply = {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", streamed_text()}}})}};
  r.push_back(record(2, "turn/start", {{"turn", 1}}));
  r.push_back(record(3, "assistant/message", {{"message", reply}}));
  double seq = 4;
  auto call = [&](const std::string& id, const std::string& name, const json& input, const std::string& out, bool error = false) {
    r.push_back(tool_call(seq++, id, name, input));
    r.push_back(tool_result(seq++, id, out, error));
  };
  call("call_build", "bash", {{"command", "cmake --build build"}, {"description", "Build"}}, "[1/2] Compiling\n[2/2] Linking\n");
  call("call_read", "read", {{"path", "/work/e2e/CMakeLists.txt"}},
       "<path>/work/e2e/CMakeLists.txt</path><content>project(e2e)\nadd_executable(app main.cpp)</content>");
  call("call_write", "write", {{"path", "/work/e2e/NOTES.md"}, {"content", "# Notes\n"}},
       "<path>/work/e2e/NOTES.md</path><content>Created file</content>");
  call("call_edit", "edit", {{"path", "/work/e2e/main.cpp"}, {"old_string", "return 1;"}, {"new_string", "return 0;"}},
       "<path>/work/e2e/main.cpp</path><content>Updated file</content>");
  call("call_image", "read_image", {{"path", "/work/e2e/shot.png"}},
       "<path>/work/e2e/shot.png</path><content>image/png, 640x480 px, 20480 bytes</content>");
  call("call_present", "present",
       {{"files", json::array({{{"path", "/work/e2e/report.html"}, {"description", "Build report"}}})}}, "presented 1 file");
  call("call_todo", "todo_write",
       {{"todos", json::array({{{"content", "Build"}, {"status", "completed"}},
                               {{"content", "Run the tests"}, {"status", "in_progress"}},
                               {{"content", "Write the notes"}, {"status", "pending"}}})}},
       "3 todos");
  call("call_plan", "exit_plan_mode", {{"plan", "# Release plan\n\n1. Build\n2. Test\n"}}, "plan accepted");
  call("call_job", "job_wait", {{"job_id", "job-7"}, {"timeout_ms", 30000}}, "job-7 completed: 12 tests passed");
  call("call_jobs", "job_list", json::object(), "job-7 completed — ctest — 4s\njob-8 running — watch — 1m");
  call("call_search", "web_lookup", {{"query", "cmake presets"}, {"limit", 3}}, "3 results");
  r.push_back(tool_call(seq++, "call_clean", "bash", {{"command", "rm -rf build"}}));
  return r;
}

json script() {
  json workspace = {{"type", "baseline"},
                    {"value",
                     {{"items", json::array({{{"workspaceId", "w1"},
                                              {"title", "e2e"},
                                              {"path", "/work/e2e"},
                                              {"sessionIds", json::array({kSession})}}})}}}};
  json prompt = record(1, "user/message",
                       {{"source", {{"kind", "user"}}},
                        {"content", json::array({{{"type", "text"}, {"text", "Build the project and run the tests."}}})}});
  json snapshot = {{"type", "snapshot"},
                   {"header", {{"title", "E2E"}, {"cwd", "/work/e2e"}}},
                   {"cursor", 1},
                   {"records", json::array({prompt})},
                   {"projections", json::object()}};

  // Once the session is followed: the reply streams chunk by chunk, stays on screen long enough
  // for a picture, ends, and the turn's records arrive, then the approval request.
  json turn = json::array();
  turn.push_back(send("session/follow", {stream_frame({{"type", "start"}, {"attemptId", "at-1"}, {"turn", 1}, {"step", 1}})}, 500));
  for (const auto& c : kChunks)
    turn.push_back(send("session/follow", {stream_frame({{"type", "chunk"}, {"chunk", {{"type", "text-delta"}, {"text", c}}}})}, 150));
  std::vector<json> end = {stream_frame({{"type", "end"}, {"outcome", {{"kind", "completed"}}}})};
  for (auto& r : turn_records()) end.push_back(std::move(r));
  turn.push_back(send("session/follow", end, 2500));
  turn.push_back(send("$events",
                      {{{"type", "waterfall"},
                        {"event", "approval/request"},
                        {"eventId", "ap-1"},
                        {"agentId", kSession},
                        {"request", {{"toolName", "bash"}, {"reason", "Deletes the build folder"}, {"callId", "call_clean"}}}}},
                      300));

  // The approval answered: the call finishes and the Host asks two questions.
  json after_approval = json::array(
      {send("session/follow", {tool_result(40, "call_clean", "removed build/")}, 100),
       send("$events",
            {{{"type", "waterfall"},
              {"event", "user-questions/request"},
              {"eventId", "qu-1"},
              {"agentId", kSession},
              {"request",
               {{"questions",
                 json::array({{{"id", "q1"}, {"question", "Which build type?"}, {"header", "Build"},
                               {"options", json::array({{{"label", "Release"}}, {{"label", "Debug"}}})}},
                              {{"id", "q2"}, {"question", "Anything else?"}, {"multiSelect", true},
                               {"options", json::array({{{"label", "Run tests"}}, {{"label", "Update docs"}}})}}})}}}}},
            200)});
  json closing = {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", "Done: a **Release** build, tests next."}}})}};
  json after_answers = json::array({send(
      "session/follow", {record(41, "assistant/message", {{"message", closing}}), record(42, "turn/end", {{"turn", 1}})}, 100)});

  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", kSession}, {"cwd", "/work/e2e"}}})}}}}}}},
          {"streams",
           {{"workspace/follow", {{"items", json::array({workspace})}}},
            {"session/follow", {{"items", json::array({snapshot})}}},
            {"$events", {{"items", json::array({{{"type", "ready"}, {"clientId", kClient}}})}}}}},
          {"reactions",
           json::array({{{"on", {{"open", "session/follow"}}}, {"send", turn}},
                        {{"on", {{"rpc", "$events/result"}, {"args", {{"eventId", "ap-1"}}}}}, {"send", after_approval}},
                        {{"on", {{"rpc", "$events/result"}, {"args", {{"eventId", "qu-1"}}}}}, {"send", after_answers}}})}};
}

// The bodies of the "$events/result" calls the fake Host received, in order, as sent.
std::vector<std::string> answer_bodies(const std::filesystem::path& record_file) {
  std::vector<std::string> out;
  std::ifstream in(record_file);
  std::string line;
  while (std::getline(in, line)) {
    json r = json::parse(line, nullptr, false);
    if (r.is_object() && r.value("target", "") == "/api/$events/result") out.push_back(r.value("body", ""));
  }
  return out;
}

// The exact request body of an answer: the envelope with the rpc id the client chose.
std::string expected_body(const std::string& sent, const json& outcome, const std::string& event_id) {
  json got = json::parse(sent, nullptr, false);
  const std::string rpc_id = got.is_object() ? got.value("rpcId", "") : "";
  return "{\"method\":\"$events/result\",\"payload\":{\"args\":{\"clientId\":\"" + std::string(kClient) + "\",\"eventId\":\"" +
         event_id + "\",\"outcome\":" + outcome.dump() + "}},\"rpcId\":\"" + rpc_id + "\",\"type\":\"client-request\"}";
}

// A left click at a point of the window, as the window system delivers it.
void click(toolkit::Point at) {
  auto windows = QGuiApplication::topLevelWindows();
  if (windows.isEmpty()) return;
  QWindow* w = windows.front();
  const QPointF local(at.x, at.y);
  const QPointF global = w->mapToGlobal(local);
  QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(w, &move);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(w, &release);
}

// The centre of an answer button where the window laid it out, or none while it is not on screen.
std::optional<toolkit::Point> mark(const app::App& a, const std::string& name) {
  const auto r = app::mark_bounds(a.layout(), name);
  if (!r || r->width <= 0) return std::nullopt;
  const toolkit::Point c = r->centre();
  const toolkit::Rect window{0, 0, a.window_size.width, a.window_size.height};
  if (!window.contains(c)) return std::nullopt;
  return c;
}

// The tool calls of the open transcript.
std::size_t tool_calls(const model::SessionTranscript& t) {
  std::size_t n = 0;
  for (const auto& e : t.items) n += e.tool() != nullptr;
  return n;
}

int fail(const std::string& what) { return e2e::fail("transcript", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks transcript <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure =
          e2e::start_walk_host("transcript", argv[1], script(), host, {.record_flag = "--request-log", .record_name = "requests.jsonl"});
      !failure.empty())
    return fail(failure);
  const auto& root = host.root;
  const auto& record_file = host.record_file;
  const auto& endpoint = host.endpoint;

  QGuiApplication qapp(argc, argv);
  app::AppInputs inputs = e2e::walk_inputs(*endpoint, 1280, 860);
  inputs.light = true;
  auto [created, boot] = e2e::create_walk_app(inputs, root);
  app::App& a = *created;

  int step = 0;
  std::string failure = "timed out before the window connected";
  bool passed = false, done = false;
  const auto started = std::chrono::steady_clock::now();
  auto save = [&](const Shot& shot) { e2e::save_shot(shot, shots); };
  const std::string streamed = streamed_text();

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* shot = m.get<Shot>()) {
      save(*shot);
      return done ? toolkit::Task::exit() : toolkit::Task{};
    }
    if (!m.get<Probe>()) return app_update(std::move(m));
    if (done) return {};
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      std::cerr << "transcript e2e: " << failure << " (step " << step << ")\n";
      return toolkit::Task::exit();
    }
    const auto& model = a.session_model;
    const auto* open = model.open_session ? &*model.open_session : nullptr;
    switch (step) {
      case 0:
        // The only listed session is selected and followed at start-up.
        if (model.connection != model::Connection::Connected || model.selected_session_id != kSession) return {};
        step = 1;
        failure = "the session did not open";
        return {};
      case 1:
        if (!open || open->session_id != kSession || open->items.empty()) return {};
        step = 2;
        failure = "the reply did not stream";
        return {};
      case 2:
        // The whole reply has streamed and is still live: a picture of the streaming item.
        if (!open->active_attempt || !open->active_attempt->streaming || open->active_attempt->text != streamed) return {};
        step = 3;
        failure = "the approval card did not appear";
        return take("transcript_streaming.png");
      case 3:
        if (model.approvals.empty() || !mark(a, "allow:ap-1") || tool_calls(*open) < 12) return {};
        step = 4;
        return take("transcript_approval.png");
      case 4: {
        auto at = mark(a, "allow:ap-1");
        if (!at) return {};
        click(*at);
        step = 5;
        failure = "the approval answer did not reach the Host";
        return {};
      }
      case 5: {
        auto got = answer_bodies(record_file);
        if (got.empty()) return {};
        const std::string want = expected_body(got[0], {{"kind", "result"}, {"value", "allowed-once"}}, "ap-1");
        if (got[0] != want) {
          failure = "the approval answer was wrong: " + got[0] + "\n  expected: " + want;
          done = true;
          return toolkit::Task::exit();
        }
        // The card goes once the Host has taken the answer.
        failure = "the approval card stayed after the Host took the answer";
        if (!model.approvals.empty()) return {};
        step = 6;
        failure = "the question card did not appear";
        return {};
      }
      case 6: {
        auto at = mark(a, "option:qu-1:Release");
        if (!at) return {};
        click(*at);  // a single choice: the card moves on to the second question
        step = 7;
        return {};
      }
      case 7: {
        auto at = mark(a, "option:qu-1:Run tests");
        if (!at) return {};
        click(*at);
        step = 8;
        failure = "the submit button did not appear";
        return {};
      }
      case 8:
        if (!mark(a, "submit:qu-1")) return {};
        step = 9;
        return take("transcript_question.png");
      case 9: {
        auto at = mark(a, "submit:qu-1");
        if (!at) return {};
        click(*at);
        step = 10;
        failure = "the answers did not reach the Host";
        return {};
      }
      case 10: {
        auto got = answer_bodies(record_file);
        if (got.size() < 2) return {};
        const json outcome = {{"kind", "result"},
                              {"value", {{"answers", json::array({{{"id", "q1"}, {"selected", json::array({"Release"})}},
                                                                  {{"id", "q2"}, {"selected", json::array({"Run tests"})}}})}}}};
        const std::string want = expected_body(got[1], outcome, "qu-1");
        if (got.size() != 2 || got[1] != want) {
          failure = "the question answers were wrong: " + got.back() + "\n  expected: " + want;
          done = true;
          return toolkit::Task::exit();
        }
        failure = "the question card stayed after the Host took the answers";
        if (!model.questions.empty()) return {};
        step = 11;
        failure = "the closing reply did not arrive";
        return {};
      }
      case 11:
        if (open->items.empty() || !std::holds_alternative<vek::wire::TranscriptEntry::Assistant>(open->items.back().value))
          return {};
        passed = done = true;
        return take("transcript_answered.png");
      default:
        return {};
    }
  };
  const std::string error = e2e::run_probed_window(program, std::move(boot), {1280, 860}, std::chrono::milliseconds(120));
  if (!error.empty()) return fail("the window did not run: " + error);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!passed) return fail(failure);
  std::cout << "transcript e2e: streamed a reply, ran 12 tool calls, answered an approval and two questions\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("transcript", run);

}  // namespace transcript_walk
