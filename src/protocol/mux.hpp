// The remote-mux side of one connection run: the WebSocket with its writer, the stream registry
// and slots, and the routing of incoming frames into Host events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "protocol/channel.hpp"
#include "protocol/host_event.hpp"
#include "protocol/host_limits.hpp"

namespace vek::wire {
struct SnapshotPrefix;
class RecordsAhead;
}  // namespace vek::wire

namespace veknative::protocol {

// One message of the mux socket as the run sees it.
struct SocketMessage {
  // OverLimit: the peer sent a message past the client's limit or fell silent past it.
  enum class Kind { Text, Other, Close, Error, End, OverLimit };
  Kind kind = Kind::Text;
  std::string text;  // Text: the message; Close: the reason; Error, OverLimit: what happened
  // Text: a snapshot whose records before the skimmed mark were left out as it was read; and, of
  // such a one, whether the records its skim was told of came back otherwise (and went unread).
  bool cut = false;
  bool changed = false;
  // Text: the followed session's long snapshot, whose records were read as it came (kept after
  // `text`, so that it stops before the text goes).
  std::shared_ptr<vek::wire::RecordsAhead> ahead{};
};

// A followed session's snapshot that the socket skims as it reads it: the owner holds the
// session's history up to the mark, so the records before it are dropped as they come.
struct SnapshotSkimTarget {
  std::string stream_id;
  double mark_seq = 0;
  // What the session's last snapshot read whole began its records with: passed over unscanned
  // where it comes back the same.
  std::shared_ptr<const vek::wire::SnapshotPrefix> prefix{};
  // None of the session is held: the snapshot is not skimmed, its records are read as it comes.
  bool read_ahead = false;
};

class MuxRuntime;

// The WebSocket of one run. Reads run on the runtime's thread and land in a channel whose waker
// tells the run; writes go into a `net::SendQueue` (the accepted sessions' queue type) and are sent
// one after the other in queue order.
class MuxSocket {
 public:
  // Connects and performs the handshake with the "Cookie" and "traceparent" headers. `waker` is
  // called from the runtime's thread whenever a message arrives; `abort` is polled while the
  // connection is being made and abandons it when it returns true. A message longer than the
  // limits' largest, or a silence past theirs, ends the reading with `OverLimit`.
  static Result<std::shared_ptr<MuxSocket>, Error> connect(MuxRuntime& runtime, const std::string& url,
                                                           const std::string& cookie, const std::string& traceparent,
                                                           std::function<void()> waker,
                                                           std::function<bool()> abort = {},
                                                           const HostLimits& limits = {});
  virtual ~MuxSocket() = default;

  // Queues one frame (compact JSON); dropped silently once the writer has ended.
  virtual void send(const nlohmann::json& frame) = 0;
  virtual std::optional<SocketMessage> try_next() = 0;
  virtual bool has_message() const = 0;
  // The snapshot the reads skim from now on, until it came (none: every message is read whole).
  virtual void skim_snapshot(std::optional<SnapshotSkimTarget> target) = 0;
  // Stops the writer and closes the socket; queued frames are lost.
  virtual void shutdown() = 0;
};

// The client's I/O runtime: one thread running the socket work of every run.
class MuxRuntime {
 public:
  MuxRuntime();  // throws std::system_error when the thread cannot start
  ~MuxRuntime();
  MuxRuntime(const MuxRuntime&) = delete;
  MuxRuntime& operator=(const MuxRuntime&) = delete;
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

enum class StreamKindTag { Events, Control, Workspace, Session, Watch, Terminal, Jobs, JobFollow };

struct StreamKind {
  StreamKindTag tag = StreamKindTag::Events;
  std::string session_id{};   // Session
  std::string scope_id{};     // Watch
  std::string path{};         // Watch
  std::string terminal_id{};  // Terminal
};

struct TerminalAttachment {
  std::string stream_id;
  std::string terminal_id;
};

// The stream state of one run.
struct StreamState {
  std::function<void(const nlohmann::json&)> send_frame;  // the outgoing frame queue
  std::map<std::string, StreamKind> registry;
  std::optional<std::pair<std::string, std::string>> session_stream;  // (stream id, session id)
  std::uint64_t counter = 1;
  std::optional<std::string> job_follow;
  std::optional<std::string> watch;
  std::optional<TerminalAttachment> terminal;
  std::uint64_t terminal_seq = 0;
  std::optional<std::string> events_client_id;
  // The session of each request for the user's answer the events stream sent (by event id), until
  // the Host withdraws it; the answers of one session keep their place before its next prompt.
  std::map<std::string, std::string> interaction_sessions;
  bool ready_seen = false;  // the events stream said "ready": this connection held
  // Run on each session snapshot before it is sent (HostClientOptions::prepare_snapshot).
  std::function<void(SessionSnapshot&)> prepare_snapshot;
  // What the owner holds of a session's history (HostClientOptions::held_end).
  std::function<std::optional<HeldEnd>(const std::string& session_id)> held_end;
  // A long snapshot whose text went as it was read did not read: the next one is read keeping it.
  bool keep_snapshot_text = false;
  // Has the socket skim the followed session's snapshot (MuxSocket::skim_snapshot); unset, none is.
  std::function<void(std::optional<SnapshotSkimTarget>)> skim_snapshot;
  // What the last snapshot read whole of each of the last few sessions followed began its records
  // with (the most recent first), for the skims of their next ones.
  std::vector<std::pair<std::string, std::shared_ptr<const vek::wire::SnapshotPrefix>>> snapshot_prefixes;
  // A frame held more values than any Host sends (what it held, for the connection's end): the
  // peer is no Host to go on with.
  std::optional<std::string> misbehaved;

  std::string next_id(std::string_view prefix);
  void open(const std::string& id, std::string_view endpoint, nlohmann::json payload);
  void cancel(const std::string& id);
};

// Queues the open frame of a stream; the caller enters the stream in the registry.
inline void send_mux_open(StreamState& state, const std::string& id, std::string_view endpoint,
                          nlohmann::json payload) {
  state.open(id, endpoint, std::move(payload));
}

// Queues the cancel frame of a stream; a closed queue drops it silently.
inline void send_mux_cancel(StreamState& state, const std::string& id) { state.cancel(id); }

// Opens the standing streams of a fresh run ("control", "workspace" and, unless no_interactions,
// "events") and resets the registry, the counter and the slots.
void open_standing_streams(StreamState& state, bool no_interactions);

// Replaces the session-follow stream by a new one for `session_id`.
void follow_session_stream(StreamState& state, const std::string& session_id);

// Handles one text message of the mux socket; sends the resulting events.
void handle_mux_frame(const std::string& text, StreamState& state, std::optional<std::string>& followed_session,
                      const Sender<HostEvent>& events);
// The same for a message given up to it: a long snapshot's text goes as it is read (it is left
// unreadable). Should such a snapshot not read once its text went, the session is followed
// again and its next snapshot read keeping the text.
// `cut`: records of the snapshot were left out as it was read (SocketMessage::cut): unless the
// frame reads from the held end as the followed stream's, the session is followed again and its
// next snapshot read whole. `changed`: the records the skim was told of came back otherwise
// (SocketMessage::changed), which is what the line on standard error then says.
// `ahead`: what was read of the snapshot as it came (SocketMessage::ahead).
void handle_mux_frame(std::string&& text, StreamState& state, std::optional<std::string>& followed_session,
                      const Sender<HostEvent>& events, bool cut = false, bool changed = false,
                      std::shared_ptr<vek::wire::RecordsAhead> ahead = {});

}  // namespace veknative::protocol
