// What the end-to-end window programs share: the fake Host program started as a child with its
// script (reading the tokened URL it prints), and the probe and screenshot messages that the
// programs feed through the real window's update loop.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/window/view_root.hpp"
#include "base/atomic_file.hpp"
#include "base/preferences.hpp"
#include "e2e/support/walks.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace veknative::e2e {

// The fake Host child; ended (SIGTERM) and waited for when dropped.
struct FakeHostProcess {
  pid_t pid = -1;
  std::string url;
  // Ends the fake Host and waits for it; true when it exited cleanly (its record is then written).
  bool stop() {
    if (pid <= 0) return false;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~FakeHostProcess() { stop(); }
};

// Starts `program web --port 0 --script FILE <record_flag> RECORD` and reads the URL line it
// prints; false when it could not start or printed none. `record_flag` is "--record" (the whole
// record when it stops) or "--request-log" (one line per request as it arrives). `port` and
// `token` (when given) choose the port and the launch token instead of a free port and the default.
inline bool start_fake_host(const std::string& program, const std::filesystem::path& script_file,
                            const char* record_flag, const std::filesystem::path& record_file, FakeHostProcess& out,
                            int port = 0, const std::string& token = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string s = script_file.string(), r = record_file.string(), p = std::to_string(port);
    if (token.empty()) {
      ::execl(program.c_str(), program.c_str(), "web", "--port", p.c_str(), "--script", s.c_str(), record_flag, r.c_str(),
              static_cast<char*>(nullptr));
    } else {
      ::execl(program.c_str(), program.c_str(), "web", "--port", p.c_str(), "--token", token.c_str(), "--script", s.c_str(),
              record_flag, r.c_str(), static_cast<char*>(nullptr));
    }
    std::_Exit(127);
  }
  ::close(fds[1]);
  out.pid = pid;
  FILE* in = ::fdopen(fds[0], "r");
  char line[4096];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, in)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.rfind("http://", 0) == 0) {
      out.url = l;
      found = true;
    }
  }
  return found;
}

// "http://127.0.0.1:PORT/?token=…" -> PORT; 0 when there is none.
inline int port_of(const std::string& url) {
  const auto host = url.find("://");
  const auto colon = url.find(':', host == std::string::npos ? 0 : host + 3);
  if (colon == std::string::npos) return 0;
  return std::atoi(url.c_str() + colon + 1);
}

// The probe's own message: the checks run between the App's frames.
struct Probe {
  bool operator==(const Probe&) const = default;
};
// A picture of the real window, taken by the window shell.
struct Shot {
  std::string name;
  toolkit::Screenshot picture;
  bool operator==(const Shot&) const = default;
};

inline toolkit::Task take(std::string name) {
  return toolkit::Task::screenshot([name](toolkit::Screenshot s) { return toolkit::Msg(Shot{name, std::move(s)}); });
}

// Saves a window picture as `folder/name` (a PNG by the name's extension); an empty picture is skipped.
inline void save_shot(const Shot& shot, const std::filesystem::path& folder) {
  const auto& pic = shot.picture;
  if (pic.width <= 0 || pic.height <= 0) return;
  QImage image(pic.rgba.data(), pic.width, pic.height, pic.width * 4, QImage::Format_RGBA8888);
  image.save(QString::fromStdString((folder / shot.name).string()));
}

// Runs the program in the real window, the toolkit's own shell as the program opens it (frameless,
// titled "VEKNative"), with the probe message every `probe_every` beside the App's subscriptions.
// The toolkit's error text; empty when the window ran and closed.
inline std::string run_probed_window(toolkit::Program program, toolkit::Task boot, toolkit::Size size,
                                     std::chrono::milliseconds probe_every = std::chrono::milliseconds(100)) {
  auto app_subscription = program.subscription;
  program.subscription = [app_subscription, probe_every] {
    return toolkit::Subscription::batch({app_subscription(), toolkit::Subscription::every(probe_every, toolkit::Msg(Probe{}))});
  };
  toolkit::Settings settings;
  settings.title = "VEKNative";
  settings.size = size;
  settings.decorations = false;
  return toolkit::run(settings, std::move(program), std::move(boot));
}

// One step of a walk through the real window: wait until `ready`, take a picture when `picture`
// names one, then run `then`. Its task goes back to the window; an error text it writes ends the
// walk.
struct Stage {
  std::string picture;  // empty: no picture
  std::string waiting;  // what a time-out reports
  std::function<bool()> ready;
  std::function<toolkit::Task(std::string& error)> then;
};

// Drives the stages from the window's probe: the program's other messages go to its own update.
// The walk ends the window after its last stage, on an error, or when one stage waits longer than
// `limit`.
class StageWalk {
 public:
  StageWalk(std::vector<Stage> stages, std::filesystem::path shots, std::chrono::seconds limit)
      : stages_(std::move(stages)), shots_(std::move(shots)), limit_(limit) {}
  StageWalk(const StageWalk&) = delete;
  StageWalk& operator=(const StageWalk&) = delete;

  // Wraps `program.update`; the walk must outlive the window's run.
  void drive(toolkit::Program& program) {
    started_ = std::chrono::steady_clock::now();
    program.update = [this, inner = program.update](toolkit::Msg m) -> toolkit::Task {
      if (auto* shot = m.get<Shot>()) {
        save_shot(*shot, shots_);
        awaiting_picture_ = false;
        return finish_stage();
      }
      if (!m.get<Probe>()) return inner(std::move(m));
      // A probe that finds nothing to do leaves the view as it is: the App's own messages rebuild
      // it, so the probe can come often without a rebuild each time.
      if (stage_ >= stages_.size() || awaiting_picture_) return toolkit::Task::unchanged();
      if (std::chrono::steady_clock::now() - started_ > limit_) {
        failure_ = "timed out: " + stages_[stage_].waiting;
        return toolkit::Task::exit();
      }
      if (!stages_[stage_].ready()) return toolkit::Task::unchanged();
      if (stages_[stage_].picture.empty()) return finish_stage();
      awaiting_picture_ = true;
      return take(stages_[stage_].picture);
    };
  }

  // Once the window has closed: what went wrong, or empty when every stage ran.
  std::string outcome() const {
    if (failure_.empty() && stage_ < stages_.size()) return "the window closed early: " + stages_[stage_].waiting;
    return failure_;
  }

 private:
  toolkit::Task finish_stage() {
    toolkit::Task t = stages_[stage_].then(failure_);
    ++stage_;
    started_ = std::chrono::steady_clock::now();
    if (!failure_.empty() || stage_ == stages_.size()) return toolkit::Task::exit();
    return t;
  }

  std::vector<Stage> stages_;
  std::filesystem::path shots_;
  std::chrono::seconds limit_;
  std::size_t stage_ = 0;
  bool awaiting_picture_ = false;
  std::string failure_;
  std::chrono::steady_clock::time_point started_;
};

// Stops the fake Host and reads the record it wrote as it ended into `record`: empty, or what went
// wrong.
inline std::string stop_and_read_record(FakeHostProcess& fake, const std::filesystem::path& record_file,
                                        nlohmann::json& record) {
  if (!fake.stop()) return "the fake Host did not stop cleanly";
  std::ifstream in(record_file);
  record = nlohmann::json::parse(in, nullptr, false);
  if (record.is_discarded()) return "the fake Host left no record";
  return {};
}

// How often a walk looks whether its stage is ready: a stage waits at most this long past the
// moment it is.
inline constexpr std::chrono::milliseconds walk_probe_every{20};

// Runs `program` in the real window with the walk driving it: empty when every stage ran, else
// what went wrong (the window not running, or the walk's outcome).
inline std::string run_walk(toolkit::Program program, toolkit::Task boot, StageWalk& walk, toolkit::Size size) {
  walk.drive(program);
  const std::string error = run_probed_window(std::move(program), std::move(boot), size, walk_probe_every);
  if (!error.empty()) return "the window did not run: " + error;
  return walk.outcome();
}

// A file's whole text, or "" while it is not there (yet) or cannot be read.
inline std::string read_text_or_empty(const std::filesystem::path& path) { return base::read_file(path).value_or(std::string()); }

// A shell command's standard output, trailing blanks and line ends cut; empty when it failed.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (::pclose(p) != 0) out.clear();
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Prints "<name> e2e: <what>" on the error stream; the program's failing status.
inline int fail(std::string_view name, const std::string& what) {
  std::cerr << name << " e2e: " << what << "\n";
  return 1;
}

// Runs the probed window to its end, removes the scratch folder `root` and reports. `result` (0:
// passed) and `failure` are set by the program's probe while the window runs and read once it has
// closed; `success` is printed when it passed. The program's exit status.
inline int run_and_report(std::string_view name, toolkit::Program program, toolkit::Task boot, toolkit::Size size,
                          const std::filesystem::path& root, const int& result, const std::string& failure,
                          std::string_view success) {
  const std::string error = run_probed_window(std::move(program), std::move(boot), size);
  if (!error.empty()) return fail(name, "the window did not run: " + error);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (result != 0) return fail(name, failure);
  std::cout << name << " e2e: " << success << "\n";
  return 0;
}

// The records of a chat of plain texts, the user and the assistant in turn, the user first.
inline nlohmann::json chat_records(const std::vector<std::string>& texts) {
  nlohmann::json records = nlohmann::json::array();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const bool user = i % 2 == 0;
    nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", texts[i]}}});
    records.push_back({{"event",
                        {{"type", user ? "user/message" : "assistant/message"},
                         {"seq", i + 1},
                         {"time", 1.7e12 + static_cast<double>(i) * 1000},
                         {"data", {{"message", {{"role", user ? "user" : "assistant"}, {"content", content}}}}}}}});
  }
  return records;
}

// The same chat with the prompts as the Host records a user's: their source and content given
// (the plain records leave them out), as a conversation cast reads them.
inline nlohmann::json user_chat_records(const std::vector<std::string>& texts) {
  nlohmann::json records = chat_records(texts);
  for (std::size_t i = 0; i < records.size(); i += 2) {
    nlohmann::json& data = records[i]["event"]["data"];
    data["source"] = {{"kind", "user"}};
    data["content"] = data["message"]["content"];
  }
  return records;
}

// A session/follow stream that opens with one snapshot of `records` under the header `title`, `cwd`.
inline nlohmann::json snapshot_items(std::string_view title, std::string_view cwd, const nlohmann::json& records) {
  return nlohmann::json::array({{{"type", "snapshot"},
                                 {"header", {{"title", title}, {"cwd", cwd}}},
                                 {"cursor", records.size()},
                                 {"records", records},
                                 {"projections", nlohmann::json::object()}}});
}

// A fake Host's script of one session "s-main" with a short chat under `title`, which takes prompts.
inline nlohmann::json one_session_script(std::string_view title) {
  using nlohmann::json;
  return {{"rpc", {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-main"}, {"cwd", "/work/veknative"}}})}}}}},
                   {"session/prompt", {{"value", json::object()}}}}},
          {"streams",
           {{"session/follow", {{"items", snapshot_items(title, "/work/veknative", chat_records({"Hello.", "Hello to you."}))}}}}}};
}

// An App environment that touches nothing of the user's: configuration and the prompt queue under
// `root`, default preferences, an empty process environment.
inline app::AppEnvironment isolated_environment(const std::filesystem::path& root) {
  app::AppEnvironment env;
  env.config_root = root / "config";
  env.preferences = base::default_preferences();
  env.queue_database = root / "queued-prompts.db";
  env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  return env;
}

// What a walk's App starts with: its Host's endpoint and a window of `width` × `height`.
inline app::AppInputs walk_inputs(const vek::wire::HostEndpoint& endpoint, float width = 1280, float height = 820) {
  app::AppInputs inputs;
  inputs.host_endpoint = endpoint;
  inputs.window_width = width;
  inputs.window_height = height;
  return inputs;
}

// A walk's App on `inputs` with the isolated environment under `root` (changed by `adjust` when
// given), drawing the root view; with the task that starts it.
inline std::pair<std::unique_ptr<app::App>, toolkit::Task> create_walk_app(
    app::AppInputs inputs, const std::filesystem::path& root, const std::function<void(app::AppEnvironment&)>& adjust = {}) {
  app::AppEnvironment env = isolated_environment(root);
  if (adjust) adjust(env);
  auto created = app::App::create(std::move(inputs), std::move(env));
  created.first->root_view = app::view_root;
  return created;
}

// A walk's scratch folder: <tmp>/vek-<name>-e2e-<pid>. The walks' program removes it once the walk
// has ended, passed or failed (what went wrong is in the walk's own report).
inline std::filesystem::path walk_root(std::string_view name) {
  auto root = std::filesystem::temp_directory_path() / ("vek-" + std::string(name) + "-e2e-" + std::to_string(::getpid()));
  remove_when_the_walk_ends(root);
  return root;
}

// A walk's scratch folder (walk_root, holding script.json and the fake Host's record) and the fake
// Host started on `script`.
struct WalkHost {
  std::filesystem::path root;
  std::filesystem::path record_file;
  FakeHostProcess fake;
  std::optional<vek::wire::HostEndpoint> endpoint;
};

// How the walk's fake Host keeps its record (see start_fake_host), and the port and launch token
// it takes instead of a free port and the default.
struct WalkHostOptions {
  const char* record_flag = "--record";
  std::string record_name = "record.json";
  int port = 0;
  std::string token;
};

// Starts the walk's fake Host `program` in its scratch folder (made when missing, what it holds
// kept): empty, or what went wrong.
inline std::string start_walk_host(std::string_view name, const std::string& program, const nlohmann::json& script,
                                   WalkHost& out, const WalkHostOptions& options = {}) {
  out.root = walk_root(name);
  std::filesystem::create_directories(out.root);
  std::ofstream(out.root / "script.json") << script.dump();
  out.record_file = out.root / options.record_name;
  if (!start_fake_host(program, out.root / "script.json", options.record_flag, out.record_file, out.fake, options.port,
                       options.token))
    return "the fake Host did not start";
  auto endpoint = vek::wire::parse_host_url(out.fake.url);
  if (!endpoint) return "the fake Host printed no usable URL: " + out.fake.url;
  out.endpoint = *endpoint;
  return {};
}

}  // namespace veknative::e2e
