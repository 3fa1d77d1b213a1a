// The Host client: one thread ("vek-protocol") per Host that serves the application's commands
// and the Host's stream frames one at a time and reports everything as Host events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/result.hpp"
#include "platform/network_watch.hpp"
#include "protocol/channel.hpp"
#include "protocol/host_command.hpp"
#include "protocol/host_event.hpp"
#include "protocol/host_limits.hpp"
#include "protocol/http.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::protocol {

using vek::wire::HostEndpoint;

struct HostClientOptions {
  // Turns the reconnect delay drawn for an attempt into the time actually waited. Tests use it to
  // observe the delays without sleeping them; the default waits the delay itself.
  std::function<std::chrono::milliseconds(std::uint32_t attempt, std::chrono::milliseconds delay)> backoff_wait;
  // Ends the process groups of Hosts left behind by an earlier client and returns how many it
  // ended; run before the one retry of a prompt that the Host refused because another writer
  // holds the session. The application passes the launcher's reclaim; unset means none ended.
  std::function<std::size_t()> reclaim_stale_hosts;
  // Opens the watch that ends a wait between tries when the system reports the network back; unset
  // means the system's own (platform::NetworkWatch::open). Without a watch the waits run out.
  std::function<Result<platform::NetworkWatch, int>()> open_network_watch;
  // Runs on the client's thread on each session snapshot before the event is handed over, for the
  // owner's work on it that need not wait for the owner's thread (the window builds the
  // snapshot's transcript there and sets `prepared`); unset means none.
  std::function<void(SessionSnapshot&)> prepare_snapshot;
  // The last event of the session's history the owner holds, if it holds that session's: a
  // snapshot of the followed session is then read from that event on (what comes before it is not
  // decoded), when it still has that event. Unset or nothing means the whole snapshot.
  std::function<std::optional<HeldEnd>(const std::string& session_id)> held_end;
  // Asked on every connection before the launch token goes out, when the owner started the Host
  // itself: whether what listens on the Host's port is that Host (nothing when it is; else what
  // was found, and the token is not sent). Unset for a Host given by its address, which nothing
  // here can tell from another program on its port.
  std::function<std::optional<std::string>()> check_launched_host;
  // What the peer on the Host's port may send (a reply's length, a message's, a silence).
  HostLimits limits;
  // Runs once for every command a connection took, when the client is done with it (its kind's
  // name): the events it gave are queued before. On the client's threads; unset means nothing.
  std::function<void(std::string_view command)> command_done;
};

// The application's handle of one running client: the command sender and the event receiver.
// Dropping it closes the command queue (for every sender) and joins the client thread, which ends
// at once when it waits (also while the Host is unreachable) and abandons a request in flight.
class HostClient {
 public:
  HostClient() = default;
  HostClient(Sender<HostCommand> commands, Receiver<HostEvent> events, std::thread thread);
  HostClient(HostClient&& other) noexcept;
  HostClient& operator=(HostClient&& other) noexcept;
  ~HostClient();

  // Pushes a command; never blocks; false when the client has ended.
  bool send(HostCommand command) const { return commands.send(std::move(command)); }
  // Closes the command queue so that the client thread ends, without waiting for it; dropping
  // the handle joins it. Commands sent after it are refused.
  void request_stop() const { closer_.close(); }

  Sender<HostCommand> commands;
  Receiver<HostEvent> events;

 private:
  void stop();
  Sender<HostCommand>::Closer closer_;
  std::thread thread_;
};

// Starts the client thread for one Host. `passive` (no interactions): the client asks the Host
// for no interactive requests and opens no "$events" stream. When the thread cannot be started
// the program stops with "spawn protocol thread".
HostClient spawn_host_client(HostEndpoint endpoint, bool passive, HostClientOptions options = {});

// The thread body: runs the supervisor until the client ends.
void host_client_thread(HostEndpoint endpoint, Receiver<HostCommand> commands, Sender<HostEvent> events,
                        bool no_interactions, HostClientOptions options);

// (code, message): the error's full text cut at its first ": ".
std::pair<std::string, std::string> join_context(const Error& error);

// Reports a failed call: Error {context, code, message, request_id}; `request_id`: the id the
// failed request carried, if any.
void emit_rpc_error(const Sender<HostEvent>& events, std::string_view context, const Error& error,
                    std::string request_id = {});
// The same for a failed request to the Host, with what became of it (`Error::failure`): the
// client's own words for a request that did not get the Host's answer go to the log.
void emit_rpc_error(const Sender<HostEvent>& events, std::string_view context, const RpcError& error,
                    std::string request_id = {});

// Reports what became of an answer: EventAnswered, accepted when `refusal` is null, else refused
// with the refusal's code and message.
void report_answer(const Sender<HostEvent>& events, const cmd::AnswerEvent& answer, const Error* refusal);

}  // namespace veknative::protocol
