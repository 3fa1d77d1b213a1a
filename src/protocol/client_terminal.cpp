// The one attached terminal, background jobs and scheduled reminders.
#include "protocol/client_run.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::protocol::detail {

namespace {

std::uint64_t size_or(const json* v, std::uint64_t fallback) {
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return fallback;
}

std::vector<json> elements_of(const json& v) {
  std::vector<json> out;
  if (v.is_array())
    for (const auto& e : v) out.push_back(e);
  return out;
}

}  // namespace

std::optional<RunOutcome> Run::handle(cmd::OpenTerminal&& c) {
  // The streams are the loop's: what changes them runs there.
  std::optional<TerminalAttachment> old;
  on_loop([&] {
    if (!streams_.terminal) return;
    old = std::move(*streams_.terminal);
    streams_.terminal.reset();
    send_mux_cancel(streams_, old->stream_id);
  });
  if (old) (void)call("terminal/close", json{{"agentId", c.agent_id}, {"id", old->terminal_id}});
  const std::string requested = "zid-" + vek::sys::new_uuid();
  VEK_TRY_OR(json r,
             call("terminal/create",
                  json{{"agentId", c.agent_id}, {"request", {{"cols", 100}, {"id", requested}, {"rows", 30}}}}),
             reported("terminal/create"));
  const json* id = json_member(r, "id");
  const json* title = json_member(r, "title");
  ev::TerminalOpened opened{id && id->is_string() ? id->get<std::string>() : requested,
                            title && title->is_string() ? title->get<std::string>() : std::string("terminal"),
                            size_or(json_member(r, "cols"), 100), size_or(json_member(r, "rows"), 30)};
  on_loop([&] {
    const std::string stream_id = streams_.next_id("terminal-");
    StreamKind kind{StreamKindTag::Terminal, {}, {}, {}, opened.id};
    streams_.registry[stream_id] = kind;
    send_mux_open(streams_, stream_id, "terminal/attach", json{{"args", {{"agentId", c.agent_id}, {"id", opened.id}}}});
    streams_.terminal = TerminalAttachment{stream_id, opened.id};
    streams_.terminal_seq = 0;
    events_.send(std::move(opened));
  });
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::CloseTerminal&&) {
  std::optional<TerminalAttachment> old;
  std::string agent;
  on_loop([&] {
    if (!streams_.terminal) return;
    old = std::move(*streams_.terminal);
    streams_.terminal.reset();
    send_mux_cancel(streams_, old->stream_id);
    agent = followed_.value_or("");
  });
  if (!old) return std::nullopt;
  (void)call("terminal/close", json{{"agentId", agent}, {"id", old->terminal_id}});
  events_.send(ev::TerminalClosed{});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::KillJob&& c) {
  VEK_TRY_OR(json r, call("job/kill", json{{"request", {{"jobId", c.job_id}, {"sessionId", c.session_id}}}}),
             reported("job/kill"));
  const json* outcome = json_member(r, "outcome");
  events_.send(
      ev::JobKilled{std::move(c.job_id), outcome && outcome->is_string() ? outcome->get<std::string>() : "requested"});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ListSchedules&& c) {
  VEK_TRY_OR(json r, call("schedule/list", json{{"request", {{"sessionId", c.session_id}}}}),
             reported("schedule/list"));
  events_.send(ev::SchedulesList{elements_of(r)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadScheduleCatalog&&) {
  VEK_TRY_OR(json r, call("schedule/catalog", json::object()), reported("schedule/catalog"));
  events_.send(ev::ScheduleCatalog{elements_of(r)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::DeleteSchedule&& c) {
  VEK_TRY_OR(json r, call("schedule/delete", json{{"request", {{"id", c.schedule_id}, {"sessionId", c.session_id}}}}),
             reported("schedule/delete"));
  const json* deleted = json_member(r, "deleted");
  events_.send(ev::ScheduleDeleted{std::move(c.schedule_id), deleted && deleted->is_boolean() && deleted->get<bool>()});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
