// A scripted fake of the Host for tests: an HTTP and WebSocket server on an ephemeral loopback port
// that speaks the browser-session exchange, the RPC envelope, the remote-mux socket and the plain
// file routes. Each test scripts replies, stream items and faults, and reads back every request.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace veknative::fakes {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as the fake received it (the WebSocket upgrade of the mux included).
struct RecordedRequest {
  std::string method;  // "GET", "POST"
  std::string target;  // path and query as sent
  Headers headers;     // in arrival order, names as sent
  std::string body;    // raw bytes

  std::string path() const;                                  // target without the query
  std::optional<std::string> query(std::string_view name) const;  // decoded query value
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first
  std::vector<std::string> header_values(std::string_view name) const;
  nlohmann::json json_body() const;  // the body parsed, or null
};

// The reply of the fake to one RPC call.
struct RpcReply {
  enum class Kind { Value, RpcError, HttpStatus, RawBody, WrongRpcId, DropConnection };
  Kind kind = Kind::Value;
  nlohmann::json value;          // Value, WrongRpcId
  // Value: the value written out once, sent as it is in place of `value` (a scripted list of
  // thousands of sessions is not copied and written again at every call).
  std::shared_ptr<const std::string> written_value;
  std::string code, message;     // RpcError
  int status = 200;              // HttpStatus (also the status of RawBody)
  std::string body;              // HttpStatus, RawBody
  Headers headers;               // extra response headers
  std::chrono::milliseconds delay{0};
  std::string gate;  // not empty: the reply waits (after its delay) until the gate is opened

  static RpcReply ok(nlohmann::json v = nullptr);
  static RpcReply error(std::string code, std::string message);
  static RpcReply http(int status, std::string body = {}, Headers headers = {});
  // A raw body; "{{rpcId}}" in it is replaced by the id of the request.
  static RpcReply raw(std::string body, std::string content_type = "application/json");
  static RpcReply wrong_rpc_id(nlohmann::json v = nullptr);
  static RpcReply drop();
  RpcReply after(std::chrono::milliseconds d) &&;
  // The reply waits until `open_gate(name)`, as the answer of a Host busy for as long does.
  RpcReply held_until(std::string name) &&;
};

// A plain HTTP reply (the file routes, "/connect" overrides).
struct HttpReply {
  int status = 200;
  Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// What the fake sends when the client opens a stream of an endpoint: the items in order, then an
// error frame and/or an end frame when asked.
struct StreamScript {
  std::vector<nlohmann::json> items;
  // Items written as JSON text already, sent after `items`: a script's long snapshot is written
  // once when the script loads, not copied, written again or framed anew for each stream opened.
  std::shared_ptr<const std::vector<std::string>> written;
  std::optional<nlohmann::json> error;  // the "error" object of an error frame
  bool end = false;
};

// A scripted reaction: the first time its trigger is seen (a stream of `on_open` opened, or a call
// of `on_rpc` whose arguments hold every member of `args`), its sends go out in order, each after
// its delay, to the latest stream of their endpoint and, where that stream follows a session, to
// every other stream open on any connection that follows the same session (the window's and a
// room's follow of one session both get its events, as from a Host).
struct ReactionSend {
  std::string stream;                // endpoint, e.g. "session/follow" or "$events"
  std::vector<nlohmann::json> items;
  std::chrono::milliseconds delay{0};  // after the trigger or the previous send
  std::vector<std::string> raw;      // raw text messages sent after the items (bad JSON, ...)
  bool drop = false;                 // then drops the current mux connection
};
struct Reaction {
  std::string on_open;
  std::string on_rpc;
  nlohmann::json args = nlohmann::json::object();
  std::vector<ReactionSend> sends;
  int nth = 1;  // fires the nth time its trigger is seen
  // A method whose latest call's arguments fill the items' "{{args:POINTER}}" texts (a stream
  // opened again shows what an earlier call left); empty: the triggering call's own, if any.
  std::string args_of;
};

// One frame the client sent on the mux, with the number of the mux connection (1, 2, ...).
struct MuxFrame {
  int connection = 0;
  nlohmann::json frame;
};

// A terminal the fake runs itself. "terminal/create" answers with the requested id and size and
// this title; a "terminal/attach" stream starts with a "state" frame (running, writable, the
// size) and the greeting and prompt as "output". Every "write" item the client sends is
// acknowledged with an "ack" frame of its sequence and then echoed as output: "\r" runs the typed
// line (the text `commands` gives for it, nothing for an unknown line) and prints the prompt
// again, 0x03 prints "^C" and a fresh prompt, DEL takes back one character. A "resize" item is
// acknowledged and answered with a "state" frame of the new size.
struct FakeTerminal {
  std::string title = "bash";
  std::string greeting;
  std::string prompt = "$ ";
  std::map<std::string, std::string> commands;  // typed line -> its output (escape sequences allowed)
};

// An interaction the fake holds open, as a Host whose turn waits for the user does.
struct HeldInteraction {
  std::string event;     // "approval/request", "user-questions/request", ...
  std::string event_id;
  std::string agent_id;  // the session
  nlohmann::json request;
};

class FakeHost {
 public:
  struct Options {
    std::string token = "fake-launch-token";
    bool require_cookie = true;   // refuse API routes and the mux without the issued cookie
    std::uint16_t port = 0;       // 0: ephemeral
  };

  FakeHost();
  explicit FakeHost(Options options);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  std::uint16_t port() const;
  std::string base() const;  // "http://127.0.0.1:PORT"
  std::string url() const;   // "http://127.0.0.1:PORT/?token=..." (token percent-encoded)
  const std::string& token() const;

  // ---- scripting ----
  // Sticky reply for every call of `method` (after the queued ones are used up).
  void on_rpc(std::string method, RpcReply reply);
  void on_rpc(std::string method, std::function<RpcReply(const nlohmann::json& args)> handler);
  // One-shot replies, used in order before the sticky one.
  void queue_rpc(std::string method, RpcReply reply);
  // Plain routes by path ("/api/file", "/api/present.host", "/connect", ...).
  void on_http(std::string path, HttpReply reply);
  void on_http(std::string path, std::function<HttpReply(const RecordedRequest&)> handler);
  // Items sent when a stream of `endpoint` opens ("$events", "session/follow", ...).
  void on_stream(std::string endpoint, StreamScript script);
  void on_stream(std::string endpoint,
                 std::function<StreamScript(const std::string& stream_id, const nlohmann::json& payload)> fn);
  // What happens right after a mux handshake: nothing (default), close with an optional reason,
  // or drop the TCP connection. Applies to the next `count` mux connections.
  enum class MuxFault { None, Close, Drop };
  void fault_next_mux(MuxFault fault, std::optional<std::string> reason = std::nullopt, int count = 1);
  // Refuse the next `count` mux handshakes with an HTTP status.
  void refuse_next_mux(int status, int count = 1);
  // Never answer the next `count` mux handshakes (the connection stays open, silent).
  void stall_next_mux(int count = 1);

  void react(Reaction reaction);
  // Lets the replies held until `name` go (and those held until it later at once).
  void open_gate(const std::string& name);
  // Serves "terminal/create" and "terminal/attach" with a terminal of its own (see FakeTerminal).
  void serve_terminal(FakeTerminal terminal = {});
  // Reads the body of every "/api/session/uploadFileBinary" request slowly: at most `chunk`
  // bytes at a time, after a pause each, so that an upload stays in flight for a while.
  struct SlowUpload {
    std::size_t chunk = 16 * 1024;
    std::chrono::milliseconds pause{10};
  };
  void slow_uploads(SlowUpload slow);
  // How many upload bodies the fake began to read (the request is recorded once it is whole).
  int uploads_started() const;
  // Called with every request as it arrives, on the server's thread.
  void on_request(std::function<void(const RecordedRequest&)> fn);

  // ---- live control of the current (latest) mux connection ----
  bool send_frame(const nlohmann::json& frame);
  bool send_text(std::string text);  // raw text message (bad JSON, ...)
  bool send_texts(std::vector<std::string> texts);  // a burst of raw text messages, in order
  bool send_binary(std::string data);
  bool send_item(const std::string& stream_id, nlohmann::json value);
  bool send_items(const std::string& stream_id, std::vector<nlohmann::json> values);
  bool send_end(const std::string& stream_id);
  bool send_error(const std::string& stream_id, nlohmann::json error);
  // Sends an item to every stream of `endpoint` open on any live connection whose request follows
  // `session_id` (its "args.request.address.sessionId"), as a Host sends a session's events to all
  // who follow it; returns how many streams it went to.
  int send_to_session(const std::string& endpoint, const std::string& session_id, const nlohmann::json& value);
  // How many streams of `endpoint` that follow `session_id` are open now.
  int streams_following(const std::string& endpoint, const std::string& session_id) const;
  void close_mux(std::optional<std::string> reason = std::nullopt);
  void drop_mux();
  // Holds the whole fake still for `d`, as a stopped Host process is held: its sockets stay open,
  // but nothing is read, answered or sent until then (a call made meanwhile is answered after).
  // Returns at once; live control called meanwhile waits for the end of the hang.
  void hang(std::chrono::milliseconds d);

  // ---- interactions held open ----
  // Holds an interaction open (replacing one with its event id): it goes out at once as a
  // "waterfall" item on the current "$events" stream, and again on every new one right after its
  // "ready" (same event id, the new stream's client id). Once anything is held, the fake serves
  // "$events/result" itself (queued replies still come first): an answer is taken only with the
  // client id of the live "$events" stream ("events/unknown-client" otherwise) and for an event it
  // holds ("events/unknown-event" otherwise); a taken answer ends the interaction.
  void hold_interaction(HeldInteraction interaction);
  // Withdraws a held interaction: a "cancel" item on the current "$events" stream.
  void withdraw_interaction(const std::string& event_id);
  // Lets every held interaction go without a word, as a Host started anew without them does (or
  // one whose interaction ended while an answer to it was on its way).
  void forget_interactions();
  std::vector<HeldInteraction> held_interactions() const;
  // The arguments of every answer taken, in order.
  std::vector<nlohmann::json> taken_answers() const;
  // The client id of the live "$events" stream; empty when none is open.
  std::string events_client_id() const;
  // Restarts like a Host process: every connection is dropped (a request kept alive gets no
  // answer), issued cookies and client ids are forgotten, and the listener opens again on the same
  // port after `down`. Held interactions and the script survive. With `new_token` the Host comes
  // back with that launch token and refuses the old one (401), as a Host started afresh does.
  // False when the port could not be taken again.
  bool restart(std::chrono::milliseconds down = std::chrono::milliseconds(0),
               std::optional<std::string> new_token = std::nullopt);

  // ---- records ----
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::vector<MuxFrame> mux_frames() const;
  std::vector<MuxFrame> mux_frames_of(int connection) const;
  int mux_connections() const;
  std::vector<std::string> issued_cookies() const;

  // ---- waiting (tiny waits on real sockets) ----
  bool wait_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // The stream id of the latest open frame of `endpoint` on connection `connection` (0: any).
  std::optional<std::string> wait_for_open(const std::string& endpoint, int connection = 0,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Loads a JSON script (the standalone executable's format): {"rpc": {method: reply},
  // "streams": {endpoint: {"items": [...], "end": bool, "error": {...}, "bySession": {id: {"items",
  // "end", "error"}}}} (with "bySession", a stream whose request's address names one of those
  // sessions gets that session's script, any other the endpoint's own), "http": {path: reply},
  // "reactions": [reaction], "terminal": {"title", "greeting", "prompt", "commands": {line: output}}}.
  // A reply is {"value": v} | {"error": {"code", "message"}} | {"status": n, "body": text} |
  // {"raw": text} (a 200 answer with that body, "{{rpcId}}" replaced) | {"drop": true} (the
  // connection closes unanswered), with an optional "delayMs"; "rpcOnce": {method: [reply...]}
  // holds one-shot replies, used in order before the method's "rpc" reply (queue_rpc). In a
  // value, a text that is exactly "{{args:POINTER}}" stands for the call's argument at that JSON pointer (null when missing), so a
  // reply can echo what was asked. A reaction is {"on": {"open": endpoint} | {"rpc": method,
  // "args": {...}}, optional "nth": n, optional "argsOf": method}, "send": [{"stream": endpoint, "items": [...] | "item": v
  // (a call's reaction fills their "{{args:POINTER}}" texts from the call's arguments too),
  // "raw": [text...], "drop": bool, "delayMs": n}]}; "mux": {"stall": n} leaves the next n mux
  // handshakes unanswered. "workspaceFolder": PATH serves the workspace files of that real folder
  // (serve_workspace_folder). "held": [{"event", "eventId", "agentId", "request"}] holds those
  // interactions open from the start (hold_interaction). Returns an error text or nothing.
  std::optional<std::string> load_script(const nlohmann::json& script);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// workspaceFiles/list and workspaceFiles/read (pages of lines) and the bytes at /api/file?path=
// served from the real `folder`, as a local Host serves them; paths outside it are refused.
void serve_workspace_folder(FakeHost& host, const std::filesystem::path& folder);

}  // namespace veknative::fakes
