// Folding of connection, session, interaction, projection and workspace events.
#include <algorithm>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "model/fold_internal.hpp"
#include "model/host_records.hpp"
#include "vek/wire/projection.hpp"
#include "vek/wire/titles.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::model {

using nlohmann::json;
using vek::wire::json_member;
using vek::wire::json_optional_string;
using vek::wire::json_string_member;

namespace {

// The Host client's thread reads which transcripts are held (a moved-from model has no record).
void note_held(const SessionModel& m) {
  if (m.held_transcripts) m.held_transcripts->note(m);
}

}  // namespace

namespace detail {

void log_skipped(std::string_view what) {
  static const auto log = base::logger("VEKNative::model");
  log->debug("model: skipped {}", what);
}

namespace {

std::map<std::string, json>& session_map(SessionModel& m, const std::string& session_id) {
  return m.projections[session_id];
}

// True when a value was new or other than the one held.
bool merge_values(std::map<std::string, json>& target, json values) {
  bool changed = false;
  for (auto& [key, value] : values.items()) {
    auto [it, added] = target.try_emplace(key);
    if (!added && it->second == value) continue;
    it->second = std::move(value);
    changed = true;
  }
  return changed;
}

// Every card (approval or question) of one interaction.
template <class Model, class F>
void for_each_card(Model& m, std::string_view event_id, F&& f) {
  for (auto& a : m.approvals)
    if (a.event_id == event_id) f(a);
  for (auto& q : m.questions)
    if (q.event_id == event_id) f(q);
}

// Whether two cards stand for one request of the agent: the same session and the same tool call,
// or, for questions the request names no call for, the same questions. A Host started anew sends
// the requests it still holds under event ids of its own.
bool same_request(const PendingApproval& a, const PendingApproval& b) {
  return a.agent_id == b.agent_id && a.call_id && a.call_id == b.call_id;
}
bool same_request(const PendingQuestion& a, const PendingQuestion& b) {
  if (a.agent_id != b.agent_id) return false;
  if (a.call_id || b.call_id) return a.call_id == b.call_id;
  return std::equal(a.questions.begin(), a.questions.end(), b.questions.begin(), b.questions.end(),
                    [](const auto& x, const auto& y) { return x.id == y.id && x.question == y.question; });
}
// Whether an answered interaction's line tells of the request a card stands for (the same test).
bool answered_request(const AnsweredInteraction& d, const PendingApproval& a) {
  return d.approval && d.agent_id == a.agent_id && d.call_id && d.call_id == a.call_id;
}
bool answered_request(const AnsweredInteraction& d, const PendingQuestion& q) {
  if (d.approval || d.agent_id != q.agent_id) return false;
  if (d.call_id || q.call_id) return d.call_id == q.call_id;
  return q.questions.size() == 1 && d.subject == q.questions.front().question;
}

// The lines of earlier answers to the request a card stands for go: a request shows once, as its
// card while it waits and as one line once answered.
template <class Card>
void forget_answers(SessionModel& m, const Card& card) {
  std::erase_if(m.answered, [&](const AnsweredInteraction& d) { return answered_request(d, card); });
}

// Adds a card, or replaces the one with its event id (the Host sends every pending interaction
// again on each new events stream); the replaced card's place and answer state stay. A card held
// from an earlier events stream for the same request gives way to the one sent now, in its place.
template <class Card>
void put_card(SessionModel& m, std::vector<Card>& list, Card card) {
  forget_answers(m, card);
  auto it = std::find_if(list.begin(), list.end(), [&](const Card& c) { return c.event_id == card.event_id; });
  if (it == list.end()) {
    auto held =
        std::find_if(list.begin(), list.end(), [&](const Card& c) { return !c.resent && same_request(c, card); });
    if (held == list.end()) {
      list.push_back(std::move(card));
      return;
    }
    if constexpr (std::is_same_v<Card, PendingQuestion>) card.replaces = held->event_id;
    *held = std::move(card);
    return;
  }
  // A card whose answer's reply was lost, sent again, is one the Host still waits on.
  card.answering = it->answering && !it->answer_lost;
  card.refusal = std::move(it->refusal);
  card.answer = std::move(it->answer);
  *it = std::move(card);
}

}  // namespace

// ---- connection and sessions ----------------------------------------------------------------

void Fold::operator()(ev::Connected&&) {
  m.connection = Connection::Connected;
  m.host_not_answering = false;
  m.disconnect_reason.clear();
  m.token_refused = false;
  m.disconnect_fault = protocol::ev::PeerFault::None;
  // A new events stream: its client id comes with the interactions the Host sends again, and an
  // answer still unsettled cannot block its card for good.
  m.events_client_id.reset();
  // Every card waits for the Host to send it again: a Host started anew holds none of them.
  for (auto& a : m.approvals) a.answering = false, a.answer_lost = false, a.resent = false;
  for (auto& q : m.questions) q.answering = false, q.answer_lost = false, q.resent = false;
  m.cards_unsettled = !m.approvals.empty() || !m.questions.empty();
  status(Note::Connected);
  effects.push_back(effect::RefreshSessions{});
  if (m.open_session) effects.push_back(effect::LoadGoals{m.open_session->session_id});
}

void Fold::operator()(ev::Disconnected&& e) {
  m.connection = Connection::Disconnected;
  m.host_not_answering = false;
  m.disconnect_reason = e.reason;
  m.token_refused = e.token_refused;
  m.disconnect_fault = e.fault;
  m.events_client_id.reset();
  status(Note::Disconnected, {{"reason", e.reason}});
}

void Fold::operator()(ev::HostAnswering&& e) { m.host_not_answering = !e.answering; }

// The status line says what became of the call in words: the Host's own where it refused, ours
// where no answer came. The call's method and code are for the log, which the client writes.
void Fold::operator()(ev::Error&& e) {
  switch (e.failure) {
    case protocol::RpcFailure::Unreachable: return status(Note::HostUnreachable);
    case protocol::RpcFailure::AnswerLost: return status(Note::HostAnswerLost);
    case protocol::RpcFailure::TimedOut: return status(Note::HostAnswerLate);
    case protocol::RpcFailure::Refused: break;
  }
  status_text(e.message.empty() ? e.code : e.message);
}

void Fold::operator()(ev::SessionList&& e) {
  m.sessions = std::move(e.sessions);
  m.sessions_loaded = true;
  ++m.list_revision;
  status(Note::SessionCount, {{"count", std::to_string(m.sessions.size())}});
}

void Fold::operator()(ev::SessionCreated&&) { status(Note::SessionCreated); }

void Fold::operator()(ev::Snapshot&& e) {
  auto& snap = e.snapshot;
  // What the fold does not take of the snapshot goes with the records let go, away from the
  // window's thread.
  const auto release = [&] {
    if (m.released_records.empty()) {
      m.released_records = std::move(snap.records);
    } else {
      m.released_records.insert(m.released_records.end(), std::make_move_iterator(snap.records.begin()),
                                std::make_move_iterator(snap.records.end()));
    }
    if (snap.prepared) m.released_prepared.push_back(std::move(snap.prepared));
  };
  if (m.selected_session_id && *m.selected_session_id != snap.session_id) {
    release();
    bump = false;
    return;
  }
  const std::string id = snap.session_id;
  // Whether the selection or the Host's hold of the session changes here, beside the transcript.
  const bool noted = !m.selected_session_id || m.session_not_on_host == id;
  if (!m.selected_session_id) m.selected_session_id = id;
  if (m.session_not_on_host == id) m.session_not_on_host.reset();  // the Host has it (again)
  // A transcript open already (kept from an earlier visit, or followed before a reconnect) takes
  // only what is new, when the snapshot continues it; one that brought nothing it shows changes no
  // revision (the window draws nothing for it).
  const auto caught = m.open_session ? transcript_catch_up(*m.open_session, snap) : CatchUp::NotContinued;
  if (caught != CatchUp::NotContinued) {
    release();
    bump = noted || caught == CatchUp::Changed;
  } else if (snap.from_held_end) {
    // The snapshot was read from the end of a history the window held, which it no longer does
    // (it let that transcript go while the snapshot was on its way): the session is followed
    // again, for all of its history.
    release();
    if (m.open_session && m.open_session->session_id == id) m.open_session.reset();
    note_held(m);
    effects.push_back(effect::OpenSession{id});
    return;
  } else {
    m.open_session = transcript_from_snapshot(std::move(snap));
  }
  note_held(m);
  status(Note::SessionOpened);
  effects.push_back(effect::LoadGoals{id});
}

void Fold::operator()(ev::Event&& e) {
  if (!is_open(e.session_id)) {
    bump = false;
    return;
  }
  const std::string& type = e.event.kind;
  const bool goals = type == "turn/start" || type == "turn/end" || type == "goal/change";
  // A card whose answer's reply was lost: the call's result or the turn's end shows the Host took
  // the answer.
  if (type == "turn/end" || type == "tool/result") {
    std::optional<std::string_view> call;
    if (type == "tool/result") call = vek::wire::tool_result_call_id(*e.event.data);
    std::vector<std::string> settled;
    const auto went_on = [&](const auto& card) {
      return card.answer_lost && card.agent_id == e.session_id &&
             (type == "turn/end" || (call && card.call_id == *call));
    };
    for (const auto& a : m.approvals)
      if (went_on(a)) settled.push_back(a.event_id);
    for (const auto& q : m.questions)
      if (went_on(q)) settled.push_back(q.event_id);
    for (const auto& id : settled) settle_answered(id);
  }
  transcript_push_event(*m.open_session, std::move(e.event));
  if (goals) effects.push_back(effect::LoadGoals{e.session_id});
}

void Fold::operator()(ev::GoalSnapshot&& e) {
  if (!is_open(e.session_id)) {
    bump = false;
    return;
  }
  // The same goal again (or none, of a session without one) changes nothing shown.
  bump = e.goal && transcript_apply_goal_snapshot(*m.open_session, *e.goal);
}

void Fold::operator()(ev::PageLoaded&& e) {
  if (!is_open(e.session_id)) {
    bump = false;
    return;
  }
  transcript_merge_older_page(*m.open_session, std::move(e.records), e.has_more);
  status(Note::OlderPageLoaded, {{"count", std::to_string(m.open_session->trace_rows.size())}});
}

void Fold::operator()(ev::AssistantFrame&& e) {
  if (!is_open(e.session_id)) {
    bump = false;
    return;
  }
  vek::wire::read_stream_chunk(m.open_session->active_attempt, e.frame);
}

void Fold::operator()(ev::FollowEnded&& e) {
  status(Note::StreamEnded);
  if (!e.failed) return;
  // The Host failed the follow: it does not have the session. Nothing will end the turn it was
  // running here, so the session stops running where it stands.
  m.session_not_on_host = e.session_id;
  if (is_open(e.session_id)) {
    auto& open = *m.open_session;
    open.turn_running = false;
    if (open.active_attempt) open.active_attempt->streaming = false;
  }
}
// A new prompt begins a new part of the conversation: the traces of its session's answered
// interactions go.
void Fold::operator()(ev::PromptAccepted&& e) {
  std::erase_if(m.answered, [&](const AnsweredInteraction& d) { return d.agent_id == e.session_id; });
  status(Note::PromptAccepted);
}

void Fold::operator()(ev::SearchResults&& e) {
  m.search_results = std::move(e.items);
  status(Note::SearchResultCount, {{"count", std::to_string(m.search_results.size())}});
}

void Fold::operator()(ev::SessionRenamed&& e) {
  for (auto& s : m.sessions) {
    if (s.session_id == e.session_id) {
      s.title_override = e.title;
      ++m.list_revision;
      break;
    }
  }
  status(Note::Renamed, {{"title", e.title}});
}

void Fold::operator()(ev::SessionForked&& e) {
  status(Note::Forked, {{"id", session_short_id(e.session_id)}});
  effects.push_back(effect::RefreshSessions{});
  effects.push_back(effect::OpenSession{std::move(e.session_id)});
}

void Fold::operator()(ev::SessionExported&& e) { status(Note::LogExported, {{"path", e.path}}); }

void Fold::operator()(ev::CommandExecuted&& e) {
  if (!e.matched) {
    status(Note::UnknownCommand);
  } else if (e.text && !e.text->empty()) {
    status_text(std::move(*e.text));
  } else {
    status(e.is_error ? Note::CommandFailed : Note::CommandExecuted);
  }
}

void Fold::operator()(ev::CommandFailed&& e) {
  status(Note::CallFailed, {{"context", e.context}, {"message", e.message}});
}

void Fold::operator()(ev::Emit&& e) {
  if (e.event == "api-session/added" || e.event == "api-session/removed" || e.event == "api-session/activity") {
    effects.push_back(effect::RefreshSessions{});
    return;
  }
  if (e.event != "api-session/status") return;
  if (e.args.empty() || !e.args[0].is_string()) {
    log_skipped("api-session/status without a session id");
    return;
  }
  const auto& id = e.args[0].get_ref<const std::string&>();
  for (auto& s : m.sessions) {
    if (s.session_id == id) {
      s.running = e.args.size() > 1 && e.args[1].is_boolean() && e.args[1].get<bool>();
      s.agent_available = true;
      ++m.list_revision;
      break;
    }
  }
}

// ---- interactions ---------------------------------------------------------------------------

void Fold::operator()(ev::Waterfall&& e) {
  if (!e.client_id.empty()) m.events_client_id = e.client_id;
  if (e.event == "approval/request") {
    PendingApproval a;
    a.agent_id = std::move(e.agent_id);
    a.event = std::move(e.event);
    a.event_id = std::move(e.event_id);
    a.client_id = std::move(e.client_id);
    a.tool_name = json_optional_string(e.request, "toolName").value_or("tool");
    a.reason = json_optional_string(e.request, "reason");
    a.call_id = json_optional_string(e.request, "callId");
    put_card(m, m.approvals, std::move(a));
    status(Note::ApprovalRequested);
  } else if (e.event == "user-questions/request") {
    auto questions = read_questions(e.request);
    if (questions.empty()) {
      status(Note::QuestionWithoutQuestions);
      return;
    }
    PendingQuestion q;
    q.agent_id = std::move(e.agent_id);
    q.event_id = std::move(e.event_id);
    q.client_id = std::move(e.client_id);
    q.questions = std::move(questions);
    q.call_id = json_optional_string(e.request, "callId");
    put_card(m, m.questions, std::move(q));
    status(Note::QuestionRequested);
  } else {
    status(Note::UnhandledInteraction, {{"event", e.event}});
  }
}

void Fold::operator()(ev::WaterfallCancelled&& e) {
  std::erase_if(m.approvals, [&](const PendingApproval& a) { return a.event_id == e.event_id; });
  std::erase_if(m.questions, [&](const PendingQuestion& q) { return q.event_id == e.event_id; });
}

void Fold::settle_answered(const std::string& event_id) {
  // The cards go; what was decided stays in the transcript, where the card stood.
  const auto place = [&](const std::string& agent) -> std::optional<std::uint64_t> {
    const auto& open = m.open_session;
    if (!open || open->session_id != agent || open->items.empty()) return std::nullopt;
    return open->items.back().seq();
  };
  for (const auto& a : m.approvals) {
    if (a.event_id != event_id) continue;
    forget_answers(m, a);
    m.answered.push_back({a.agent_id, a.event_id, true, a.tool_name, a.answer, place(a.agent_id), a.call_id});
  }
  for (const auto& q : m.questions) {
    if (q.event_id != event_id) continue;
    forget_answers(m, q);
    m.answered.push_back({q.agent_id, q.event_id, false,
                          q.questions.empty() ? std::string() : q.questions.front().question, q.answer,
                          place(q.agent_id), q.call_id});
  }
  constexpr std::size_t kKept = 64;
  if (m.answered.size() > kKept) m.answered.erase(m.answered.begin(), m.answered.end() - kKept);
  (*this)(ev::WaterfallCancelled{event_id});
}

void Fold::operator()(ev::EventAnswered&& e) {
  if (e.accepted) return settle_answered(e.event_id);
  static const auto log = base::logger("VEKNative::model");
  // No answer of the Host's came back: it may have taken the answer. The card waits, answering,
  // until the session's records show the Host went on, or the Host sends it again.
  const bool never_left = e.code == "host/disconnected" || e.message.starts_with("Failed to connect");
  if (!host_refusal_code(e.code) && !never_left) {
    for_each_card(m, e.event_id, [&](auto& card) {
      card.answering = true;
      card.answer_lost = true;
    });
    log->warn("answer to {}: the Host's reply was lost: {}", base::log_escape(e.event_id),
              base::log_escape(refusal_line("call failed", "$events/result", e.code, e.message)));
    return;
  }
  // The Host no longer holds the interaction (it ended, or the Host started anew): its card goes.
  if (answer_not_open(e.code)) {
    (*this)(ev::WaterfallCancelled{std::move(e.event_id)});
    return;
  }
  bool kept = false;
  for_each_card(m, e.event_id, [&](auto& card) {
    card.answering = false;
    card.refusal = AnswerRefusal{e.code, e.message};
    kept = true;
  });
  if (!kept) return;
  log->warn("answer to {} refused: {}", base::log_escape(e.event_id),
            base::log_escape(refusal_line("Host refused", "$events/result", e.code, e.message)));
}

// ---- control projections --------------------------------------------------------------------

void Fold::operator()(ev::ControlBaseline&& e) {
  bump = false;
  ++m.projections_revision;
  json* all =
      e.projections.is_object() && e.projections.contains("projections") ? &e.projections["projections"] : nullptr;
  if (!all || !all->is_object()) {
    log_skipped("control baseline without a projections object");
    return;
  }
  for (auto& [session_id, entry] : all->items()) {
    if (!entry.is_object()) continue;
    auto values = entry.find("values");
    if (values == entry.end() || !values->is_object()) continue;
    merge_values(session_map(m, session_id), std::move(*values));
  }
}

void Fold::operator()(ev::ControlProjection&& e) {
  bump = false;
  ++m.projections_revision;
  session_map(m, e.session_id)[e.key] = std::move(e.value);
}

void Fold::operator()(ev::SessionProjections&& e) {
  if (!e.values.is_object()) {
    log_skipped("session projections that are not an object");
    bump = false;
    return;
  }
  // The values the window holds already, sent again, change nothing shown (a session's first
  // projections do, even none: they tell that its settings came).
  const bool first = !m.projections.contains(e.session_id);
  bump = merge_values(session_map(m, e.session_id), std::move(e.values)) || first;
}

void Fold::operator()(ev::ModelSelected&& e) {
  json selection = {{"provider", e.selection.provider}, {"model", e.selection.model}};
  if (e.selection.reasoning_effort) selection["reasoningEffort"] = *e.selection.reasoning_effort;
  json& value = session_map(m, e.session_id)["modelSelection"];
  // A value of another kind than an object is replaced by a fresh object.
  if (!value.is_object()) value = json::object();
  value["next"] = selection;
  value["lastUsed"] = std::move(selection);
  status(Note::ModelSelected,
         {{"provider", e.selection.provider}, {"model", e.selection.model}, {"id", session_short_id(e.session_id)}});
}

// ---- workspaces -----------------------------------------------------------------------------

namespace {

void apply_workspace_baseline(SessionModel& m, WorkspaceBaseline&& b) {
  m.workspaces = std::move(b.items);
  m.archived_session_ids = std::move(b.archived_session_ids);
  m.pinned_session_ids = std::move(b.pinned_session_ids);
  m.workspaces_loaded = true;
  ++m.list_revision;
}

void upsert_workspace(SessionModel& m, WorkspaceView&& w) {
  auto it = std::find_if(m.workspaces.begin(), m.workspaces.end(),
                         [&](const WorkspaceView& x) { return x.workspace_id == w.workspace_id; });
  if (it != m.workspaces.end()) {
    *it = std::move(w);
  } else {
    m.workspaces.push_back(std::move(w));
  }
  ++m.list_revision;
}

}  // namespace

void Fold::operator()(ev::WorkspaceBaseline&& e) { apply_workspace_baseline(m, std::move(e.baseline)); }
void Fold::operator()(ev::WorkspaceReplace&& e) { apply_workspace_baseline(m, std::move(e.baseline)); }
void Fold::operator()(ev::WorkspaceUpsert&& e) { upsert_workspace(m, std::move(e.workspace)); }
void Fold::operator()(ev::WorkspaceCreated&& e) { upsert_workspace(m, std::move(e.workspace)); }

void Fold::operator()(ev::WorkspaceRemoved&& e) {
  if (std::erase_if(m.workspaces, [&](const WorkspaceView& w) { return w.workspace_id == e.workspace_id; }) > 0)
    ++m.list_revision;
}

void Fold::operator()(ev::WorkspaceOrder&& e) {
  std::vector<WorkspaceView> current = std::move(m.workspaces);
  std::vector<bool> taken(current.size(), false);
  std::vector<WorkspaceView> result;
  result.reserve(current.size());
  for (const auto& id : e.workspace_ids) {
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (!taken[i] && current[i].workspace_id == id) {
        taken[i] = true;
        result.push_back(std::move(current[i]));
        break;
      }
    }
  }
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (!taken[i]) result.push_back(std::move(current[i]));
  }
  m.workspaces = std::move(result);
  ++m.list_revision;
}

void Fold::operator()(ev::WorkspaceArchived&& e) {
  m.archived_session_ids = std::move(e.session_ids);
  ++m.list_revision;
  std::erase_if(m.kept_sessions, [&](const SessionTranscript& t) {
    return std::find(m.archived_session_ids.begin(), m.archived_session_ids.end(), t.session_id) !=
           m.archived_session_ids.end();
  });
  if (m.open_session && std::find(m.archived_session_ids.begin(), m.archived_session_ids.end(),
                                  m.open_session->session_id) != m.archived_session_ids.end()) {
    m.open_session.reset();
    m.selected_session_id.reset();
  }
  note_held(m);
}

void Fold::operator()(ev::WorkspacePinned&& e) {
  m.pinned_session_ids = std::move(e.session_ids);
  ++m.list_revision;
}

}  // namespace detail

// ---- entry points and queries ---------------------------------------------------------------

std::vector<SessionModelEffect> apply_host_event(SessionModel& model, protocol::HostEvent event) {
  std::vector<SessionModelEffect> effects;
  detail::Fold fold{model, effects};
  std::visit([&](auto&& e) { fold(std::move(e)); }, std::move(event));
  if (fold.bump) ++model.revision;
  return effects;
}

std::size_t drop_cards_not_resent(SessionModel& model) {
  model.cards_unsettled = false;
  const std::size_t before = model.approvals.size() + model.questions.size();
  std::erase_if(model.approvals, [](const PendingApproval& a) { return !a.resent; });
  std::erase_if(model.questions, [](const PendingQuestion& q) { return !q.resent; });
  const std::size_t gone = before - model.approvals.size() - model.questions.size();
  if (gone > 0) ++model.revision;
  return gone;
}

void set_selected_session(SessionModel& model, std::string_view id) {
  auto& kept = model.kept_sessions;
  if (model.open_session && model.open_session->session_id != id) {
    transcript_forget_live_state(*model.open_session);
    std::erase_if(kept, [&](const SessionTranscript& t) { return t.session_id == model.open_session->session_id; });
    kept.insert(kept.begin(), std::move(*model.open_session));
    model.open_session.reset();
    std::size_t bytes = 0, count = 0;
    while (count < kept.size() && count < kept_session_limit) {
      const std::size_t held = transcript_held_bytes(kept[count], kept_byte_budget - bytes);
      if (held > kept_byte_budget - bytes) break;
      bytes += held;
      ++count;
    }
    auto& released = model.released_records;
    for (std::size_t i = count; i < kept.size(); ++i) {
      auto& gone = kept[i].events;
      if (released.empty()) {
        released = std::move(gone);
      } else {
        released.insert(released.end(), std::make_move_iterator(gone.begin()), std::make_move_iterator(gone.end()));
      }
    }
    kept.resize(count);
  }
  if (!model.open_session) {
    auto it = std::find_if(kept.begin(), kept.end(), [&](const SessionTranscript& t) { return t.session_id == id; });
    if (it != kept.end()) {
      model.open_session = std::move(*it);
      kept.erase(it);
    }
  }
  model.selected_session_id = std::string(id);
  note_held(model);
}

std::string session_title(const SessionModel& model) {
  // The selected session is titled from its row as soon as it is chosen, before its history arrives.
  const std::string* selected = model.selected_session_id ? &*model.selected_session_id : nullptr;
  if (!selected && model.open_session) selected = &model.open_session->session_id;
  if (!selected) return "No session";
  const auto& id = *selected;
  for (const auto& s : model.sessions) {
    if (s.session_id == id) return vek::wire::title_from_values(s);
  }
  return session_fallback_title(id);
}

namespace {

const json* projection(const SessionModel& m, std::string_view session_id, const char* key) {
  auto it = m.projections.find(std::string(session_id));
  if (it == m.projections.end()) return nullptr;
  auto value = it->second.find(key);
  return value == it->second.end() ? nullptr : &value->second;
}

}  // namespace

std::optional<ModelSelection> read_model_selection(const SessionModel& model, std::string_view session_id) {
  const json* sel = projection(model, session_id, "modelSelection");
  if (!sel || !sel->is_object()) return std::nullopt;
  const json* chosen = nullptr;
  if (auto next = sel->find("next"); next != sel->end() && !next->is_null()) {
    chosen = &*next;
  } else if (auto last = sel->find("lastUsed"); last != sel->end()) {
    chosen = &*last;
  }
  if (!chosen || !chosen->is_object()) return std::nullopt;
  auto provider = chosen->find("provider");
  auto m = chosen->find("model");
  if (provider == chosen->end() || !provider->is_string() || m == chosen->end() || !m->is_string()) {
    return std::nullopt;
  }
  ModelSelection out{provider->get<std::string>(), m->get<std::string>(), std::nullopt};
  if (auto effort = chosen->find("reasoningEffort"); effort != chosen->end() && effort->is_string()) {
    out.reasoning_effort = effort->get<std::string>();
  }
  return out;
}

std::vector<InboxItem> read_next_turn_inbox(const SessionModel& model, std::string_view session_id) {
  const json* inbox = projection(model, session_id, "inbox");
  if (!inbox || !inbox->is_object()) return {};
  auto next = inbox->find("next-turn");
  if (next == inbox->end() || !next->is_array()) return {};
  return vek::wire::read_inbox_messages(*next);
}

std::optional<std::string> read_permission_preset(const SessionModel& model, std::string_view session_id) {
  const json* perms = projection(model, session_id, "permissions");
  if (!perms || !perms->is_object()) return std::nullopt;
  auto current = perms->find("currentValue");
  if (current == perms->end() || !current->is_string()) return std::nullopt;
  return current->get<std::string>();
}

json inbox_action_json(const InboxItemAction& action) {
  struct Visitor {
    json operator()(const inbox_action::Edit& e) const {
      return {{"kind", "edit"}, {"content", json::array({{{"type", "text"}, {"text", e.text}}})}};
    }
    json operator()(const inbox_action::Remove&) const { return {{"kind", "remove"}}; }
    json operator()(const inbox_action::Steer&) const { return {{"kind", "steer"}}; }
    json operator()(const inbox_action::Move& mv) const {
      return {{"kind", "move"}, {"before", mv.before ? json(*mv.before) : json(nullptr)}};
    }
  };
  return std::visit(Visitor{}, action);
}

std::optional<std::string> answer_client_id(const SessionModel& model, std::string_view event_id) {
  std::optional<std::string> card_client_id;
  bool answering = false;
  detail::for_each_card(model, event_id, [&](const auto& card) {
    if (!card_client_id) card_client_id = card.client_id;
    answering = answering || card.answering || card_waits_for_host(card);
  });
  if (!card_client_id || answering) return std::nullopt;
  return model.events_client_id ? *model.events_client_id : *card_client_id;
}

std::optional<std::string> begin_answer(SessionModel& model, std::string_view event_id, std::string answer) {
  auto client_id = answer_client_id(model, event_id);
  if (!client_id) return std::nullopt;
  detail::for_each_card(model, event_id, [&answer](auto& card) {
    card.answering = true;
    card.refusal.reset();
    card.answer = answer;
  });
  ++model.revision;
  return client_id;
}

bool answer_not_open(std::string_view code) { return code == "events/not-pending" || code == "events/unknown-event"; }

bool names_unknown_method(std::string_view code_text, std::string_view message_text) {
  const std::string code = base::ascii_lower(code_text), message = base::ascii_lower(message_text);
  return message.starts_with("unknown method") || message.starts_with("method not found") ||
         code.find("unknown-method") != std::string::npos || code.find("unknown_method") != std::string::npos ||
         code.find("method-not-found") != std::string::npos || code.find("method_not_found") != std::string::npos;
}

bool host_refusal_code(std::string_view code) {
  if (code.empty() || code.find_first_of(" \t") != std::string_view::npos) return false;
  return !code.starts_with("client/") && !code.starts_with("host/") && code != "gateway/disconnected";
}

std::string refusal_line(std::string_view refused, std::string_view context, std::string_view code,
                         std::string_view message) {
  return code.empty() ? fmt::format("{} {}: {}", refused, context, message)
                      : fmt::format("{} {} [{}]: {}", refused, context, code, message);
}

const PendingQuestion* find_question_request(const SessionModel& model, std::string_view event_id) {
  for (const auto& q : model.questions) {
    if (q.event_id == event_id) return &q;
  }
  return nullptr;
}

std::vector<std::string> unassigned_session_ids(const SessionModel& model) {
  std::vector<std::string_view> assigned;
  for (const auto& w : model.workspaces) assigned.insert(assigned.end(), w.session_ids.begin(), w.session_ids.end());
  assigned.insert(assigned.end(), model.archived_session_ids.begin(), model.archived_session_ids.end());
  std::sort(assigned.begin(), assigned.end());
  std::vector<std::string> out;
  for (const auto& s : model.sessions) {
    if (!std::binary_search(assigned.begin(), assigned.end(), std::string_view(s.session_id))) {
      out.push_back(s.session_id);
    }
  }
  return out;
}

}  // namespace veknative::model
