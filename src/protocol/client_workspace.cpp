// Workspace commands and the commands that act on one session.
#include "protocol/client_run.hpp"
#include "protocol/helpers.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/workspace.hpp"

namespace veknative::protocol::detail {

namespace {

std::vector<std::string> string_elements(const json* array) {
  std::vector<std::string> out;
  if (!array || !array->is_array()) return out;
  for (const auto& e : *array)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace

std::optional<json> Run::call_request(std::string_view method, json request) {
  VEK_TRY_OR(json r, call(method, json{{"request", std::move(request)}}), reported(method));
  return r;
}

// ---- workspaces ----

std::optional<RunOutcome> Run::handle(cmd::CreateWorkspace&& c) {
  auto r = call_request("workspace/create", json{{"path", c.path}});
  if (!r) return std::nullopt;
  const json* w = json_member(*r, "workspace");
  auto view = vek::wire::read_workspace_view(w ? *w : json(nullptr));
  if (!view) {
    events_.send(ev::Error{"workspace/create", "client/parse",
                           fmt::format("decode workspace/create response: {}", view.error())});
    return std::nullopt;
  }
  events_.send(ev::WorkspaceCreated{std::move(c.path), std::move(*view)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::RenameWorkspace&& c) {
  auto r = call_request("workspace/rename", json{{"title", c.title}, {"workspaceId", c.workspace_id}});
  if (!r) return std::nullopt;
  const json* w = json_member(*r, "workspace");
  auto view = vek::wire::read_workspace_view(w ? *w : json(nullptr));
  if (view) events_.send(ev::WorkspaceUpsert{std::move(*view)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::DeleteWorkspace&& c) {
  if (call_request("workspace/delete", json{{"workspaceId", c.workspace_id}}))
    events_.send(ev::WorkspaceRemoved{std::move(c.workspace_id)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::MoveWorkspace&& c) {
  json request{{"workspaceId", c.workspace_id}};
  if (c.before_workspace_id) request["beforeWorkspaceId"] = *c.before_workspace_id;
  auto r = call_request("workspace/insertBefore", std::move(request));
  if (!r) return std::nullopt;
  const json* ids = json_member(*r, "workspaceIds");
  if (ids && ids->is_array()) events_.send(ev::WorkspaceOrder{string_elements(ids)});
  return std::nullopt;
}

// ---- session control ----

std::optional<RunOutcome> Run::handle(cmd::OpenWorkspacePath&& c) {
  if (call_request("session/openWorkspacePath", open_path_request(c.path, c.reveal, c.application)))
    events_.send(ev::PathOpened{std::move(c.path), c.reveal});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::CancelTurn&& c) {
  (void)call_request("session/cancel", json{{"sessionId", c.session_id}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::SearchSessions&& c) {
  auto r = call_request("session/search", json{{"query", c.query}});
  if (!r) return std::nullopt;
  std::vector<SessionSearchItem> items;
  if (const json* list = json_member(*r, "items"); list && list->is_array())
    for (const auto& e : *list)
      if (auto item = vek::wire::read_session_search_item(e)) items.push_back(std::move(*item));
  events_.send(ev::SearchResults{std::move(c.query), std::move(items)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::RenameSession&& c) {
  auto r = call_request("session/rename", json{{"sessionId", c.session_id}, {"title", c.title}});
  if (!r) return std::nullopt;
  const json* title = json_member(*r, "title");
  const json* seq = json_member(*r, "seq");
  events_.send(ev::SessionRenamed{std::move(c.session_id), title && title->is_string() ? title->get<std::string>() : "",
                                  seq && seq->is_number() ? seq->get<double>() : 0.0});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ForkSession&& c) {
  json request{{"sessionId", c.session_id}};
  if (c.at_seq) request["atSeq"] = *c.at_seq;
  auto r = call_request("session/fork", std::move(request));
  if (!r) return std::nullopt;
  if (const json* id = json_member(*r, "sessionId"); id && id->is_string())
    events_.send(ev::SessionForked{id->get<std::string>()});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ArchiveSession&& c) {
  json request{{"sessionId", c.session_id}};
  if (c.stop_activity) request["stopActivity"] = true;
  (void)call_request("workspace/archiveSession", std::move(request));
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::UnarchiveSession&& c) {
  (void)call_request("workspace/unarchiveSession", json{{"sessionId", c.session_id}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::PinSession&& c) {
  (void)call_request("workspace/pinSession", json{{"sessionId", c.session_id}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::UnpinSession&& c) {
  (void)call_request("workspace/unpinSession", json{{"sessionId", c.session_id}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadProjections&& c) {
  auto r = call_request("session/projections", json{{"sessionId", c.session_id}});
  if (!r) return std::nullopt;
  const json* values = json_member(*r, "values");
  events_.send(ev::SessionProjections{std::move(c.session_id), values ? *values : json(nullptr)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::SelectModel&& c) {
  json request{{"model", c.model}, {"provider", c.provider}, {"sessionId", c.session_id}};
  if (c.reasoning_effort) request["reasoningEffort"] = *c.reasoning_effort;
  auto r = call_request("session/selectModel", std::move(request));
  if (!r) return std::nullopt;
  ModelSelection selection;
  if (const json* s = json_member(*r, "selected"))
    if (auto read = vek::wire::read_model_selection_record(*s)) selection = std::move(*read);
  events_.send(ev::ModelSelected{std::move(c.session_id), std::move(selection)});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
