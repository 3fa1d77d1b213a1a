#include "protocol/client.hpp"

#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include <pthread.h>

#include <fmt/format.h>

#include "protocol/http.hpp"
#include "protocol/mux.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/trace.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::protocol {

using nlohmann::json;

// ---- errors ----

std::pair<std::string, std::string> join_context(const Error& error) {
  return vek::wire::split_code_message(error.full_text());
}

void emit_rpc_error(const Sender<HostEvent>& events, std::string_view context, const Error& error) {
  auto [code, message] = join_context(error);
  events.send(ev::Error{std::string(context), std::move(code), std::move(message)});
}

// ---- handle ----

HostClient::HostClient(Sender<HostCommand> c, Receiver<HostEvent> e, std::thread thread)
    : commands(std::move(c)), events(std::move(e)), closer_(commands.closer()), thread_(std::move(thread)) {}

HostClient::HostClient(HostClient&& other) noexcept
    : commands(std::move(other.commands)),
      events(std::move(other.events)),
      closer_(std::move(other.closer_)),
      thread_(std::move(other.thread_)) {}

HostClient& HostClient::operator=(HostClient&& other) noexcept {
  if (this != &other) {
    stop();
    commands = std::move(other.commands);
    events = std::move(other.events);
    closer_ = std::move(other.closer_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

HostClient::~HostClient() { stop(); }

void HostClient::stop() {
  closer_.close();
  if (thread_.joinable()) thread_.join();
}

// ---- the run ----

namespace {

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
};

struct RunOutcome {
  enum class Kind { Stop, Ended, Failed };
  Kind kind = Kind::Stop;
  std::string reason;
  static RunOutcome stop() { return {}; }
  static RunOutcome ended(std::string r) { return {Kind::Ended, std::move(r)}; }
  static RunOutcome failed(const Error& e) { return {Kind::Failed, e.full_text()}; }
};

// A double as the Host expects it: a floating-point JSON number, null when not finite.
json num(double d) { return std::isfinite(d) ? json(d) : json(nullptr); }

const json* member(const json& v, const char* key) { return vek::wire::json_member(v, key); }

class Run {
 public:
  Run(const HostEndpoint& endpoint, Receiver<HostCommand>& commands, const Sender<HostEvent>& events,
      std::optional<std::string>& followed, bool no_interactions, MuxRuntime& runtime)
      : endpoint_(endpoint),
        commands_(commands),
        events_(events),
        followed_(followed),
        no_interactions_(no_interactions),
        runtime_(runtime),
        signal_(std::make_shared<Signal>()) {}

  ~Run() {
    commands_.set_waker(nullptr);
    if (socket_) socket_->shutdown();
  }

  RunOutcome run() {
    auto signal = signal_;
    commands_.set_waker([signal] { signal->notify(); });

    // 1. Trace context and the run's HTTP client.
    auto trace = vek::wire::new_trace_context("veknative");
    auto client = build_host_http_client(trace);
    if (!client) return RunOutcome::failed(client.error());
    http_.emplace(std::move(*client));
    http_->set_abort_check([this] { return commands_.is_closed(); });

    // 2. Launch token for the session cookie.
    auto cookie = exchange_browser_session(*http_, endpoint_, no_interactions_);
    if (!cookie) {
      if (commands_.is_closed()) return RunOutcome::stop();
      return RunOutcome::failed(cookie.error());
    }
    cookie_ = std::move(*cookie);

    // 3-5. The remote-mux socket.
    const std::string url = vek::wire::remote_mux_url(endpoint_.base);
    auto sock = MuxSocket::connect(runtime_, url, cookie_,
                                   vek::wire::traceparent_value(trace.trace_id, trace.span_id),
                                   [signal] { signal->notify(); }, [this] { return commands_.is_closed(); });
    if (!sock) {
      if (commands_.is_closed()) return RunOutcome::stop();
      return RunOutcome::failed(sock.error());
    }
    socket_ = std::move(*sock);

    // 6-9. Writer, standing streams, registry, re-follow.
    auto s = socket_;
    streams_.send_frame = [s](const json& frame) { s->send(frame); };
    open_standing_streams(streams_, no_interactions_);
    if (followed_) follow_session_stream(streams_, *followed_);

    return serve();
  }

 private:
  RunOutcome serve() {
    std::mt19937 rng(std::random_device{}());
    std::bernoulli_distribution coin(0.5);
    for (;;) {
      const auto seen = signal_->current();
      if (commands_.is_closed()) return RunOutcome::stop();
      const bool has_command = commands_.has_value();
      const bool has_message = socket_->has_message();
      if (!has_command && !has_message) {
        signal_->wait(seen);
        continue;
      }
      const bool take_command = has_command && (!has_message || coin(rng));
      if (take_command) {
        auto command = commands_.try_recv();
        if (!command) continue;
        if (auto outcome = dispatch(std::move(*command))) return *outcome;
        continue;
      }
      auto message = socket_->try_next();
      if (!message) continue;
      switch (message->kind) {
        case SocketMessage::Kind::Text:
          handle_mux_frame(message->text, streams_, followed_, events_);
          break;
        case SocketMessage::Kind::Other:
          break;
        case SocketMessage::Kind::Close:
          return RunOutcome::ended(message->text.empty() ? std::string("Host closed the socket") : message->text);
        case SocketMessage::Kind::Error:
          return RunOutcome::ended("transport error: " + message->text);
        case SocketMessage::Kind::End:
          return RunOutcome::ended("Host socket ended");
      }
    }
  }

  Result<json, Error> call(std::string_view method, json args) {
    return call_host_rpc(*http_, endpoint_.base, cookie_, method, std::move(args));
  }

  std::optional<RunOutcome> dispatch(HostCommand&& command) {
    return std::visit([this](auto&& c) { return handle(std::move(c)); }, std::move(command));
  }

  // ---- commands of the loop itself ----
  std::optional<RunOutcome> handle(cmd::Reconnect&&) { return RunOutcome::ended("reconnect requested"); }
  std::optional<RunOutcome> handle(cmd::Shutdown&&) { return RunOutcome::stop(); }

  // ---- sessions ----
  std::optional<RunOutcome> handle(cmd::ListSessions&&) {
    auto r = call("session/list", json{{"_request", json::object()}});
    if (!r) {
      emit_rpc_error(events_, "session/list", r.error());
      return std::nullopt;
    }
    auto list = vek::wire::read_session_list_value(std::move(*r));
    events_.send(ev::SessionList{list ? std::move(list->items) : std::vector<SessionSummary>{}});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::CreateSession&& c) {
    json request = json::object();
    if (c.agent_preset) request["agentPreset"] = *c.agent_preset;
    if (c.cwd) request["cwd"] = *c.cwd;
    if (c.workspace_id) request["workspaceId"] = *c.workspace_id;
    auto r = call("session/create", json{{"request", std::move(request)}});
    if (!r) {
      emit_rpc_error(events_, "session/create", r.error());
      return std::nullopt;
    }
    const json* id = member(*r, "sessionId");
    if (!id || !id->is_string()) return std::nullopt;
    std::string session_id = id->get<std::string>();
    followed_ = session_id;
    events_.send(ev::SessionCreated{session_id});
    follow_session_stream(streams_, session_id);
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::InitializeDefaultWorkspace&&) {
    auto r = call("workspace/initializeDefault", json::object());
    if (!r) emit_rpc_error(events_, "workspace/initializeDefault", r.error());
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::EnterCollabWorktree&& c) {
    auto r = call("collab/worktree", json{{"name", c.name}, {"sessionId", c.session_id}});
    if (!r) {
      emit_rpc_error(events_, "collab/worktree", r.error());
      return std::nullopt;
    }
    const json* path = member(*r, "path");
    const json* branch = member(*r, "branch");
    events_.send(ev::CollabWorktreeEntered{
        c.session_id, path && path->is_string() ? path->get<std::string>() : std::string(),
        branch && branch->is_string() ? std::optional<std::string>(branch->get<std::string>()) : std::nullopt});
    return std::nullopt;
  }

  std::optional<RunOutcome> handle(cmd::LoadPage&& c) {
    json request{{"address", {{"kind", "session"}, {"sessionId", c.session_id}}}, {"throughSeq", num(c.through_seq)}};
    if (c.before_seq) request["beforeSeq"] = num(*c.before_seq);
    auto r = call("session/page", json{{"request", std::move(request)}});
    if (!r) {
      emit_rpc_error(events_, "session/page", r.error());
      return std::nullopt;
    }
    std::vector<SessionWireEvent> records;
    if (r->is_object() && r->contains("records")) records = vek::wire::session_page_events(std::move((*r)["records"]));
    const json* more = member(*r, "hasMore");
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
    auto r = call("$events/result",
                  json{{"clientId", c.client_id}, {"eventId", c.event_id}, {"outcome", std::move(c.outcome)}});
    if (!r) emit_rpc_error(events_, "$events/result", r.error());
    return std::nullopt;
  }

  // Commands whose handlers are not part of this client yet: answered, never dropped silently.
  template <class C>
  std::optional<RunOutcome> handle(C&& c) {
    const HostCommand tmp{std::move(c)};
    const std::string name(command_name(tmp));
    events_.send(ev::Error{name, "client/unsupported", fmt::format("{} is not supported by this client", name)});
    return std::nullopt;
  }

  const HostEndpoint& endpoint_;
  Receiver<HostCommand>& commands_;
  const Sender<HostEvent>& events_;
  std::optional<std::string>& followed_;
  bool no_interactions_;
  MuxRuntime& runtime_;
  std::shared_ptr<Signal> signal_;
  std::optional<HostHttpClient> http_;
  std::string cookie_;
  std::shared_ptr<MuxSocket> socket_;
  StreamState streams_;
};

// The answer to a command that arrived while the client was between connections.
void answer_unsent(const Sender<HostEvent>& events, const HostCommand& command) {
  const std::string name(command_name(command));
  events.send(ev::Error{name, "host/disconnected",
                        fmt::format("{} was not sent: the connection to the Host was lost; send it again", name)});
}

}  // namespace

// ---- supervisor ----

void host_client_thread(HostEndpoint endpoint, Receiver<HostCommand> commands, Sender<HostEvent> events,
                        bool no_interactions, HostClientOptions options) {
  pthread_setname_np(pthread_self(), "vek-protocol");
  std::unique_ptr<MuxRuntime> runtime;
  try {
    runtime = std::make_unique<MuxRuntime>();
  } catch (const std::exception& e) {
    events.send(ev::Disconnected{fmt::format("failed to start protocol runtime: {}", e.what())});
    return;
  }

  const vek::wire::ReconnectPolicy policy{500, 10000};
  std::uint32_t attempt = 0;
  std::optional<std::string> followed;
  for (;;) {
    RunOutcome outcome = Run(endpoint, commands, events, followed, no_interactions, *runtime).run();
    if (outcome.kind == RunOutcome::Kind::Stop) break;
    if (attempt != UINT32_MAX) ++attempt;
    events.send(ev::Disconnected{outcome.reason});

    const auto delay = std::chrono::milliseconds(vek::wire::reconnect_backoff(policy, attempt));
    const auto wait = options.backoff_wait ? options.backoff_wait(attempt, delay) : delay;
    // The wait ends early when the application closes the command queue.
    if (commands.wait_closed_until(std::chrono::steady_clock::now() + wait)) break;

    bool stop = false;
    while (!stop) {
      auto command = commands.try_recv();
      if (!command) break;
      std::visit(
          [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::FollowSession>) {
              followed = c.session_id;
            } else if constexpr (std::is_same_v<C, cmd::UnfollowSession>) {
              followed.reset();
            } else if constexpr (std::is_same_v<C, cmd::Reconnect>) {
              // The next connection follows the drain in any case.
            } else if constexpr (std::is_same_v<C, cmd::Shutdown>) {
              stop = true;
            } else {
              answer_unsent(events, *command);
            }
          },
          *command);
    }
    if (stop || commands.is_closed()) break;
  }
}

HostClient spawn_host_client(HostEndpoint endpoint, bool passive, HostClientOptions options) {
  auto [command_tx, command_rx] = make_channel<HostCommand>();
  auto [event_tx, event_rx] = make_channel<HostEvent>();
  std::thread thread;
  try {
    thread = std::thread(host_client_thread, std::move(endpoint), std::move(command_rx), std::move(event_tx),
                         passive, std::move(options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spawn protocol thread: %s\n", e.what());
    std::abort();
  }
  return HostClient(std::move(command_tx), std::move(event_rx), std::move(thread));
}

}  // namespace veknative::protocol
