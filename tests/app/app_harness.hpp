// Headless harness for the App: a fake Host link that records commands and injects events, a
// manual task runner, an injected clock and a temporary configuration root.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/kit/input.hpp"
#include "app/core/messages.hpp"
#include "app/core/notice.hpp"
#include "temp_folder.hpp"

namespace veknative::app {
// A notice in a failed expectation reads as its English line.
inline void PrintTo(const NoticeText& text, std::ostream* os) { *os << '"' << text.render(ui::kEnglish) << '"'; }
}  // namespace veknative::app

namespace veknative::app::testing {

// A file's whole content; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The commands of one kind among those sent, in order.
template <class C>
std::vector<C> commands_of(const std::vector<protocol::HostCommand>& all) {
  std::vector<C> out;
  for (const auto& c : all)
    if (const auto* x = std::get_if<C>(&c)) out.push_back(*x);
  return out;
}

// A clipboard that keeps what was written, or fails with `fail` when that is set.
class FakeClipboard : public TextClipboard {
 public:
  std::optional<std::string> fail;
  std::vector<std::string> written;
  std::optional<std::string> write_text(const std::string& text) override {
    if (fail) return fail;
    written.push_back(text);
    return std::nullopt;
  }
};

// A catalogue source that counts the downloads asked of it; each answers with a tick.
class CountingCatalog : public ModelCatalogSource {
 public:
  int asked = 0;
  toolkit::Task download_task() override {
    ++asked;
    return toolkit::Task::done(msg::Tick());
  }
};

// A clock that moves only when the test says so.
class ManualClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return steady_; }
  std::uint64_t unix_seconds() const override { return unix_; }
  void advance(std::chrono::nanoseconds d) {
    steady_ += d;
    unix_ += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }

 private:
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1000)};
  std::uint64_t unix_ = 1'800'000'000;
};

// Collaboration rooms by session id; records audit events and forwarded questions.
class FakeCollab : public CollabRooms {
 public:
  std::map<std::string, bool> rooms;  // session id -> whether the room takes question requests
  std::vector<std::pair<std::string, std::string>> audits;
  std::vector<std::string> forwarded;  // event ids
  bool has_room(std::string_view s) const override { return rooms.count(std::string(s)) > 0; }
  std::optional<std::string> record_audit_event(std::string_view s, std::string_view kind) override {
    audits.emplace_back(std::string(s), std::string(kind));
    return std::nullopt;
  }
  bool forward_to_room(std::string_view s, std::string_view event_id, std::string_view,
                       const nlohmann::json&) override {
    auto it = rooms.find(std::string(s));
    if (it == rooms.end() || !it->second) return false;
    forwarded.emplace_back(event_id);
    return true;
  }
  std::vector<std::string> resumed;           // the Hosts the stored rooms came back on
  std::optional<std::string> resume_unsaved;  // why their state could not be stored
  std::optional<std::string> resume_stored_rooms(const vek::wire::HostEndpoint& endpoint) override {
    resumed.push_back(endpoint.base);
    return resume_unsaved;
  }
};

class FakeGit : public GitInfo {
 public:
  std::map<std::string, std::string> branches;
  mutable std::vector<std::string> asked;
  std::optional<std::string> current_branch(const std::string& folder) const override {
    asked.push_back(folder);
    auto it = branches.find(folder);
    if (it == branches.end()) return std::nullopt;
    return it->second;
  }
  // What `git for-each-ref` prints per folder; a folder in `listing_errors` fails with that text.
  std::map<std::string, std::string> listings;
  std::map<std::string, std::string> listing_errors;
  Result<std::string> local_branch_names(const std::string& folder) const override {
    if (auto e = listing_errors.find(folder); e != listing_errors.end()) return err(e->second);
    auto it = listings.find(folder);
    return it == listings.end() ? std::string() : it->second;
  }
};

class RecordingSink : public FrameLogSink {
 public:
  std::vector<std::string> lines;
  void write_line(const std::string& line) override { lines.push_back(line); }
};

// Runs the units of a task at once, on the calling thread, and collects their messages in order.
class TaskRunner {
 public:
  // What a native file dialog answers (empty: cancelled); the dialogs asked are counted, and
  // their titles kept in order.
  std::vector<std::string> dialog_answer;
  std::vector<std::string> dialog_titles;
  std::vector<toolkit::FileDialogOptions> dialog_options;  // every dialog's options, in order
  // Set: no dialog could come up, for this reason (it answers through its failure road).
  std::optional<std::string> dialog_failure;
  int dialogs = 0;
  int operations = 0;  // widget operations such as a scroll snap
  std::vector<std::chrono::milliseconds> delays;  // delayed messages are delivered at once
  int other_actions = 0;
  // What the toolkit answers when asked for the window's handle or its screenshot (unset: the
  // request goes unanswered and counts as another action).
  std::optional<toolkit::NativeHandle> handle_answer;
  std::optional<toolkit::Screenshot> screenshot_answer;
  std::vector<Message> run(const toolkit::Task& task);
};

// A temporary folder removed with the harness.
class TempRoot {
 public:
  const std::filesystem::path& path() const { return path_; }

 private:
  vektest::TempFolder path_{"vek-app-test-"};
};

AppInputs default_inputs();

struct HarnessOptions {
  AppInputs inputs = default_inputs();
  base::Preferences preferences = base::default_preferences();
  bool preferences_from_file = false;  // true: the App reads preferences.json in its root itself
  std::map<std::string, std::string> env;  // the environment the App sees (nothing else)
  bool host_link = true;                   // false: the App runs without a Host client
  std::function<void(const std::filesystem::path& root)> prepare_root;  // files before start-up
  std::filesystem::path queue_folder;  // the queue database's folder under the root (empty: the root)
  std::function<void(class Harness&)> prepare_services;                 // fakes before start-up
};

// The options of an App that speaks English.
inline HarnessOptions english() {
  HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};
  return o;
}

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();

  App& app() { return *app_; }
  const std::filesystem::path& root() const { return root_.path(); }

  void inject(protocol::HostEvent event);
  // The commands sent since the last call, in order.
  std::vector<protocol::HostCommand> take_commands();
  std::vector<std::string> take_command_names();
  // Drops the fake client's end of the command queue (the Host client has stopped).
  void stop_host_client();
  // Drops the fake client's end of the event queue: the channel closes after what was sent.
  void stop_host_events() { events_.reset(); }

  // Dispatches one message and returns its task, unrun. Before a tick, what the services queued
  // (Host events, the guest room, the global shortcuts) is taken, as their wake-ups do in the
  // window; the task then carries the reports' work before the tick's.
  toolkit::Task dispatch(Message message);
  // Dispatches one message, runs its task and feeds every resulting message back until none is left.
  void deliver(Message message);
  // `n` ticks, each delivered as above.
  void tick(int n = 1);
  // Runs a task and delivers each message it yields as above.
  void run(const toolkit::Task& task);

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeCollab> collab = std::make_shared<FakeCollab>();
  // Set by `prepare_services`: the App's collaboration port in place of `collab` (a real service).
  std::shared_ptr<CollabRooms> collab_port;
  std::shared_ptr<FakeGit> git = std::make_shared<FakeGit>();
  std::shared_ptr<RecordingSink> frame_sink = std::make_shared<RecordingSink>();
  std::shared_ptr<Updater> updater = std::make_shared<Updater>();
  std::shared_ptr<RelayAccess> relay = std::make_shared<RelayAccess>();
  std::shared_ptr<CastCentre> cast = std::make_shared<CastCentre>();
  std::shared_ptr<PhonePreview> preview = std::make_shared<PhonePreview>();
  std::shared_ptr<WindowServices> window = std::make_shared<WindowServices>();
  TaskRunner runner;
  toolkit::Task start_task;
  std::vector<Message> delivered;  // every message handed to the App by deliver/tick
  std::vector<std::string> connected_bases;  // the Host of every link the App opened, in order

 private:
  TempRoot root_;
  std::optional<protocol::Receiver<protocol::HostCommand>> commands_;
  protocol::Sender<protocol::HostEvent> events_;
  std::unique_ptr<App> app_;
};

// Runs one of the App's operations that put their Host commands and status lines into a sink, then
// carries the sink out, as the step that calls the operation does; the work it started runs then,
// its messages delivered, as a message's task would (none waits for a later tick). Returns what
// `op` returns.
template <class Op>
auto carried(Harness& h, Op&& op) {
  EffectSink effects;
  auto carry = [&] {
    App& app = h.app();
    h.run(toolkit::Task::batch({app.take_started_work(), app.carry_out(effects.take(), toolkit::Task::none())}));
  };
  if constexpr (std::is_void_v<decltype(op(effects))>) {
    op(effects);
    carry();
  } else {
    auto result = op(effects);
    carry();
    return result;
  }
}

// A window after its first tick, which ends at the start-up tickets load; scenarios start after it.
struct Started {
  explicit Started(HarnessOptions o = {}) : h(std::move(o)) { h.tick(); }
  Harness h;
};

// Host events used by many tests.
protocol::HostEvent connected();
protocol::HostEvent session_list(std::vector<std::string> ids);
protocol::HostEvent workspace_baseline(std::vector<std::string> workspace_ids);

// A window connected to its Host, with the workspace "veknative" and the sessions `ids` listed.
void connect_with_sessions(Harness& h, std::vector<std::string> ids);

// Starts the window and connects it to its Host with its automatic session choice already made, so
// that the test picks sessions itself: the workspaces `workspace_ids` are listed (none: no
// workspace list comes) and the events `more` arrive with the connection; then one tick.
void connect_chosen(Harness& h, std::vector<std::string> workspace_ids = {}, std::vector<protocol::HostEvent> more = {});

// A connected window (above) that speaks English; the commands sent so far are taken.
struct ConnectedWindow {
  explicit ConnectedWindow(std::vector<std::string> workspace_ids = {"w1"}, HarnessOptions options = english())
      : h(std::move(options)) {
    connect_chosen(h, std::move(workspace_ids));
    h.take_commands();
  }
  App& app() { return h.app(); }
  const std::string& status() { return h.app().session_model.status_line; }
  // One event straight through the handler, as the drain hands it over.
  void event(protocol::HostEvent e) { h.app().on_host_event(std::move(e)); }
  Harness h;
};

// The periods of the App's subscription timers that carry `kind`.
// A timer of the window: its period, or the time left to a deadline on the App's clock, and its
// message (none: the recipe is no timer).
std::optional<std::pair<std::chrono::milliseconds, const toolkit::Msg*>> timer_of(const App& app,
                                                                                   const toolkit::Subscription::Recipe& recipe);
std::vector<std::chrono::milliseconds> timers_of(const App& app, MessageKind kind);

// A window connected to its Host with the workspace "w1" listed and session "s1" opened from the
// sidebar; with `cwd`, the session's transcript is open in that folder. The commands sent so far
// are taken.
void open_first_session(Harness& h, std::optional<std::string> cwd = std::string("/work/w1"));

// A kept notice as a view words it in `language` (English by default).
inline std::optional<std::string> worded_in(const std::optional<NoticeText>& notice,
                                            ui::UiLanguage language = ui::kEnglish) {
  return notice ? std::optional(notice->render(language)) : std::nullopt;
}

}  // namespace veknative::app::testing
