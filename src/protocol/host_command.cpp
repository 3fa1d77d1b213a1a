#include "protocol/host_command.hpp"

#include "base/closed_variant_members.hpp"

#include <array>

template class veknative::base::ClosedVariant<veknative::protocol::HostCommandKinds>;

namespace veknative::protocol {

namespace {
constexpr std::array<std::string_view, 67> kCommandNames = {"ListSessions",
                                                            "CreateSession",
                                                            "InitializeDefaultWorkspace",
                                                            "FollowSession",
                                                            "EnterCollabWorktree",
                                                            "UnfollowSession",
                                                            "LoadPage",
                                                            "SendPrompt",
                                                            "UpdateQueue",
                                                            "LoadAttachment",
                                                            "CreateWorkspace",
                                                            "RenameWorkspace",
                                                            "DeleteWorkspace",
                                                            "MoveWorkspace",
                                                            "ListJobs",
                                                            "FollowJob",
                                                            "UnfollowJob",
                                                            "KillJob",
                                                            "ListSchedules",
                                                            "LoadScheduleCatalog",
                                                            "DeleteSchedule",
                                                            "OpenTerminal",
                                                            "ResizeTerminal",
                                                            "WriteTerminal",
                                                            "CloseTerminal",
                                                            "WatchDirectory",
                                                            "UnwatchDirectory",
                                                            "ListDirectory",
                                                            "FetchFile",
                                                            "ReadWorkspaceFile",
                                                            "ListExplorerDirectory",
                                                            "ReadFilePage",
                                                            "LoadDesktopCapabilities",
                                                            "OpenWorkspacePath",
                                                            "CancelTurn",
                                                            "AnswerEvent",
                                                            "SearchSessions",
                                                            "RenameSession",
                                                            "ForkSession",
                                                            "ArchiveSession",
                                                            "UnarchiveSession",
                                                            "PinSession",
                                                            "UnpinSession",
                                                            "LoadSettings",
                                                            "ListPlugins",
                                                            "SetPluginEnabled",
                                                            "InstallPlugin",
                                                            "ReplaceSettings",
                                                            "GoalAction",
                                                            "LoadGoals",
                                                            "UpdateSettings",
                                                            "ExportSession",
                                                            "LoadProjections",
                                                            "LoadModelCatalog",
                                                            "ListProviders",
                                                            "DescribeCredentials",
                                                            "AddModels",
                                                            "DeleteModel",
                                                            "UpdateModel",
                                                            "Complete",
                                                            "LoadPermissionCatalog",
                                                            "LoadAgentPresets",
                                                            "ExecuteCommand",
                                                            "SelectModel",
                                                            "TestCloudArtifact",
                                                            "Reconnect",
                                                            "Shutdown"};
}  // namespace

std::string_view command_name(const HostCommand& command) { return kCommandNames[command.index()]; }

std::string request_id_of(const HostCommand& command) {
  if (const auto* prompt = std::get_if<cmd::SendPrompt>(&command)) return prompt->request_id.value_or(std::string());
  if (const auto* complete = std::get_if<cmd::Complete>(&command)) return complete->request_id;
  if (const auto* edit = std::get_if<cmd::UpdateQueue>(&command)) return edit->item_id;
  return {};
}

}  // namespace veknative::protocol
