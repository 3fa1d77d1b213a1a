// The Host connection's streams over the multiplexed socket: opening and following them, and
// turning each stream's frames into Host events.
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "protocol/mux.hpp"
#include "vek/wire/frame_records.hpp"
#include "vek/wire/host_json.hpp"
#include "vek/wire/json_access.hpp"
#include "vek/wire/records_ahead.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::protocol {

using nlohmann::json;

std::string StreamState::next_id(std::string_view prefix) { return fmt::format("{}{}", prefix, counter++); }

void StreamState::open(const std::string& id, std::string_view endpoint, json payload) {
  if (send_frame) send_frame(vek::wire::mux_open_frame(id, endpoint, std::move(payload)));
}

void StreamState::cancel(const std::string& id) {
  if (send_frame) send_frame(vek::wire::mux_cancel_frame(id));
}

void open_standing_streams(StreamState& state, bool no_interactions) {
  const json args = json{{"args", json::object()}};
  state.open("control", "session/control", args);
  state.open("workspace", "workspace/follow", args);
  if (!no_interactions) state.open("events", "$events", args);
  state.registry.clear();
  if (!no_interactions) state.registry["events"] = StreamKind{StreamKindTag::Events};
  state.registry["control"] = StreamKind{StreamKindTag::Control};
  state.registry["workspace"] = StreamKind{StreamKindTag::Workspace};
  state.counter = 1;
  state.session_stream.reset();
  state.job_follow.reset();
  state.watch.reset();
  state.terminal.reset();
  state.terminal_seq = 0;
  state.events_client_id.reset();
  state.keep_snapshot_text = false;
}

void follow_session_stream(StreamState& state, const std::string& session_id) {
  if (state.session_stream) {
    auto old = std::move(state.session_stream->first);
    state.session_stream.reset();
    state.cancel(old);
    state.registry.erase(old);
  }
  std::string id = state.next_id("follow-");
  StreamKind kind{StreamKindTag::Session};
  kind.session_id = session_id;
  state.registry[id] = kind;
  // The socket skims the snapshot the follow brings against what the owner holds of the session
  // (armed before the open frame goes, so that no reply comes before it).
  if (state.skim_snapshot) {
    std::optional<HeldEnd> held;
    if (state.held_end && !state.keep_snapshot_text) held = state.held_end(session_id);
    std::optional<SnapshotSkimTarget> target;
    if (held) {
      target.emplace(SnapshotSkimTarget{id, held->seq});
      for (const auto& [session, prefix] : state.snapshot_prefixes)
        if (session == session_id) target->prefix = prefix;
    } else if (!state.keep_snapshot_text) {
      // None of it held: the snapshot's records are read as it comes, its text given up.
      target.emplace(SnapshotSkimTarget{id, 0, nullptr, true});
    }
    state.skim_snapshot(std::move(target));
  }
  state.open(id, "session/follow",
             json{{"args",
                   {{"request",
                     {{"address", {{"kind", "session"}, {"sessionId", session_id}}}, {"assistantStream", true}}}}}});
  state.session_stream = std::make_pair(id, session_id);
}

namespace {

// Requests for the user's answer kept with their session at most: past it (a Host that never
// withdraws them), a new one's answer goes beside the others rather than in its session's place.
constexpr std::size_t kMostInteractionsKept = 4096;

using vek::wire::json_member;
std::string text_member(const json& v, const char* key) {
  const json* m = json_member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}
json member_copy(const json& v, const char* key) {
  const json* m = json_member(v, key);
  return m ? *m : json();
}
double number_member(const json& v, const char* key) {
  const json* m = json_member(v, key);
  return m && m->is_number() ? m->get<double>() : 0.0;
}
std::vector<std::string> text_list_member(const json& v, const char* key) {
  std::vector<std::string> out;
  const json* m = json_member(v, key);
  if (m && m->is_array())
    for (const auto& e : *m)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}
std::vector<json> array_member(const json& v, const char* key) {
  const json* m = json_member(v, key);
  if (m && m->is_array()) return std::vector<json>(m->begin(), m->end());
  return {};
}

void decode_events_frame(const json& v, StreamState& state, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "ready") {
    const json* id = json_member(v, "clientId");
    if (id && id->is_string())
      state.events_client_id = id->get<std::string>();
    else
      state.events_client_id.reset();
    state.ready_seen = true;
    events.send(ev::Connected{});
  } else if (type == "emit") {
    events.send(ev::Emit{text_member(v, "event"), array_member(v, "args")});
  } else if (type == "waterfall") {
    if (!state.events_client_id) return;
    std::string event_id = text_member(v, "eventId");
    std::string agent_id = text_member(v, "agentId");
    if (state.interaction_sessions.size() < kMostInteractionsKept || state.interaction_sessions.contains(event_id))
      state.interaction_sessions[event_id] = agent_id;
    events.send(ev::Waterfall{text_member(v, "event"), std::move(event_id), std::move(agent_id),
                              member_copy(v, "request"), *state.events_client_id});
  } else if (type == "cancel") {
    std::string event_id = text_member(v, "eventId");
    state.interaction_sessions.erase(event_id);
    events.send(ev::WaterfallCancelled{std::move(event_id)});
  }
}

void decode_control_frame(const json& v, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "baseline") {
    events.send(ev::ControlBaseline{member_copy(v, "value")});
  } else if (type == "projection") {
    const std::string session_id = text_member(v, "sessionId");
    const double seq = number_member(v, "seq");
    const json* changes = json_member(v, "changes");
    if (changes && changes->is_array()) {
      for (const auto& c : *changes) {
        const json* key = json_member(c, "key");
        if (!key || !key->is_string()) continue;
        events.send(ev::ControlProjection{session_id, key->get<std::string>(), member_copy(c, "val"), seq});
      }
    } else if (const json* key = json_member(v, "key"); key && key->is_string()) {
      events.send(ev::ControlProjection{session_id, key->get<std::string>(), member_copy(v, "value"), seq});
    }
  }
}

WorkspaceBaseline baseline_or_empty(const json& v) {
  const json* m = json_member(v, "value");
  if (!m) return WorkspaceBaseline{};
  auto r = vek::wire::read_workspace_baseline(*m);
  return r ? std::move(*r) : WorkspaceBaseline{};
}

void decode_workspace_frame(const json& v, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "baseline") {
    events.send(ev::WorkspaceBaseline{baseline_or_empty(v)});
  } else if (type == "replace") {
    events.send(ev::WorkspaceReplace{baseline_or_empty(v)});
  } else if (type == "upsert") {
    const json* w = json_member(v, "workspace");
    if (!w) return;
    auto r = vek::wire::read_workspace_view(*w);
    if (r) events.send(ev::WorkspaceUpsert{std::move(*r)});
  } else if (type == "remove") {
    const json* id = json_member(v, "workspaceId");
    if (id && id->is_string()) events.send(ev::WorkspaceRemoved{id->get<std::string>()});
  } else if (type == "order") {
    events.send(ev::WorkspaceOrder{text_list_member(v, "workspaceIds")});
  } else if (type == "archived") {
    events.send(ev::WorkspaceArchived{text_list_member(v, "archivedSessionIds")});
  } else if (type == "pinned") {
    events.send(ev::WorkspacePinned{text_list_member(v, "pinnedSessionIds")});
  }
}

// `records`: the snapshot's records when the frame decoder read them already (`from_held_end`:
// from the last event the owner holds on).
void decode_session_frame(json& v, std::optional<std::vector<SessionWireEvent>>& records, bool from_held_end,
                          const std::string& session_id, const StreamState& state, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "snapshot") {
    SessionSnapshot s;
    s.session_id = session_id;
    s.header = member_copy(v, "header");
    s.cursor = number_member(v, "cursor");
    if (records) {
      s.records = std::move(*records);
      s.from_held_end = from_held_end;
    } else if (json* list = v.is_object() && v.contains("records") ? &v["records"] : nullptr)
      s.records = vek::wire::session_page_events(std::move(*list));
    const json* more = json_member(v, "hasMore");
    s.has_more = more && more->is_boolean() && more->get<bool>();
    s.projections = member_copy(v, "projections");
    if (const json* a = json_member(v, "assistantStream")) s.assistant_stream = *a;
    if (state.prepare_snapshot) state.prepare_snapshot(s);
    events.send(ev::Snapshot{std::move(s)});
  } else if (type == "event") {
    const json* e = json_member(v, "event");
    if (!e) return;
    auto r = vek::wire::read_session_wire_event(*e);
    if (r) events.send(ev::Event{session_id, std::move(*r)});
  } else if (type == "assistant-stream") {
    events.send(ev::AssistantFrame{session_id, member_copy(v, "frame")});
  }
}

void decode_file_watch_frame(const json& v, const Sender<HostEvent>& events) {
  const std::string kind = text_member(v, "kind");
  if (kind == "ready")
    events.send(ev::FileWatchReady{std::string()});
  else if (kind == "change")
    events.send(ev::FileWatchChanged{member_copy(v, "change")});
}

}  // namespace

namespace {

// Follows the followed session again, its next snapshot read keeping its text and whole.
void follow_again_whole(StreamState& state, const char* why) {
  std::fprintf(stderr, "vek: %s; following the session again\n", why);
  state.keep_snapshot_text = true;
  if (state.session_stream) follow_session_stream(state, std::string(state.session_stream->second));
}

// The snapshots shorter than this are skimmed by scanning them: no prefix of theirs is noted.
constexpr std::size_t kPrefixNotedLeast = std::size_t{64} << 10;
// The sessions whose last snapshot's prefix is noted.
constexpr std::size_t kPrefixesNoted = 4;

// Notes the prefix of the followed session's snapshot just read whole (none: it has none to note).
void note_prefix(StreamState& state, std::optional<vek::wire::SnapshotPrefix> prefix) {
  const std::string& session_id = state.session_stream->second;
  auto& notes = state.snapshot_prefixes;
  std::erase_if(notes, [&](const auto& note) { return note.first == session_id; });
  if (!prefix) return;
  if (notes.size() >= kPrefixesNoted) notes.pop_back();
  notes.emplace(notes.begin(), session_id, std::make_shared<const vek::wire::SnapshotPrefix>(std::move(*prefix)));
}

// A frame that does not decode is dropped; one of more values than its size allows is no Host's.
// (A text given up is still whole where nothing was given: only pages that went make it not.)
void refused_past_budget(const std::string& text, StreamState& state) {
  if (vek::wire::past_frame_value_budget(text, "value"))
    state.misbehaved = fmt::format("it sent a message of more than {} values in {} bytes",
                                   vek::wire::frame_value_budget(text, "value"), text.size());
}

// The frame decoded: a session snapshot's records are read straight into events, from the held
// end where `held` is given; none where it does not read, or where a snapshot whose records went
// as it was read stands for nothing (the follow is asked for again where it was the followed one).
std::optional<vek::wire::FrameWithRecords> decode_frame(const std::string& text, std::string* given_up, bool cut,
                                                        bool changed, StreamState& state,
                                                        const std::optional<HeldEnd>& held) {
  std::optional<vek::wire::FrameWithRecords> decoded;
  if (held) {
    decoded = vek::wire::decode_frame_from_mark(text, "value", {held->seq, held->time, held->kind});
  } else if (given_up && !state.keep_snapshot_text) {
    bool gone = false;
    decoded = vek::wire::decode_frame_giving_up_text(*given_up, "value", gone);
    if (!decoded && gone && !cut) {
      // Out of the ordinary past the point where its text went: asked for again, to be read whole.
      follow_again_whole(state, "a long Host frame did not read as it went");
      return std::nullopt;
    }
  } else {
    decoded = vek::wire::decode_frame_with_records(text, "value");
  }
  // A snapshot whose records went as it was read stands for the one sent only where it reads from
  // the held end, as the followed stream's; else what it lost is asked for again.
  if (cut) {
    const bool followed =
        state.session_stream && (!decoded || text_member(decoded->frame, "streamId") == state.session_stream->first);
    if (!(decoded && decoded->from_mark && followed)) {
      // (One of a stream followed no more is dropped as any of its frames is.)
      if (followed)
        follow_again_whole(state,
                           changed ? "a session snapshot came back with other bytes where the window holds its records"
                                   : "a session snapshot left out more than the window holds");
      return std::nullopt;
    }
  }
  if (!decoded) refused_past_budget(text, state);
  return decoded;
}

// A stream's end frame: the stream is forgotten, and the follow ends where it was the followed
// session's.
void stream_ended(const std::string& id, StreamState& state, std::optional<std::string>& followed_session,
                  const Sender<HostEvent>& events) {
  if (state.watch && *state.watch == id) state.watch.reset();
  if (state.terminal && state.terminal->stream_id == id) {
    state.terminal.reset();
    events.send(ev::TerminalClosed{});
  }
  auto it = state.registry.find(id);
  if (it == state.registry.end()) return;
  StreamKind kind = std::move(it->second);
  state.registry.erase(it);
  if (kind.tag == StreamKindTag::Session && state.session_stream && state.session_stream->first == id) {
    state.session_stream.reset();
    followed_session.reset();
    events.send(ev::FollowEnded{kind.session_id});
  }
}

// A stream's error frame: the failure is told, and the followed session's follow ends with it.
void stream_failed(const json& frame, const std::string& id, StreamState& state,
                   std::optional<std::string>& followed_session, const Sender<HostEvent>& events) {
  const json err_obj = member_copy(frame, "error");
  const json* code = json_member(err_obj, "code");
  const json* message = json_member(err_obj, "message");
  ev::Error failure{"stream " + id, code && code->is_string() ? code->get<std::string>() : "gateway/error",
                    message && message->is_string() ? message->get<std::string>() : "stream failed"};
  events.send(failure);
  // The followed session's stream failed (a Host that does not have the session fails its
  // follow): nothing more comes of it, so the follow ends as at its end frame, and the stream is
  // cancelled, so that late items of it are dropped.
  if (state.session_stream && state.session_stream->first == id) {
    std::string session_id = std::move(state.session_stream->second);
    state.session_stream.reset();
    state.registry.erase(id);
    state.cancel(id);
    followed_session.reset();
    events.send(ev::FollowEnded{std::move(session_id), true, std::move(failure.code), std::move(failure.message)});
  }
}

// An item of a stream, handed to the decoder of the stream's kind.
void stream_item(json& frame, const std::string& id, vek::wire::FrameWithRecords& decoded, bool from_held_end,
                 StreamState& state, const Sender<HostEvent>& events) {
  if (!frame.is_object() || !frame.contains("value")) return;
  auto it = state.registry.find(id);
  if (it == state.registry.end()) return;
  json& value = frame["value"];
  switch (it->second.tag) {
    case StreamKindTag::Events: decode_events_frame(value, state, events); break;
    case StreamKindTag::Control: decode_control_frame(value, events); break;
    case StreamKindTag::Workspace: decode_workspace_frame(value, events); break;
    case StreamKindTag::Session:
      if (!state.session_stream || state.session_stream->first != id) return;  // a stale stream
      decode_session_frame(value, decoded.records, from_held_end, it->second.session_id, state, events);
      break;
    case StreamKindTag::Watch: decode_file_watch_frame(value, events); break;
    case StreamKindTag::Terminal: events.send(ev::TerminalFrame{std::move(value)}); break;
    case StreamKindTag::Jobs: events.send(ev::JobsList{array_member(value, "jobs")}); break;
    case StreamKindTag::JobFollow: events.send(ev::JobFollowFrame{std::move(value)}); break;
  }
}

// `given_up`: the text itself, when the caller gives it up; `ahead`: what was read of it as it came.
void handle_frame(const std::string& text, std::string* given_up, bool cut, bool changed, StreamState& state,
                  std::optional<std::string>& followed_session, const Sender<HostEvent>& events,
                  vek::wire::RecordsAhead* ahead = nullptr) {
  // A session snapshot's records are read straight into events as the frame is decoded; those of
  // the followed session before the last event the owner holds of it are left out, unread, when
  // the snapshot holds that event (among the records of its last sequence number, the one of its
  // time and kind): else the whole snapshot is read.
  std::optional<HeldEnd> held;
  if (state.session_stream && state.held_end) held = state.held_end(state.session_stream->second);
  // The followed session's snapshot read whole: what its records begin with is noted (before its
  // text goes), for the skim of the next one.
  std::optional<vek::wire::SnapshotPrefix> prefix;
  const bool whole_snapshot = !cut && state.session_stream;
  const bool noted = whole_snapshot && text.size() >= kPrefixNotedLeast;
  std::optional<vek::wire::FrameWithRecords> decoded;
  if (ahead) {
    // Read as it came where it is to be read so (else stopped), its prefix from what stayed of it.
    bool gone = false;
    if (!held && given_up && !state.keep_snapshot_text && !cut) {
      decoded = ahead->decode(*given_up, gone);
    } else {
      ahead->stop();
      gone = ahead->text_gone();
    }
    if (!decoded && gone) return follow_again_whole(state, "a long Host frame did not read as it came");
    if (decoded && noted) prefix = ahead->prefix(text, state.session_stream->first);
  }
  if (!decoded) {
    if (noted) prefix = vek::wire::snapshot_prefix(text, "value", state.session_stream->first);
    decoded = decode_frame(text, given_up, cut, changed, state, held);
  }
  if (!decoded) return;
  if (decoded->records) state.keep_snapshot_text = false;
  json& frame = decoded->frame;
  const std::string type = text_member(frame, "type");
  const std::string id = text_member(frame, "streamId");
  if (whole_snapshot && decoded->records && id == state.session_stream->first) note_prefix(state, std::move(prefix));
  if (!decoded->from_mark) held.reset();
  if (held && id != state.session_stream->first) {
    held.reset();
    // (The frame is read again into the same place: `frame` stays the frame.)
    decoded = vek::wire::decode_frame_with_records(text, "value");
    if (!decoded) return refused_past_budget(text, state);
  }
  // The text is read: what the frame holds is its own (its strings copied, or in the parser's
  // buffer that the records' store keeps), so a text given up goes before the snapshot's
  // transcript is made from the records.
  if (given_up) std::string().swap(*given_up);

  if (type == "end") return stream_ended(id, state, followed_session, events);
  if (type == "error") return stream_failed(frame, id, state, followed_session, events);
  if (type == "item") stream_item(frame, id, *decoded, held.has_value(), state, events);
}

}  // namespace

void handle_mux_frame(const std::string& text, StreamState& state, std::optional<std::string>& followed_session,
                      const Sender<HostEvent>& events) {
  handle_frame(text, nullptr, false, false, state, followed_session, events);
}

void handle_mux_frame(std::string&& text, StreamState& state, std::optional<std::string>& followed_session,
                      const Sender<HostEvent>& events, bool cut, bool changed,
                      std::shared_ptr<vek::wire::RecordsAhead> ahead) {
  handle_frame(text, &text, cut, changed, state, followed_session, events, ahead.get());
}

}  // namespace veknative::protocol
