#include "protocol/client.hpp"

#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <tuple>

#include <pthread.h>

#include <fmt/format.h>

#include "base/log.hpp"
#include "protocol/client_run.hpp"
#include "protocol/helpers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/trace.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::protocol {

using nlohmann::json;

// ---- errors ----

std::pair<std::string, std::string> join_context(const Error& error) {
  return vek::wire::split_code_message(error.full_text());
}

void emit_rpc_error(const Sender<HostEvent>& events, std::string_view context, const Error& error,
                    std::string request_id) {
  auto [code, message] = join_context(error);
  // The window words the failure; the call and its code are told here.
  base::logger("VEKNative::protocol")
      ->info("{} failed: {}", context, base::log_escape(base::redact_secrets(error.full_text())));
  events.send(ev::Error{std::string(context), std::move(code), std::move(message), std::move(request_id)});
}

void emit_rpc_error(const Sender<HostEvent>& events, std::string_view context, const RpcError& error,
                    std::string request_id) {
  auto [code, message] = join_context(error);
  if (error.failure != RpcFailure::Refused)
    base::logger("VEKNative::protocol")
        ->warn("{} got no answer from the Host ({}): {}", context, rpc_failure_name(error.failure),
               base::log_escape(base::redact_secrets(error.full_text())));
  else
    base::logger("VEKNative::protocol")
        ->info("{} was refused: {}", context, base::log_escape(base::redact_secrets(error.full_text())));
  events.send(
      ev::Error{std::string(context), std::move(code), std::move(message), std::move(request_id), error.failure});
}

void report_answer(const Sender<HostEvent>& events, const cmd::AnswerEvent& answer, const Error* refusal) {
  ev::EventAnswered verdict{answer.event_id, answer.client_id, refusal == nullptr, {}, {}};
  if (refusal) std::tie(verdict.code, verdict.message) = join_context(*refusal);
  events.send(std::move(verdict));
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
  request_stop();
  if (thread_.joinable()) thread_.join();
}

// ---- the run ----

namespace detail {

// The answer to a command that arrived while the client was between connections, or that waited
// for a worker when the connection was lost: it never went out.
void answer_unsent(const Sender<HostEvent>& events, const HostCommand& command) {
  const std::string name(command_name(command));
  std::string message = fmt::format("{} was not sent: the connection to the Host was lost; send it again", name);
  events.send(ev::Error{name, "host/disconnected", message, request_id_of(command), RpcFailure::Unreachable});
  // The card of an unsent answer waits for it to be given again.
  if (const auto* answer = std::get_if<cmd::AnswerEvent>(&command))
    events.send(ev::EventAnswered{answer->event_id, answer->client_id, false, "host/disconnected", std::move(message)});
}

}  // namespace detail

namespace {

using detail::Run;
using detail::RunOutcome;

// How old a wait between tries is at least before the network coming back ends it.
constexpr std::chrono::milliseconds kNetworkBackSettle{200};

using detail::answer_unsent;

// After a refused token: takes commands until a `Reconnect` (true) or the end of the client
// (false). Follow changes are kept for the next connection; anything else is answered unsent.
bool wait_for_reconnect(Receiver<HostCommand>& commands, const Sender<HostEvent>& events,
                        std::optional<std::string>& followed) {
  for (;;) {
    auto command = commands.recv();
    if (!command) return false;
    if (std::holds_alternative<cmd::Reconnect>(*command)) return true;
    if (std::holds_alternative<cmd::Shutdown>(*command)) return false;
    if (const auto* f = std::get_if<cmd::FollowSession>(&*command)) {
      followed = f->session_id;
    } else if (std::holds_alternative<cmd::UnfollowSession>(*command)) {
      followed.reset();
    } else {
      answer_unsent(events, *command);
    }
  }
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

  const vek::wire::ReconnectPolicy policy = reconnect_policy_for(endpoint.base);
  std::uint32_t attempt = 0;
  std::optional<std::string> followed;
  // The last way the connection failed, as logged: a failure told again in the same words (a port
  // another program holds, a Host that is not there) is not logged again until it changes or a
  // connection held.
  std::optional<std::string> logged_failure;
  // Declared after the runtime: the tasks end (and are joined) first when the client ends.
  base::ThreadSet tasks;
  for (;;) {
    RunOutcome outcome = Run(endpoint, commands, events, followed, no_interactions, *runtime, options, tasks).run();
    if (outcome.kind == RunOutcome::Kind::Stop) break;
    if (outcome.kind == RunOutcome::Kind::TokenRefused) {
      // The same token would be refused again: no retries until the application asks.
      events.send(ev::Disconnected{outcome.reason, true});
      if (!wait_for_reconnect(commands, events, followed)) break;
      attempt = 0;
      continue;
    }
    // A connection that held starts the back-off again: without this every drop after the fifth
    // in a process's life would wait the longest delay.
    if (outcome.held) {
      attempt = 0;
      logged_failure.reset();
    }
    if (attempt != UINT32_MAX) ++attempt;
    // The window says only that the connection was lost; what the client met is kept here, once
    // for each new way it fails.
    const std::string reason = base::log_escape(base::redact_secrets(outcome.reason));
    if (reason != logged_failure) {
      base::logger("VEKNative::protocol")->warn("the connection to the Host was lost: {}", reason);
      logged_failure = reason;
    } else {
      base::logger("VEKNative::protocol")->debug("the connection to the Host was lost again: {}", reason);
    }
    events.send(ev::Disconnected{outcome.reason, false, outcome.fault});

    const auto delay = std::chrono::milliseconds(vek::wire::reconnect_backoff(policy, attempt));
    const auto wait = options.backoff_wait ? options.backoff_wait(attempt, delay) : delay;
    // Commands that come during the wait: follow changes are kept for the next connection, a
    // `Reconnect` (the user asked) ends the wait at once, and the wait ends when the application
    // closes the command queue. The system reporting the network back ends it too, once the
    // wait is a moment old, so that a burst of such reports cannot turn into a burst of tries.
    // The watch is open only while the client waits: nothing is watched while it is connected.
    const auto started = std::chrono::steady_clock::now();
    auto until = started + wait;
    auto watch = options.open_network_watch ? options.open_network_watch() : platform::NetworkWatch::open();
    if (watch) commands.set_waker(watch->waker());
    bool stop = false;
    for (bool waiting = true; waiting && !stop;) {
      auto command = commands.try_recv();
      if (!command) {
        if (commands.is_closed()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        if (watch) {
          if (watch->wait_until(until) == platform::NetworkWatch::Woke::NetworkBack)
            until = std::min(until, started + kNetworkBackSettle);
          continue;
        }
        command = commands.recv_for(until - now);
        if (!command) continue;
      }
      std::visit(
          [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::FollowSession>) {
              followed = c.session_id;
            } else if constexpr (std::is_same_v<C, cmd::UnfollowSession>) {
              followed.reset();
            } else if constexpr (std::is_same_v<C, cmd::Reconnect>) {
              waiting = false;
            } else if constexpr (std::is_same_v<C, cmd::Shutdown>) {
              stop = true;
            } else {
              answer_unsent(events, *command);
            }
          },
          *command);
    }
    if (watch) commands.set_waker(nullptr);
    if (stop || commands.is_closed()) break;
  }
}

HostClient spawn_host_client(HostEndpoint endpoint, bool passive, HostClientOptions options) {
  auto [command_tx, command_rx] = make_channel<HostCommand>();
  auto [event_tx, event_rx] = make_channel<HostEvent>();
  std::thread thread;
  try {
    thread = std::thread(host_client_thread, std::move(endpoint), std::move(command_rx), std::move(event_tx), passive,
                         std::move(options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spawn protocol thread: %s\n", e.what());
    std::abort();
  }
  return HostClient(std::move(command_tx), std::move(event_rx), std::move(thread));
}

}  // namespace veknative::protocol
