// HostEvent: everything the Host client reports to its owner. A closed set of kinds, declared in
// a fixed order; every event owns its members.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/closed_variant.hpp"

#include "protocol/host_records.hpp"
#include "protocol/rpc_failure.hpp"

namespace veknative::protocol {

// What the client's owner made of a snapshot on the client's thread, before the event was handed
// over (`HostClientOptions::prepare_snapshot`): the owner's own type, derived from this one.
struct PreparedSnapshot {
  virtual ~PreparedSnapshot() = default;
};

// The opening state of a followed session.
struct SessionSnapshot {
  std::string session_id;
  nlohmann::json header;
  double cursor = 0;
  std::vector<SessionWireEvent> records;
  bool has_more = false;
  nlohmann::json projections;
  std::optional<nlohmann::json> assistant_stream;
  // Made from the members above on the client's thread, when its owner asked for it; none else.
  std::shared_ptr<PreparedSnapshot> prepared;
  // The records begin at the last event of the session's history its owner holds, those before it
  // left out (`HostClientOptions::held_end`): only a transcript holding that history can take it.
  bool from_held_end = false;
};

// The last event of a session's history the client's owner holds: its sequence number, time and kind.
struct HeldEnd {
  double seq = 0;
  double time = 0;
  std::string kind;
};

namespace ev {

struct Connected {};
// What the client found wrong with whatever answered on the Host's port, when it dropped the
// connection for it (and tries again, as after any loss): `Misbehaved`, it sent what no Host sends
// (a reply or message past the client's limits) or fell silent in the middle; `NotLaunchedHost`,
// the port is held by a program other than the Host the owner started, and the launch token was
// not sent to it.
enum class PeerFault { None, Misbehaved, NotLaunchedHost };
// `token_refused`: the Host refused the launch token at the cookie exchange; the client then waits
// for a `Reconnect` (or a new address) instead of trying again by itself.
struct Disconnected {
  std::string reason;
  bool token_refused = false;
  PeerFault fault = PeerFault::None;
};
// `request_id`: the id of the request that failed, when its command carried one (a prompt, a
// completion; a queue edit gives its item's), so that the failure goes back to the one who asked. `failure`: what
// became of the request; `code` and `message` are the Host's own only when it refused it (the client's words for what
// went wrong on the way otherwise, for the log).
struct Error {
  std::string context;
  std::string code;
  std::string message;
  std::string request_id;
  RpcFailure failure = RpcFailure::Refused;
};
// A call has waited a while and nothing came from the Host meanwhile (`answering` false, said
// once); then something came from it again (true). The connection itself holds.
struct HostAnswering {
  bool answering = true;
};
// What a status line says of a refused call: "{method}: {message}".
std::string error_line(const Error& e);
struct SessionList {
  std::vector<SessionSummary> sessions;
};
struct CollabWorktreeEntered {
  std::string session_id;
  std::string path;
  std::optional<std::string> branch;
};
struct SessionCreated {
  std::string session_id;
};
struct Snapshot {
  SessionSnapshot snapshot;
};
struct Event {
  std::string session_id;
  SessionWireEvent event;
};
struct GoalSnapshot {
  std::string session_id;
  std::optional<nlohmann::json> goal;
};
struct PageLoaded {
  std::string session_id;
  std::vector<SessionWireEvent> records;
  bool has_more = false;
};
struct AssistantFrame {
  std::string session_id;
  nlohmann::json frame;
};
struct ControlBaseline {
  nlohmann::json projections;
};
struct ControlProjection {
  std::string session_id;
  std::string key;
  nlohmann::json value;
  double seq = 0;
};
struct Emit {
  std::string event;
  std::vector<nlohmann::json> args;
};
struct Waterfall {
  std::string event;
  std::string event_id;
  std::string agent_id;
  nlohmann::json request;
  std::string client_id;
};
struct WaterfallCancelled {
  std::string event_id;
};
// The followed session's stream ended: the Host closed it, or failed it with an error (its code
// and message; `failed`), as a Host does that does not have the session.
struct FollowEnded {
  std::string session_id;
  bool failed = false;
  std::string code;
  std::string message;
};
struct PromptAccepted {
  std::string session_id;
  std::optional<std::string> request_id;
};
struct QueueUpdated {
  std::string session_id;
  std::string item_id;
};
struct SearchResults {
  std::string query;
  std::vector<SessionSearchItem> items;
};
struct SessionRenamed {
  std::string session_id;
  std::string title;
  double seq = 0;
};
struct SessionForked {
  std::string session_id;
};
struct ModelCatalog {
  protocol::ModelCatalog catalog;
};
struct ProviderDirectory {
  protocol::ProviderDirectory directory;
};
struct CredentialsDescribed {
  CredentialMap credentials;
};
struct CredentialsStored {
  std::string credential_ref;
};
struct ModelsAdded {
  SettingsNamespaceView view;
  std::optional<protocol::ModelCatalog> catalog;
};
struct ModelsAddFailed {
  std::string stage;
  std::string code;
  std::string message;
};
struct ModelDeleted {
  std::string provider;
  std::string model;
  SettingsNamespaceView view;
  std::optional<protocol::ModelCatalog> catalog;
};
struct ModelDeleteFailed {
  std::string code;
  std::string message;
};
struct ModelUpdated {
  std::string provider;
  std::string previous_id;
  std::string model;
  SettingsNamespaceView view;
  std::optional<protocol::ModelCatalog> catalog;
};
struct ModelUpdateFailed {
  std::string code;
  std::string message;
};
// `request_id`: the id its `Complete` command carried.
struct Completion {
  std::string text;
  std::string request_id;
};
struct SessionProjections {
  std::string session_id;
  nlohmann::json values;
};
struct PermissionCatalog {
  protocol::PermissionCatalog catalog;
};
struct AgentPresets {
  std::vector<AgentPresetRow> presets;
};
struct CommandExecuted {
  bool matched = false;
  std::optional<std::string> text;
  bool is_error = false;
};
struct SessionExported {
  std::string path;
};
struct ModelSelected {
  std::string session_id;
  ModelSelection selection;
};
struct WorkspaceBaseline {
  protocol::WorkspaceBaseline baseline;
};
struct WorkspaceUpsert {
  WorkspaceView workspace;
};
struct WorkspaceCreated {
  std::string requested_path;
  WorkspaceView workspace;
};
struct WorkspaceRemoved {
  std::string workspace_id;
};
struct WorkspaceOrder {
  std::vector<std::string> workspace_ids;
};
struct WorkspaceArchived {
  std::vector<std::string> session_ids;
};
struct WorkspacePinned {
  std::vector<std::string> session_ids;
};
struct WorkspaceReplace {
  protocol::WorkspaceBaseline baseline;
};
struct AttachmentLoaded {
  std::string attachment_id;
  std::string media_type;
  std::string bytes;
};
struct SettingsLoaded {
  SettingsDescribeValue settings;
};
struct SettingsNamespaceUpdated {
  SettingsNamespaceView view;
};
struct PluginsLoaded {
  std::vector<BundleInfo> bundles;
};
struct BundleChanged {
  std::string name;
  bool enabled = false;
  ChangeResult result;
};
struct PluginInstalled {
  std::string spec;
  ChangeResult result;
};
struct WorkspaceDirectoryLoaded {
  std::string path;
  std::vector<WorkspaceDirectoryEntry> entries;
  bool truncated = false;
};
struct JobsList {
  std::vector<nlohmann::json> jobs;
};
struct JobKilled {
  std::string job_id;
  std::string outcome;
};
struct JobFollowFrame {
  nlohmann::json frame;
};
struct SchedulesList {
  std::vector<nlohmann::json> schedules;
};
struct ScheduleCatalog {
  std::vector<nlohmann::json> entries;
};
struct ScheduleDeleted {
  std::string schedule_id;
  bool deleted = false;
};
struct TerminalOpened {
  std::string id;
  std::string title;
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
};
struct TerminalFrame {
  nlohmann::json frame;
};
struct TerminalClosed {};
struct FileWatchReady {
  std::string path;
};
struct FileWatchChanged {
  nlohmann::json change;
};
struct FileBytesLoaded {
  std::string path;
  std::string media_type;
  std::string bytes;
};
struct WorkspaceFileLoaded {
  WorkspaceFileText file;
};
struct ExplorerDirectoryLoaded {
  std::string path;
  std::vector<WorkspaceDirectoryEntry> entries;
  bool truncated = false;
};
struct FilePageLoaded {
  std::string session_id;
  std::string path;
  std::string absolute_path;
  double offset = 0;
  std::string text;
  double lines = 0;
  bool eof = false;
  std::optional<double> bytes;
};
struct DesktopCapabilitiesLoaded {
  bool can_open = false;
  std::optional<std::string> host_name;
  std::optional<std::string> file_manager;
  bool is_local = false;
};
struct PathOpened {
  std::string path;
  bool reveal = false;
};
struct CommandFailed {
  std::string context;
  std::string message;
};
struct CloudArtifactTested {
  bool ok = false;
  std::string detail;
};
// What became of an answer to an interaction (an AnswerEvent command): taken by the Host, or
// refused with the Host's error (code and message), which includes an answer that could not be
// sent. Comes once for every AnswerEvent, after the Error that reports a refusal.
struct EventAnswered {
  std::string event_id;
  std::string client_id;  // the one the answer carried
  bool accepted = false;
  std::string code;
  std::string message;
};

}  // namespace ev

using HostEventKinds = std::variant<
    ev::Connected, ev::Disconnected, ev::Error, ev::SessionList, ev::CollabWorktreeEntered, ev::SessionCreated,
    ev::Snapshot, ev::Event, ev::GoalSnapshot, ev::PageLoaded, ev::AssistantFrame, ev::ControlBaseline,
    ev::ControlProjection, ev::Emit, ev::Waterfall, ev::WaterfallCancelled, ev::FollowEnded, ev::PromptAccepted,
    ev::QueueUpdated, ev::SearchResults, ev::SessionRenamed, ev::SessionForked, ev::ModelCatalog, ev::ProviderDirectory,
    ev::CredentialsDescribed, ev::CredentialsStored, ev::ModelsAdded, ev::ModelsAddFailed, ev::ModelDeleted,
    ev::ModelDeleteFailed, ev::ModelUpdated, ev::ModelUpdateFailed, ev::Completion, ev::SessionProjections,
    ev::PermissionCatalog, ev::AgentPresets, ev::CommandExecuted, ev::SessionExported, ev::ModelSelected,
    ev::WorkspaceBaseline, ev::WorkspaceUpsert, ev::WorkspaceCreated, ev::WorkspaceRemoved, ev::WorkspaceOrder,
    ev::WorkspaceArchived, ev::WorkspacePinned, ev::WorkspaceReplace, ev::AttachmentLoaded, ev::SettingsLoaded,
    ev::SettingsNamespaceUpdated, ev::PluginsLoaded, ev::BundleChanged, ev::PluginInstalled,
    ev::WorkspaceDirectoryLoaded, ev::JobsList, ev::JobKilled, ev::JobFollowFrame, ev::SchedulesList,
    ev::ScheduleCatalog, ev::ScheduleDeleted, ev::TerminalOpened, ev::TerminalFrame, ev::TerminalClosed,
    ev::FileWatchReady, ev::FileWatchChanged, ev::FileBytesLoaded, ev::WorkspaceFileLoaded, ev::ExplorerDirectoryLoaded,
    ev::FilePageLoaded, ev::DesktopCapabilitiesLoaded, ev::PathOpened, ev::CommandFailed, ev::CloudArtifactTested,
    ev::EventAnswered, ev::HostAnswering>;

// One HostEvent is one of its kinds, made, copied, moved and destroyed in the protocol library.
struct HostEvent : base::ClosedVariant<HostEventKinds> {
  using ClosedVariant::ClosedVariant;
  using ClosedVariant::operator=;
};

static_assert(std::variant_size_v<HostEventKinds> == 75);

// The kind's name ("SessionList").
std::string_view event_name(const HostEvent& event);

// The one-line text form of an event: the bare name for kinds without members, "Name(member)" for
// kinds with one unnamed member, "Name { a: "text", b: [..] }" for the others.
std::string event_text(const HostEvent& event);

// A text between double quotes with quotes, backslashes and line breaks escaped, as event texts
// and task failure texts show their strings.
std::string quoted_text(std::string_view text);

}  // namespace veknative::protocol
