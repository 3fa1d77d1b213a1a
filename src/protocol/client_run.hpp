// The connection run of the Host client: one run per connection, serving commands and frames.
// Internal to the protocol library; the handlers of each command family live in their own files.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>

#include "base/thread_set.hpp"
#include "protocol/call_lanes.hpp"
#include "protocol/client.hpp"
#include "protocol/http.hpp"
#include "protocol/mux.hpp"
#include "vek/wire/json_access.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/trace.hpp"

namespace veknative::protocol::detail {

using nlohmann::json;

// Wakes the loop when a command or a socket message arrives.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t generation = 0;
  void notify() {
    {
      std::lock_guard lock(mutex);
      ++generation;
    }
    cv.notify_all();
  }
  std::uint64_t current() {
    std::lock_guard lock(mutex);
    return generation;
  }
  void wait(std::uint64_t seen) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return generation != seen; });
  }
  void wait_until(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    if (until == std::chrono::steady_clock::time_point::max()) return wait(seen);
    std::unique_lock lock(mutex);
    cv.wait_until(lock, until, [&] { return generation != seen; });
  }
};

// Where a command is served: on the loop at once (it only sends frames), on the loop behind the
// jobs of its lane, on the loop once every call given before it is done, or on a worker of the
// connection's calls in its lane (empty: one of its own), after the calls of `after` given before;
// `long_wait`: its call does work of the Host's own before it answers (long_call).
struct CallLane {
  enum class Where { Loop, LoopInLane, LoopAfterCalls, Worker };
  Where where = Where::Worker;
  std::string name;
  std::string after;
  bool long_wait = false;
};
// `interaction_sessions`: the session of each request for the user's answer the Host sent.
CallLane lane_of(const HostCommand& command, const std::map<std::string, std::string>& interaction_sessions);

// The answer to a command that cannot be sent: the connection to the Host was lost before it went.
void answer_unsent(const Sender<HostEvent>& events, const HostCommand& command);

// The workers of a connection's calls: as many lanes are served at once at most.
inline constexpr std::size_t kCallWorkers = 6;

// The calls that do work of the Host's own before they answer (a completion, an installation, a
// fork, a new worktree): they have the longer deadline, and their wait says nothing of the Host.
// Their commands' lanes say so too (lane_of), so that they leave workers for the others.
inline bool long_call(std::string_view method) {
  return method == "llm/complete" || method == "pluginManager/installBundle" || method == "session/fork" ||
         method == "collab/worktree" || method == "workspace/create" || method == "commands/execute";
}

struct RunOutcome {
  enum class Kind { Stop, Ended, Failed, TokenRefused };
  Kind kind = Kind::Stop;
  std::string reason;
  bool held = false;  // the Host said it was ready before the run ended
  ev::PeerFault fault = ev::PeerFault::None;
  static RunOutcome stop() { return {}; }
  static RunOutcome ended(std::string r) { return {Kind::Ended, std::move(r)}; }
  static RunOutcome failed(const Error& e) { return {Kind::Failed, e.full_text()}; }
  // The peer on the Host's port went past the client's limits: `what` it did.
  static RunOutcome misbehaved(std::string_view what) {
    return {Kind::Ended, fmt::format("the Host misbehaved: {}", what), false, ev::PeerFault::Misbehaved};
  }
};

// A double as the Host expects it: a floating-point JSON number, null when not finite.
inline json num(double d) { return std::isfinite(d) ? json(d) : json(nullptr); }

using vek::wire::json_member;

class Run {
 public:
  Run(const HostEndpoint& endpoint, Receiver<HostCommand>& commands, const Sender<HostEvent>& events,
      std::optional<std::string>& followed, bool no_interactions, MuxRuntime& runtime, const HostClientOptions& options,
      base::ThreadSet& tasks)
      : endpoint_(endpoint),
        options_(options),
        commands_(commands),
        events_(events),
        followed_(followed),
        no_interactions_(no_interactions),
        runtime_(runtime),
        tasks_(tasks),
        signal_(std::make_shared<Signal>()) {}

  ~Run() {
    end_calls();
    commands_.set_waker(nullptr);
    if (socket_) socket_->shutdown();
  }

  RunOutcome run() {
    auto signal = signal_;
    commands_.set_waker([signal] { signal->notify(); });

    // 1. Trace context and the run's HTTP client.
    auto trace = vek::wire::new_trace_context("veknative");
    auto client = build_host_http_client(trace, options_.limits.largest_message);
    if (!client) return RunOutcome::failed(client.error());
    http_.emplace(std::move(*client));
    // A call ends with its connection: a Host that went away answers nothing more on it.
    http_->set_abort_check([this] { return commands_.is_closed() || ending_.load(); });
    http_->set_deadline(options_.limits.answer);
    long_http_.emplace(*http_);
    long_http_->set_deadline(options_.limits.long_answer);
    transfer_http_.emplace(http_->without_deadline());

    // 2. Launch token for the session cookie, given only to the Host the owner started when it
    //    did: another program may have taken the port since (ports are not kept per user).
    if (options_.check_launched_host)
      if (auto other = options_.check_launched_host())
        return {RunOutcome::Kind::Ended, std::move(*other), false, ev::PeerFault::NotLaunchedHost};
    auto cookie = exchange_browser_session(*http_, endpoint_, no_interactions_);
    if (!cookie) {
      if (commands_.is_closed()) return RunOutcome::stop();
      if (token_refused(cookie.error())) return {RunOutcome::Kind::TokenRefused, cookie.error().full_text()};
      return RunOutcome::failed(cookie.error());
    }
    cookie_ = std::move(*cookie);

    // 3-5. The remote-mux socket.
    const std::string url = vek::wire::remote_mux_url(endpoint_.base);
    auto sock = MuxSocket::connect(
        runtime_, url, cookie_, vek::wire::traceparent_value(trace.trace_id, trace.span_id),
        [signal] { signal->notify(); }, [this] { return commands_.is_closed(); }, options_.limits);
    if (!sock) {
      if (commands_.is_closed()) return RunOutcome::stop();
      return RunOutcome::failed(sock.error());
    }
    socket_ = std::move(*sock);

    // 6-9. Writer, standing streams, registry, re-follow.
    auto s = socket_;
    streams_.send_frame = [s](const json& frame) { s->send(frame); };
    streams_.skim_snapshot = [s](std::optional<SnapshotSkimTarget> target) { s->skim_snapshot(std::move(target)); };
    streams_.prepare_snapshot = options_.prepare_snapshot;
    streams_.held_end = options_.held_end;
    open_standing_streams(streams_, no_interactions_);
    if (followed_) follow_session_stream(streams_, *followed_);

    loop_thread_ = std::this_thread::get_id();
    // A job's end may free an end held behind the calls: the loop looks again.
    lanes_ = std::make_unique<CallLanes>(kCallWorkers, [signal] { signal->notify(); });
    heard_at_ = std::chrono::steady_clock::now();
    RunOutcome outcome = serve();
    end_calls();
    // An end still waiting for the calls before it when the connection ended: a Shutdown ends the
    // client all the same; a Reconnect is what comes next anyway.
    if (held_end_) {
      if (std::holds_alternative<cmd::Shutdown>(*held_end_)) outcome = RunOutcome::stop();
      (void)served(command_name(*held_end_), std::nullopt);
      held_end_.reset();
    }
    outcome.held = streams_.ready_seen;
    return outcome;
  }

 private:
  RunOutcome serve() {
    for (;;) {
      const auto seen = signal_->current();
      if (commands_.is_closed()) return RunOutcome::stop();
      if (pending_end_) return *pending_end_;
      // A reply past the client's cap: the peer is not a Host to go on with.
      if (auto fault = http_->misbehaved()) return RunOutcome::misbehaved(*fault);
      run_loop_tasks();
      if (pending_end_) return *pending_end_;
      // The end of the connection or of the client, once the calls given before it are done; no
      // command is taken meanwhile (those after it are the next connection's).
      if (held_end_ && lanes_->idle()) {
        HostCommand end = std::move(*std::exchange(held_end_, std::nullopt));
        const std::string_view name = command_name(end);
        if (auto outcome = served(name, dispatch(std::move(end)))) return *outcome;
      }
      const auto look_again = watch_answers();
      const bool has_command = !held_end_ && commands_.has_value();
      const bool has_message = socket_->has_message();
      if (!has_command && !has_message) {
        signal_->wait_until(seen, look_again);
        continue;
      }
      // When both are ready they take turns, so that neither a busy stream nor a full command
      // queue starves the other, and a given arrival order is always served the same way.
      const bool take_command = has_command && (!has_message || command_turn_);
      command_turn_ = !take_command;
      if (take_command) {
        auto command = commands_.try_recv();
        if (!command) continue;
        if (auto outcome = route(std::move(*command))) return *outcome;
        continue;
      }
      if (auto end = take_frame()) return *end;
    }
  }

  // Serves a command where its lane says: the frames at once, every call on a worker, so that
  // the socket is read and other calls go on while a call waits for its answer.
  std::optional<RunOutcome> route(HostCommand&& command) {
    const CallLane lane = lane_of(command, streams_.interaction_sessions);
    const std::string_view name = command_name(command);
    if (lane.where == CallLane::Where::LoopAfterCalls) {
      held_end_ = std::move(command);  // served once the calls given before it are done
      return std::nullopt;
    }
    if (lane.where == CallLane::Where::Loop || (lane.where == CallLane::Where::LoopInLane && !lanes_->busy(lane.name)))
      return served(name, dispatch(std::move(command)));
    auto shared = std::make_shared<HostCommand>(std::move(command));
    const bool on_loop_thread = lane.where == CallLane::Where::LoopInLane;
    auto job = [this, shared, on_loop_thread, name] {
      if (on_loop_thread) {
        on_loop([&] {
          if (auto end = dispatch(std::move(*shared)); end && !pending_end_) pending_end_ = std::move(end);
        });
      } else {
        (void)dispatch(std::move(*shared));
      }
      (void)served(name, std::nullopt);
    };
    auto unsent = [this, shared, name] {
      answer_unsent(events_, *shared);
      (void)served(name, std::nullopt);
    };
    if (lanes_->submit(lane.name, std::move(job), std::move(unsent), lane.after, lane.long_wait)) return std::nullopt;
    return served(name, dispatch(std::move(*shared)));  // no worker to spare: the call holds the loop
  }

  // The owner's word that a command is done with (its events are queued before it), if it asked.
  std::optional<RunOutcome> served(std::string_view name, std::optional<RunOutcome> outcome) const {
    if (options_.command_done) options_.command_done(name);
    return outcome;
  }

  // Runs `step` on the loop's thread (what a call's handler changes of the streams) and waits for
  // it; false when the connection ended first and it did not run.
  bool on_loop(const std::function<void()>& step) {
    if (std::this_thread::get_id() == loop_thread_) {
      step();
      return true;
    }
    auto task = std::make_shared<LoopTask>();
    task->step = &step;
    {
      std::lock_guard lock(loop_mutex_);
      if (ending_) return false;
      loop_tasks_.push_back(task);
    }
    signal_->notify();
    std::unique_lock lock(loop_mutex_);
    loop_done_.wait(lock, [&] { return task->done || ending_; });
    return task->done;
  }

  void run_loop_tasks() {
    std::deque<std::shared_ptr<LoopTask>> tasks;
    {
      std::lock_guard lock(loop_mutex_);
      tasks.swap(loop_tasks_);
    }
    if (tasks.empty()) return;
    for (auto& task : tasks) {
      (*task->step)();
      std::lock_guard lock(loop_mutex_);
      task->done = true;
    }
    loop_done_.notify_all();
  }

  // The end of the connection's calls: those on their way are abandoned, those not begun are
  // answered unsent, and the workers are joined (idempotent).
  void end_calls() {
    {
      std::lock_guard lock(loop_mutex_);
      ending_ = true;
    }
    loop_done_.notify_all();
    if (lanes_) lanes_->close();
  }

  // ---- whether the Host answers ----
  // A call waited the limit while nothing came from the Host (no frame, no answer) for as long:
  // the Host is not answering, said once; anything that comes from it after that says it answers
  // again. Gives when to look again.
  std::chrono::steady_clock::time_point watch_answers() {
    using clock = std::chrono::steady_clock;
    const auto now = clock::now();
    std::optional<clock::time_point> oldest;
    clock::time_point heard;
    {
      std::lock_guard lock(watch_mutex_);
      heard = heard_at_;
      for (const auto& [ticket, since] : waiting_calls_) oldest = oldest ? std::min(*oldest, since) : since;
    }
    if (not_answering_since_) {
      if (heard > *not_answering_since_) {
        not_answering_since_.reset();
        events_.send(ev::HostAnswering{true});
      }
      return clock::time_point::max();
    }
    if (!oldest) return clock::time_point::max();
    const auto due = std::max(*oldest, heard) + options_.limits.not_answering;
    if (now < due) return due;
    not_answering_since_ = now;
    events_.send(ev::HostAnswering{false});
    return clock::time_point::max();
  }

  void heard_from_host() {
    {
      std::lock_guard lock(watch_mutex_);
      heard_at_ = std::chrono::steady_clock::now();
    }
  }

  // Handles the next socket message, if any; gives the outcome when it ends the connection.
  std::optional<RunOutcome> take_frame() {
    auto message = socket_->try_next();
    if (!message) return std::nullopt;
    heard_from_host();
    switch (message->kind) {
      case SocketMessage::Kind::Text:
        handle_mux_frame(std::move(message->text), streams_, followed_, events_, message->cut, message->changed,
                         std::move(message->ahead));
        if (streams_.misbehaved) return RunOutcome::misbehaved(*std::exchange(streams_.misbehaved, std::nullopt));
        return std::nullopt;
      case SocketMessage::Kind::Other: return std::nullopt;
      case SocketMessage::Kind::Close:
        return RunOutcome::ended(message->text.empty() ? std::string("Host closed the socket") : message->text);
      case SocketMessage::Kind::Error: return RunOutcome::ended("transport error: " + message->text);
      case SocketMessage::Kind::End: return RunOutcome::ended("Host socket ended");
      case SocketMessage::Kind::OverLimit: return RunOutcome::misbehaved(message->text);
    }
    return std::nullopt;
  }

  // The error path of a failed call inside a handler: reports it with `context` and leaves the
  // handler with nothing (VEK_TRY_OR's on-error step).
  auto reported(std::string_view context, std::string request_id = {}) const {
    return [this, context, request_id = std::move(request_id)](const auto& error) {
      emit_rpc_error(events_, context, error, request_id);
      return std::nullopt;
    };
  }

  // One call with its deadline; while it waits, the loop watches whether the Host answers.
  Result<json, RpcError> call(std::string_view method, json args) {
    if (long_call(method)) return call_host_rpc(*long_http_, endpoint_.base, cookie_, method, std::move(args));
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(watch_mutex_);
      ticket = ++call_tickets_;
      waiting_calls_.emplace(ticket, std::chrono::steady_clock::now());
    }
    signal_->notify();
    auto result = call_host_rpc(*http_, endpoint_.base, cookie_, method, std::move(args));
    {
      std::lock_guard lock(watch_mutex_);
      waiting_calls_.erase(ticket);
      // An answer, a refusal included, is the Host answering.
      if (result || result.error().failure == RpcFailure::Refused) heard_at_ = std::chrono::steady_clock::now();
    }
    signal_->notify();
    return result;
  }

  std::optional<RunOutcome> dispatch(HostCommand&& command) {
    return std::visit([this](auto&& c) { return handle(std::move(c)); }, std::move(command));
  }

  // ---- commands of the loop itself ----
  std::optional<RunOutcome> handle(cmd::Reconnect&&) { return RunOutcome::ended("reconnect requested"); }
  std::optional<RunOutcome> handle(cmd::Shutdown&&) { return RunOutcome::stop(); }

  // ---- sessions ----
  std::optional<RunOutcome> handle(cmd::ListSessions&&) {
    VEK_TRY_OR(json r, call("session/list", json{{"_request", json::object()}}), reported("session/list"));
    auto list = vek::wire::read_session_list_value(std::move(r));
    events_.send(ev::SessionList{list ? std::move(list->items) : std::vector<SessionSummary>{}});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::CreateSession&& c) {
    json request = json::object();
    if (c.agent_preset) request["agentPreset"] = *c.agent_preset;
    if (c.cwd) request["cwd"] = *c.cwd;
    if (c.workspace_id) request["workspaceId"] = *c.workspace_id;
    VEK_TRY_OR(json r, call("session/create", json{{"request", std::move(request)}}), reported("session/create"));
    const json* id = json_member(r, "sessionId");
    if (!id || !id->is_string()) return std::nullopt;
    std::string session_id = id->get<std::string>();
    on_loop([&] {
      followed_ = session_id;
      events_.send(ev::SessionCreated{session_id});
      follow_session_stream(streams_, session_id);
    });
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::InitializeDefaultWorkspace&&) {
    VEK_TRY_OR(std::ignore, call("workspace/initializeDefault", json::object()),
               reported("workspace/initializeDefault"));
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::EnterCollabWorktree&& c) {
    VEK_TRY_OR(json r, call("collab/worktree", json{{"name", c.name}, {"sessionId", c.session_id}}),
               reported("collab/worktree"));
    const json* path = json_member(r, "path");
    const json* branch = json_member(r, "branch");
    events_.send(ev::CollabWorktreeEntered{
        c.session_id, path && path->is_string() ? path->get<std::string>() : std::string(),
        branch && branch->is_string() ? std::optional<std::string>(branch->get<std::string>()) : std::nullopt});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::LoadPage&& c) {
    json request{{"address", {{"kind", "session"}, {"sessionId", c.session_id}}}, {"throughSeq", num(c.through_seq)}};
    if (c.before_seq) request["beforeSeq"] = num(*c.before_seq);
    VEK_TRY_OR(json r, call("session/page", json{{"request", std::move(request)}}), reported("session/page"));
    std::vector<SessionWireEvent> records;
    if (r.is_object() && r.contains("records")) records = vek::wire::session_page_events(std::move(r["records"]));
    const json* more = json_member(r, "hasMore");
    events_.send(ev::PageLoaded{c.session_id, std::move(records), more && more->is_boolean() && more->get<bool>()});
    return std::nullopt;
  }

  // ---- streams ----
  std::optional<RunOutcome> handle(cmd::FollowSession&& c) {
    followed_ = c.session_id;
    follow_session_stream(streams_, c.session_id);
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::UnfollowSession&&) {
    followed_.reset();
    if (streams_.session_stream) {
      std::string id = std::move(streams_.session_stream->first);
      streams_.session_stream.reset();
      streams_.cancel(id);
      streams_.registry.erase(id);
    }
    return std::nullopt;
  }

  void take_and_cancel(std::optional<std::string>& slot) {
    if (!slot) return;
    std::string id = std::move(*slot);
    slot.reset();
    streams_.cancel(id);
  }

  std::optional<RunOutcome> handle(cmd::ListJobs&& c) {
    std::string id = streams_.next_id("jobs-");
    streams_.registry[id] = StreamKind{StreamKindTag::Jobs};
    streams_.open(id, "job/list", json{{"args", {{"request", {{"sessionId", c.session_id}}}}}});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::FollowJob&& c) {
    take_and_cancel(streams_.job_follow);
    std::string id = streams_.next_id("job-follow-");
    streams_.registry[id] = StreamKind{StreamKindTag::JobFollow};
    streams_.open(id, "job/follow", json{{"args", {{"request", {{"jobId", c.job_id}, {"sessionId", c.session_id}}}}}});
    streams_.job_follow = id;
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::UnfollowJob&&) {
    take_and_cancel(streams_.job_follow);
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::WatchDirectory&& c) {
    take_and_cancel(streams_.watch);
    std::string id = streams_.next_id("watch-");
    StreamKind kind{StreamKindTag::Watch};
    kind.scope_id = c.file_scope_id;
    kind.path = c.path;
    streams_.registry[id] = kind;
    streams_.open(id, "workspaceFiles/changes",
                  json{{"args", {{"path", c.path}, {"workspaceFileScopeId", c.file_scope_id}}}});
    streams_.watch = id;
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::UnwatchDirectory&&) {
    take_and_cancel(streams_.watch);
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::ResizeTerminal&& c) {
    if (!streams_.terminal) return std::nullopt;
    const std::uint64_t n = ++streams_.terminal_seq;
    streams_.send_frame(json{{"streamId", streams_.terminal->stream_id},
                             {"type", "item"},
                             {"value", {{"cols", c.cols}, {"rows", c.rows}, {"sequence", n}, {"type", "resize"}}}});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::WriteTerminal&& c) {
    if (!streams_.terminal) {
      events_.send(ev::Error{"terminal/attach", "", "no terminal is attached"});
      return std::nullopt;
    }
    const std::uint64_t n = ++streams_.terminal_seq;
    streams_.send_frame(json{{"streamId", streams_.terminal->stream_id},
                             {"type", "item"},
                             {"value", {{"data", c.data}, {"sequence", n}, {"type", "write"}}}});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::AnswerEvent&& c) {
    // Every answer gets its verdict, so that its card ends or stays with the reason.
    auto refused = [this, &c](const RpcError& error) {
      emit_rpc_error(events_, "$events/result", error);
      report_answer(events_, c, &error);
      return std::nullopt;
    };
    VEK_TRY_OR(std::ignore,
               call("$events/result",
                    json{{"clientId", c.client_id}, {"eventId", c.event_id}, {"outcome", std::move(c.outcome)}}),
               refused);
    report_answer(events_, c, nullptr);
    return std::nullopt;
  }

  // ---- prompts, queue, attachments (client_prompt.cpp) ----
  std::optional<RunOutcome> handle(cmd::SendPrompt&& c);
  std::optional<RunOutcome> handle(cmd::UpdateQueue&& c);
  std::optional<RunOutcome> handle(cmd::LoadAttachment&& c);
  // Uploads the files of a prompt; the file parts, or nothing after an Error event.
  std::optional<std::vector<json>> upload_prompt_files(const cmd::SendPrompt& c);

  // ---- workspaces and session control (client_workspace.cpp) ----
  std::optional<RunOutcome> handle(cmd::CreateWorkspace&& c);
  std::optional<RunOutcome> handle(cmd::RenameWorkspace&& c);
  std::optional<RunOutcome> handle(cmd::DeleteWorkspace&& c);
  std::optional<RunOutcome> handle(cmd::MoveWorkspace&& c);
  std::optional<RunOutcome> handle(cmd::OpenWorkspacePath&& c);
  std::optional<RunOutcome> handle(cmd::CancelTurn&& c);
  std::optional<RunOutcome> handle(cmd::SearchSessions&& c);
  std::optional<RunOutcome> handle(cmd::RenameSession&& c);
  std::optional<RunOutcome> handle(cmd::ForkSession&& c);
  std::optional<RunOutcome> handle(cmd::ArchiveSession&& c);
  std::optional<RunOutcome> handle(cmd::UnarchiveSession&& c);
  std::optional<RunOutcome> handle(cmd::PinSession&& c);
  std::optional<RunOutcome> handle(cmd::UnpinSession&& c);
  std::optional<RunOutcome> handle(cmd::LoadProjections&& c);
  std::optional<RunOutcome> handle(cmd::SelectModel&& c);
  // Calls `method` with {"request": request}; reports a failure and gives nothing.
  std::optional<json> call_request(std::string_view method, json request);

  // ---- settings (client_settings.cpp) ----
  std::optional<RunOutcome> handle(cmd::LoadSettings&& c);
  std::optional<RunOutcome> handle(cmd::ReplaceSettings&& c);
  std::optional<RunOutcome> handle(cmd::UpdateSettings&& c);

  // ---- models, providers, credentials (client_models.cpp) ----
  std::optional<RunOutcome> handle(cmd::LoadModelCatalog&& c);
  std::optional<RunOutcome> handle(cmd::ListProviders&& c);
  std::optional<RunOutcome> handle(cmd::DescribeCredentials&& c);
  std::optional<RunOutcome> handle(cmd::AddModels&& c);
  std::optional<RunOutcome> handle(cmd::DeleteModel&& c);
  std::optional<RunOutcome> handle(cmd::UpdateModel&& c);
  // One "settings/mutate" call: the new view, or (code, message).
  Result<SettingsNamespaceView, std::pair<std::string, std::string>> mutate_settings(const std::string& ns,
                                                                                     const std::vector<json>& ops,
                                                                                     double expected_revision);
  // Calls "session/modelCatalog", sends ModelCatalog (or Error) and gives the catalogue.
  std::optional<ModelCatalog> refresh_model_catalog();

  // ---- completion, presets, commands, goals (client_agents.cpp) ----
  std::optional<RunOutcome> handle(cmd::Complete&& c);
  std::optional<RunOutcome> handle(cmd::LoadPermissionCatalog&& c);
  std::optional<RunOutcome> handle(cmd::LoadAgentPresets&& c);
  std::optional<RunOutcome> handle(cmd::ExecuteCommand&& c);
  std::optional<RunOutcome> handle(cmd::GoalAction&& c);
  std::optional<RunOutcome> handle(cmd::LoadGoals&& c);

  // ---- workspace files, the file route and desktop facts (client_files.cpp) ----
  std::optional<RunOutcome> handle(cmd::ListDirectory&& c);
  std::optional<RunOutcome> handle(cmd::ListExplorerDirectory&& c);
  std::optional<RunOutcome> handle(cmd::ReadWorkspaceFile&& c);
  std::optional<RunOutcome> handle(cmd::ReadFilePage&& c);
  std::optional<RunOutcome> handle(cmd::FetchFile&& c);
  std::optional<RunOutcome> handle(cmd::LoadDesktopCapabilities&& c);

  // ---- terminal, jobs, schedules (client_terminal.cpp) ----
  std::optional<RunOutcome> handle(cmd::OpenTerminal&& c);
  std::optional<RunOutcome> handle(cmd::CloseTerminal&& c);
  std::optional<RunOutcome> handle(cmd::KillJob&& c);
  std::optional<RunOutcome> handle(cmd::ListSchedules&& c);
  std::optional<RunOutcome> handle(cmd::LoadScheduleCatalog&& c);
  std::optional<RunOutcome> handle(cmd::DeleteSchedule&& c);

  // ---- plugins (client_plugins.cpp) ----
  std::optional<RunOutcome> handle(cmd::ListPlugins&& c);
  std::optional<RunOutcome> handle(cmd::SetPluginEnabled&& c);
  std::optional<RunOutcome> handle(cmd::InstallPlugin&& c);

  // ---- session export and the cloud artifact test (client_export.cpp) ----
  std::optional<RunOutcome> handle(cmd::ExportSession&& c);
  std::optional<RunOutcome> handle(cmd::TestCloudArtifact&& c);

  // Commands whose handlers are not part of this client yet: answered, never dropped silently.
  template <class C>
  std::optional<RunOutcome> handle(C&& c) {
    const HostCommand tmp{std::move(c)};
    const std::string name(command_name(tmp));
    events_.send(ev::Error{name, "client/unsupported", fmt::format("{} is not supported by this client", name)});
    return std::nullopt;
  }

  const HostEndpoint& endpoint_;
  const HostClientOptions& options_;
  Receiver<HostCommand>& commands_;
  const Sender<HostEvent>& events_;
  std::optional<std::string>& followed_;
  bool no_interactions_;
  MuxRuntime& runtime_;
  base::ThreadSet& tasks_;  // the tasks that run beside the loop (plugin installation)
  std::shared_ptr<Signal> signal_;
  std::optional<HostHttpClient> http_;           // the calls', with their deadline
  std::optional<HostHttpClient> long_http_;      // the long calls', with theirs
  std::optional<HostHttpClient> transfer_http_;  // uploads and downloads: as long as their bytes
  std::string cookie_;
  std::shared_ptr<MuxSocket> socket_;
  StreamState streams_;
  bool command_turn_ = true;               // who goes first when a command and a frame are ready
  std::optional<RunOutcome> pending_end_;  // an end a handler gave on the loop's thread
  std::optional<HostCommand> held_end_;    // a Reconnect or Shutdown waiting for the calls before it

  // What the calls' handlers ask the loop to do, and the connection's end that stops them.
  struct LoopTask {
    const std::function<void()>* step = nullptr;
    bool done = false;
  };
  std::mutex loop_mutex_;
  std::condition_variable loop_done_;
  std::deque<std::shared_ptr<LoopTask>> loop_tasks_;
  std::atomic<bool> ending_{false};
  std::thread::id loop_thread_;

  // The calls waiting for their answers (by ticket, since when) and when the Host was last heard.
  std::mutex watch_mutex_;
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> waiting_calls_;
  std::uint64_t call_tickets_ = 0;
  std::chrono::steady_clock::time_point heard_at_{};
  std::optional<std::chrono::steady_clock::time_point> not_answering_since_;  // the loop's own

  // Declared last: its workers end first, while everything their calls use is still there.
  std::unique_ptr<CallLanes> lanes_;
};

}  // namespace veknative::protocol::detail
