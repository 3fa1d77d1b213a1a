#include "protocol/host_event.hpp"

#include "base/closed_variant_members.hpp"

#include <array>

#include <fmt/format.h>

template class veknative::base::ClosedVariant<veknative::protocol::HostEventKinds>;

namespace veknative::protocol {

std::string ev::error_line(const Error& e) { return fmt::format("{}: {}", e.context, e.message); }
namespace {

constexpr std::array<std::string_view, 75> kEventNames = {"Connected",
                                                          "Disconnected",
                                                          "Error",
                                                          "SessionList",
                                                          "CollabWorktreeEntered",
                                                          "SessionCreated",
                                                          "Snapshot",
                                                          "Event",
                                                          "GoalSnapshot",
                                                          "PageLoaded",
                                                          "AssistantFrame",
                                                          "ControlBaseline",
                                                          "ControlProjection",
                                                          "Emit",
                                                          "Waterfall",
                                                          "WaterfallCancelled",
                                                          "FollowEnded",
                                                          "PromptAccepted",
                                                          "QueueUpdated",
                                                          "SearchResults",
                                                          "SessionRenamed",
                                                          "SessionForked",
                                                          "ModelCatalog",
                                                          "ProviderDirectory",
                                                          "CredentialsDescribed",
                                                          "CredentialsStored",
                                                          "ModelsAdded",
                                                          "ModelsAddFailed",
                                                          "ModelDeleted",
                                                          "ModelDeleteFailed",
                                                          "ModelUpdated",
                                                          "ModelUpdateFailed",
                                                          "Completion",
                                                          "SessionProjections",
                                                          "PermissionCatalog",
                                                          "AgentPresets",
                                                          "CommandExecuted",
                                                          "SessionExported",
                                                          "ModelSelected",
                                                          "WorkspaceBaseline",
                                                          "WorkspaceUpsert",
                                                          "WorkspaceCreated",
                                                          "WorkspaceRemoved",
                                                          "WorkspaceOrder",
                                                          "WorkspaceArchived",
                                                          "WorkspacePinned",
                                                          "WorkspaceReplace",
                                                          "AttachmentLoaded",
                                                          "SettingsLoaded",
                                                          "SettingsNamespaceUpdated",
                                                          "PluginsLoaded",
                                                          "BundleChanged",
                                                          "PluginInstalled",
                                                          "WorkspaceDirectoryLoaded",
                                                          "JobsList",
                                                          "JobKilled",
                                                          "JobFollowFrame",
                                                          "SchedulesList",
                                                          "ScheduleCatalog",
                                                          "ScheduleDeleted",
                                                          "TerminalOpened",
                                                          "TerminalFrame",
                                                          "TerminalClosed",
                                                          "FileWatchReady",
                                                          "FileWatchChanged",
                                                          "FileBytesLoaded",
                                                          "WorkspaceFileLoaded",
                                                          "ExplorerDirectoryLoaded",
                                                          "FilePageLoaded",
                                                          "DesktopCapabilitiesLoaded",
                                                          "PathOpened",
                                                          "CommandFailed",
                                                          "CloudArtifactTested",
                                                          "EventAnswered",
                                                          "HostAnswering"};

// ---- text forms of member values ----

void put(std::string& out, const std::string& s) { out += quoted_text(s); }
void put(std::string& out, bool b) { out += b ? "true" : "false"; }
void put(std::string& out, double d) { out += fmt::format("{}", d); }
void put(std::string& out, std::uint64_t n) { out += fmt::format("{}", n); }
void put(std::string& out, const nlohmann::json& j) {
  out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
template <class R>
auto put(std::string& out, const R& r) -> decltype(vek::wire::debug_string(r), void()) {
  out += vek::wire::debug_string(r);
}
template <class T>
void put(std::string& out, const std::optional<T>& o) {
  if (!o) {
    out += "None";
    return;
  }
  out += "Some(";
  put(out, *o);
  out += ')';
}
template <class T>
void put(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    put(out, v[i]);
  }
  out += ']';
}
void put(std::string& out, const SessionSnapshot& s) {
  out += "SessionSnapshot { session_id: ";
  put(out, s.session_id);
  out += ", header: ";
  put(out, s.header);
  out += ", cursor: ";
  put(out, s.cursor);
  out += ", records: ";
  put(out, s.records);
  out += ", has_more: ";
  put(out, s.has_more);
  out += ", projections: ";
  put(out, s.projections);
  out += ", assistant_stream: ";
  put(out, s.assistant_stream);
  out += " }";
}

struct Fields {
  std::string& out;
  bool first = true;
  template <class V>
  Fields& operator()(const char* name, const V& v) {
    out += first ? " { " : ", ";
    first = false;
    out += name;
    out += ": ";
    put(out, v);
    return *this;
  }
  ~Fields() {
    if (!first) out += " }";
  }
};

#define F(m) (#m, e.m)

void describe(std::string& o, const ev::Connected&) {}
void describe(std::string& o, const ev::Disconnected& e) { Fields{o} F(reason); }
void describe(std::string& o, const ev::Error& e) { Fields{o} F(context) F(code) F(message); }
void describe(std::string& o, const ev::SessionList& e) {
  o += '(';
  put(o, e.sessions);
  o += ')';
}
void describe(std::string& o, const ev::CollabWorktreeEntered& e) { Fields{o} F(session_id) F(path) F(branch); }
void describe(std::string& o, const ev::SessionCreated& e) { Fields{o} F(session_id); }
void describe(std::string& o, const ev::Snapshot& e) {
  o += '(';
  put(o, e.snapshot);
  o += ')';
}
void describe(std::string& o, const ev::Event& e) { Fields{o} F(session_id) F(event); }
void describe(std::string& o, const ev::GoalSnapshot& e) { Fields{o} F(session_id) F(goal); }
void describe(std::string& o, const ev::PageLoaded& e) { Fields{o} F(session_id) F(records) F(has_more); }
void describe(std::string& o, const ev::AssistantFrame& e) { Fields{o} F(session_id) F(frame); }
void describe(std::string& o, const ev::ControlBaseline& e) { Fields{o} F(projections); }
void describe(std::string& o, const ev::ControlProjection& e) { Fields{o} F(session_id) F(key) F(value) F(seq); }
void describe(std::string& o, const ev::Emit& e) { Fields{o} F(event) F(args); }
void describe(std::string& o, const ev::Waterfall& e) {
  Fields{o} F(event) F(event_id) F(agent_id) F(request) F(client_id);
}
void describe(std::string& o, const ev::WaterfallCancelled& e) { Fields{o} F(event_id); }
void describe(std::string& o, const ev::FollowEnded& e) { Fields{o} F(session_id) F(failed) F(code) F(message); }
void describe(std::string& o, const ev::PromptAccepted& e) { Fields{o} F(session_id) F(request_id); }
void describe(std::string& o, const ev::QueueUpdated& e) { Fields{o} F(session_id) F(item_id); }
void describe(std::string& o, const ev::SearchResults& e) { Fields{o} F(query) F(items); }
void describe(std::string& o, const ev::SessionRenamed& e) { Fields{o} F(session_id) F(title) F(seq); }
void describe(std::string& o, const ev::SessionForked& e) { Fields{o} F(session_id); }
void describe(std::string& o, const ev::ModelCatalog& e) { Fields{o} F(catalog); }
void describe(std::string& o, const ev::ProviderDirectory& e) { Fields{o} F(directory); }
void describe(std::string& o, const ev::CredentialsDescribed& e) { Fields{o} F(credentials); }
void describe(std::string& o, const ev::CredentialsStored& e) { Fields{o} F(credential_ref); }
void describe(std::string& o, const ev::ModelsAdded& e) { Fields{o} F(view) F(catalog); }
void describe(std::string& o, const ev::ModelsAddFailed& e) { Fields{o} F(stage) F(code) F(message); }
void describe(std::string& o, const ev::ModelDeleted& e) { Fields{o} F(provider) F(model) F(view) F(catalog); }
void describe(std::string& o, const ev::ModelDeleteFailed& e) { Fields{o} F(code) F(message); }
void describe(std::string& o, const ev::ModelUpdated& e) {
  Fields{o} F(provider) F(previous_id) F(model) F(view) F(catalog);
}
void describe(std::string& o, const ev::ModelUpdateFailed& e) { Fields{o} F(code) F(message); }
void describe(std::string& o, const ev::Completion& e) { Fields{o} F(text); }
void describe(std::string& o, const ev::SessionProjections& e) { Fields{o} F(session_id) F(values); }
void describe(std::string& o, const ev::PermissionCatalog& e) { Fields{o} F(catalog); }
void describe(std::string& o, const ev::AgentPresets& e) { Fields{o} F(presets); }
void describe(std::string& o, const ev::CommandExecuted& e) { Fields{o} F(matched) F(text) F(is_error); }
void describe(std::string& o, const ev::SessionExported& e) { Fields{o} F(path); }
void describe(std::string& o, const ev::ModelSelected& e) { Fields{o} F(session_id) F(selection); }
void describe(std::string& o, const ev::WorkspaceBaseline& e) { Fields{o} F(baseline); }
void describe(std::string& o, const ev::WorkspaceUpsert& e) { Fields{o} F(workspace); }
void describe(std::string& o, const ev::WorkspaceCreated& e) { Fields{o} F(requested_path) F(workspace); }
void describe(std::string& o, const ev::WorkspaceRemoved& e) { Fields{o} F(workspace_id); }
void describe(std::string& o, const ev::WorkspaceOrder& e) { Fields{o} F(workspace_ids); }
void describe(std::string& o, const ev::WorkspaceArchived& e) { Fields{o} F(session_ids); }
void describe(std::string& o, const ev::WorkspacePinned& e) { Fields{o} F(session_ids); }
void describe(std::string& o, const ev::WorkspaceReplace& e) { Fields{o} F(baseline); }
void describe(std::string& o, const ev::AttachmentLoaded& e) {
  Fields{o} F(attachment_id) F(media_type)("bytes", fmt::format("<{} bytes>", e.bytes.size()));
}
void describe(std::string& o, const ev::SettingsLoaded& e) { Fields{o} F(settings); }
void describe(std::string& o, const ev::SettingsNamespaceUpdated& e) { Fields{o} F(view); }
void describe(std::string& o, const ev::PluginsLoaded& e) { Fields{o} F(bundles); }
void describe(std::string& o, const ev::BundleChanged& e) { Fields{o} F(name) F(enabled) F(result); }
void describe(std::string& o, const ev::PluginInstalled& e) { Fields{o} F(spec) F(result); }
void describe(std::string& o, const ev::WorkspaceDirectoryLoaded& e) { Fields{o} F(path) F(entries) F(truncated); }
void describe(std::string& o, const ev::JobsList& e) { Fields{o} F(jobs); }
void describe(std::string& o, const ev::JobKilled& e) { Fields{o} F(job_id) F(outcome); }
void describe(std::string& o, const ev::JobFollowFrame& e) { Fields{o} F(frame); }
void describe(std::string& o, const ev::SchedulesList& e) { Fields{o} F(schedules); }
void describe(std::string& o, const ev::ScheduleCatalog& e) { Fields{o} F(entries); }
void describe(std::string& o, const ev::ScheduleDeleted& e) { Fields{o} F(schedule_id) F(deleted); }
void describe(std::string& o, const ev::TerminalOpened& e) { Fields{o} F(id) F(title) F(cols) F(rows); }
void describe(std::string& o, const ev::TerminalFrame& e) { Fields{o} F(frame); }
void describe(std::string& o, const ev::TerminalClosed&) {}
void describe(std::string& o, const ev::FileWatchReady& e) { Fields{o} F(path); }
void describe(std::string& o, const ev::FileWatchChanged& e) { Fields{o} F(change); }
void describe(std::string& o, const ev::FileBytesLoaded& e) {
  Fields{o} F(path) F(media_type)("bytes", fmt::format("<{} bytes>", e.bytes.size()));
}
void describe(std::string& o, const ev::WorkspaceFileLoaded& e) { Fields{o} F(file); }
void describe(std::string& o, const ev::ExplorerDirectoryLoaded& e) { Fields{o} F(path) F(entries) F(truncated); }
void describe(std::string& o, const ev::FilePageLoaded& e) {
  Fields{o} F(session_id) F(path) F(absolute_path) F(offset) F(text) F(lines) F(eof) F(bytes);
}
void describe(std::string& o, const ev::DesktopCapabilitiesLoaded& e) {
  Fields{o} F(can_open) F(host_name) F(file_manager) F(is_local);
}
void describe(std::string& o, const ev::PathOpened& e) { Fields{o} F(path) F(reveal); }
void describe(std::string& o, const ev::CommandFailed& e) { Fields{o} F(context) F(message); }
void describe(std::string& o, const ev::CloudArtifactTested& e) { Fields{o} F(ok) F(detail); }
void describe(std::string& o, const ev::EventAnswered& e) {
  Fields{o} F(event_id) F(client_id) F(accepted) F(code) F(message);
}
void describe(std::string& o, const ev::HostAnswering& e) { Fields{o} F(answering); }

#undef F

}  // namespace

std::string_view event_name(const HostEvent& event) { return kEventNames[event.index()]; }

std::string event_text(const HostEvent& event) {
  std::string out(event_name(event));
  std::visit([&](const auto& e) { describe(out, e); }, event);
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace veknative::protocol
