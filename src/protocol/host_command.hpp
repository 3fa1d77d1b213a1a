// HostCommand: everything the application can ask of the Host client. A closed set of kinds,
// declared in a fixed order (the index of a kind in the variant is its dispatch index).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/closed_variant.hpp"

namespace veknative::protocol {

// One file attached to a prompt.
struct PromptFile {
  std::string name;  // the file name shown to the Host
  std::string data;  // the whole file (bytes)
  std::optional<std::string> caption;
  friend bool operator==(const PromptFile&, const PromptFile&) = default;
};

// One image attached to a prompt, inline as base64.
struct PromptImage {
  std::string media_type;
  std::string data_base64;
  std::optional<std::string> name;
  std::optional<std::string> caption;
  friend bool operator==(const PromptImage&, const PromptImage&) = default;
};

// The image part of a message that refers to a stored attachment.
struct AttachmentRef {
  std::string attachment_id;
  std::string media_type;
  std::uint64_t bytes = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> name;
  std::optional<std::string> caption;
  friend bool operator==(const AttachmentRef&, const AttachmentRef&) = default;
};

// What to do with one queued prompt.
struct QueueItemAction {
  enum class Kind { Remove, Steer, Move, Edit };
  Kind kind = Kind::Remove;
  std::optional<std::string> before;  // Move: the item to stand before
  std::string text;                   // Edit: the new text
  friend bool operator==(const QueueItemAction&, const QueueItemAction&) = default;
};

enum class GoalActionKind { Pause, Resume, Clear };

namespace cmd {

struct ListSessions {};
struct CreateSession {
  std::optional<std::string> workspace_id;
  std::optional<std::string> cwd;
  std::optional<std::string> agent_preset;
};
struct InitializeDefaultWorkspace {};
struct FollowSession {
  std::string session_id;
};
struct EnterCollabWorktree {
  std::string session_id;
  std::string name;
};
struct UnfollowSession {};
struct LoadPage {
  std::string session_id;
  double through_seq = 0;
  std::optional<double> before_seq;
};
struct SendPrompt {
  std::string session_id;
  std::string text;
  std::vector<PromptImage> images;
  std::vector<PromptFile> files;
  std::optional<std::string> request_id;
  bool steer = false;
};
struct UpdateQueue {
  std::string session_id;
  std::string item_id;
  QueueItemAction action;
};
struct LoadAttachment {
  std::string session_id;
  AttachmentRef attachment;
};
struct CreateWorkspace {
  std::string path;
};
struct RenameWorkspace {
  std::string workspace_id;
  std::string title;
};
struct DeleteWorkspace {
  std::string workspace_id;
};
struct MoveWorkspace {
  std::string workspace_id;
  std::optional<std::string> before_workspace_id;
};
struct ListJobs {
  std::string session_id;
};
struct FollowJob {
  std::string session_id;
  std::string job_id;
};
struct UnfollowJob {};
struct KillJob {
  std::string session_id;
  std::string job_id;
};
struct ListSchedules {
  std::string session_id;
};
struct LoadScheduleCatalog {};
struct DeleteSchedule {
  std::string session_id;
  std::string schedule_id;
};
struct OpenTerminal {
  std::string agent_id;
};
struct ResizeTerminal {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct WriteTerminal {
  std::string data;
};
struct CloseTerminal {};
struct WatchDirectory {
  std::string file_scope_id;
  std::string path;
};
struct UnwatchDirectory {};
struct ListDirectory {
  std::string file_scope_id;
  std::string path;
};
struct FetchFile {
  std::string path;
};
struct ReadWorkspaceFile {
  std::string file_scope_id;
  std::string path;
};
struct ListExplorerDirectory {
  std::string file_scope_id;
  std::string path;
};
struct ReadFilePage {
  std::string file_scope_id;
  std::string path;
  double offset = 0;
  double limit = 0;
};
struct LoadDesktopCapabilities {};
struct OpenWorkspacePath {
  std::string path;
  bool reveal = false;
  std::optional<std::string> application;
};
struct CancelTurn {
  std::string session_id;
};
struct AnswerEvent {
  std::string client_id;
  std::string event_id;
  nlohmann::json outcome;
};
struct SearchSessions {
  std::string query;
};
struct RenameSession {
  std::string session_id;
  std::string title;
};
struct ForkSession {
  std::string session_id;
  std::optional<std::uint64_t> at_seq;
};
struct ArchiveSession {
  std::string session_id;
  bool stop_activity = false;
};
struct UnarchiveSession {
  std::string session_id;
};
struct PinSession {
  std::string session_id;
};
struct UnpinSession {
  std::string session_id;
};
struct LoadSettings {};
struct ListPlugins {};
struct SetPluginEnabled {
  std::string name;
  bool enabled = false;
};
struct InstallPlugin {
  std::string spec;
};
struct ReplaceSettings {
  std::string ns;
  nlohmann::json section;
  double expected_revision = 0;
};
struct GoalAction {
  std::string agent_id;
  std::string goal_id;
  double revision = 0;
  GoalActionKind action = GoalActionKind::Pause;
};
struct LoadGoals {
  std::string agent_id;
};
struct UpdateSettings {
  std::string ns;
  nlohmann::json patch;
  double expected_revision = 0;
};
struct ExportSession {
  std::string session_id;
};
struct LoadProjections {
  std::string session_id;
};
struct LoadModelCatalog {};
struct ListProviders {};
struct DescribeCredentials {
  std::vector<std::string> refs;
};
struct AddModels {
  std::string ns;
  std::vector<nlohmann::json> ops;
  double expected_revision = 0;
  std::optional<std::string> credential_ref;
  std::optional<std::string> credential_secret;
};
struct DeleteModel {
  std::string ns;
  std::vector<nlohmann::json> ops;
  double expected_revision = 0;
  std::string provider;
  std::string model;
};
struct UpdateModel {
  std::string ns;
  std::vector<nlohmann::json> ops;
  double expected_revision = 0;
  std::string provider;
  std::string previous_id;
  std::string model;
};
struct Complete {
  std::string provider;
  std::string model;
  std::string prompt;
  std::uint32_t max_tokens = 0;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> system;
  std::string request_id;  // given back on its Completion or Error
};
struct LoadPermissionCatalog {};
struct LoadAgentPresets {};
struct ExecuteCommand {
  std::string agent_id;
  std::string line;
};
struct SelectModel {
  std::string session_id;
  std::string provider;
  std::string model;
  std::optional<std::string> reasoning_effort;
};
struct TestCloudArtifact {
  nlohmann::json config;
};
struct Reconnect {};
struct Shutdown {};

}  // namespace cmd

using HostCommandKinds =
    std::variant<cmd::ListSessions, cmd::CreateSession, cmd::InitializeDefaultWorkspace, cmd::FollowSession,
                 cmd::EnterCollabWorktree, cmd::UnfollowSession, cmd::LoadPage, cmd::SendPrompt, cmd::UpdateQueue,
                 cmd::LoadAttachment, cmd::CreateWorkspace, cmd::RenameWorkspace, cmd::DeleteWorkspace,
                 cmd::MoveWorkspace, cmd::ListJobs, cmd::FollowJob, cmd::UnfollowJob, cmd::KillJob, cmd::ListSchedules,
                 cmd::LoadScheduleCatalog, cmd::DeleteSchedule, cmd::OpenTerminal, cmd::ResizeTerminal,
                 cmd::WriteTerminal, cmd::CloseTerminal, cmd::WatchDirectory, cmd::UnwatchDirectory, cmd::ListDirectory,
                 cmd::FetchFile, cmd::ReadWorkspaceFile, cmd::ListExplorerDirectory, cmd::ReadFilePage,
                 cmd::LoadDesktopCapabilities, cmd::OpenWorkspacePath, cmd::CancelTurn, cmd::AnswerEvent,
                 cmd::SearchSessions, cmd::RenameSession, cmd::ForkSession, cmd::ArchiveSession, cmd::UnarchiveSession,
                 cmd::PinSession, cmd::UnpinSession, cmd::LoadSettings, cmd::ListPlugins, cmd::SetPluginEnabled,
                 cmd::InstallPlugin, cmd::ReplaceSettings, cmd::GoalAction, cmd::LoadGoals, cmd::UpdateSettings,
                 cmd::ExportSession, cmd::LoadProjections, cmd::LoadModelCatalog, cmd::ListProviders,
                 cmd::DescribeCredentials, cmd::AddModels, cmd::DeleteModel, cmd::UpdateModel, cmd::Complete,
                 cmd::LoadPermissionCatalog, cmd::LoadAgentPresets, cmd::ExecuteCommand, cmd::SelectModel,
                 cmd::TestCloudArtifact, cmd::Reconnect, cmd::Shutdown>;

// One HostCommand is one of its kinds, made, copied, moved and destroyed in the protocol library.
struct HostCommand : base::ClosedVariant<HostCommandKinds> {
  using ClosedVariant::ClosedVariant;
  using ClosedVariant::operator=;
};

static_assert(std::variant_size_v<HostCommandKinds> == 67);

// The kind's name ("SendPrompt"), used where a command is named in an error.
std::string_view command_name(const HostCommand& command);
// The id a command's answer carries back (a prompt's, a completion's, a queue edit's item), empty
// for the others.
std::string request_id_of(const HostCommand& command);

}  // namespace veknative::protocol
