// Which lane of the connection's calls a command is served on (CallLanes). Calls of one lane reach
// the Host one after the other, in the order given, each answered (or past its deadline) before the
// next goes; calls of different lanes go at once. A lane holds what must keep its order:
// - a session's turn: its prompts, queue edits, cancels, choice of model and slash commands (a
//   choice or a "/permission" before the prompt that uses it, a prompt before the next one); the
//   answers to that session's questions and approvals have a lane of their own, which the turn
//   waits for (a prompt sent after an answer reaches the Host after it) but which does not wait
//   for the turn (an answer is not held behind a slow prompt);
// - the session list and the workspaces: a change and the listing after it;
// - the Host's settings, models and credentials, whose changes carry the revision the one before
//   gave; the plugins; the schedules; the terminal, whose writes follow its opening;
// - any other kind of call: its own calls, whose answers the owner tells apart by kind alone.
// Completions answer by their request's id: each goes on its own. What only sends frames goes at
// once; the end of the connection (Reconnect) or of the client (Shutdown) comes after every call
// given before it.
#include "protocol/client_run.hpp"

namespace veknative::protocol::detail {

namespace {

std::string turn_lane(const std::string& session_id) { return "turn:" + session_id; }
std::string answers_lane(const std::string& session_id) { return "answers:" + session_id; }

CallLane worker(std::string lane, std::string after = {}) {
  return {CallLane::Where::Worker, std::move(lane), std::move(after)};
}
CallLane turn(const std::string& session_id) { return worker(turn_lane(session_id), answers_lane(session_id)); }
// The commands whose calls do work of the Host's own before they answer (long_call).
CallLane long_wait(CallLane lane) {
  lane.long_wait = true;
  return lane;
}

}  // namespace

CallLane lane_of(const HostCommand& command, const std::map<std::string, std::string>& interaction_sessions) {
  return std::visit(
      [&](const auto& c) -> CallLane {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::FollowSession> || std::is_same_v<C, cmd::UnfollowSession> ||
                      std::is_same_v<C, cmd::ListJobs> || std::is_same_v<C, cmd::FollowJob> ||
                      std::is_same_v<C, cmd::UnfollowJob> || std::is_same_v<C, cmd::WatchDirectory> ||
                      std::is_same_v<C, cmd::UnwatchDirectory>) {
          return {CallLane::Where::Loop, {}, {}};
        } else if constexpr (std::is_same_v<C, cmd::Reconnect> || std::is_same_v<C, cmd::Shutdown>) {
          return {CallLane::Where::LoopAfterCalls, {}, {}};
        } else if constexpr (std::is_same_v<C, cmd::ResizeTerminal> || std::is_same_v<C, cmd::WriteTerminal>) {
          return {CallLane::Where::LoopInLane, "terminal", {}};
        } else if constexpr (std::is_same_v<C, cmd::OpenTerminal> || std::is_same_v<C, cmd::CloseTerminal>) {
          return worker("terminal");
        } else if constexpr (std::is_same_v<C, cmd::SendPrompt> || std::is_same_v<C, cmd::UpdateQueue> ||
                             std::is_same_v<C, cmd::CancelTurn> || std::is_same_v<C, cmd::SelectModel>) {
          return turn(c.session_id);
        } else if constexpr (std::is_same_v<C, cmd::EnterCollabWorktree>) {
          return long_wait(turn(c.session_id));
        } else if constexpr (std::is_same_v<C, cmd::ExecuteCommand>) {
          return long_wait(turn(c.agent_id));
        } else if constexpr (std::is_same_v<C, cmd::AnswerEvent>) {
          // The session the Host asked in, as its request said; an answer to a request this
          // connection did not see goes beside the others.
          auto session = interaction_sessions.find(c.event_id);
          return worker(session != interaction_sessions.end() ? answers_lane(session->second) : "answers");
        } else if constexpr (std::is_same_v<C, cmd::GoalAction> || std::is_same_v<C, cmd::LoadGoals>) {
          return worker("goals:" + c.agent_id);
        } else if constexpr (std::is_same_v<C, cmd::LoadPage>) {
          return worker("page:" + c.session_id);
        } else if constexpr (std::is_same_v<C, cmd::LoadProjections>) {
          return worker("projections:" + c.session_id);
        } else if constexpr (std::is_same_v<C, cmd::ListSessions> || std::is_same_v<C, cmd::SearchSessions> ||
                             std::is_same_v<C, cmd::CreateSession> || std::is_same_v<C, cmd::RenameSession> ||
                             std::is_same_v<C, cmd::ArchiveSession> || std::is_same_v<C, cmd::UnarchiveSession> ||
                             std::is_same_v<C, cmd::PinSession> || std::is_same_v<C, cmd::UnpinSession> ||
                             std::is_same_v<C, cmd::InitializeDefaultWorkspace> ||
                             std::is_same_v<C, cmd::RenameWorkspace> || std::is_same_v<C, cmd::DeleteWorkspace> ||
                             std::is_same_v<C, cmd::MoveWorkspace>) {
          return worker("sessions");
        } else if constexpr (std::is_same_v<C, cmd::LoadSettings> || std::is_same_v<C, cmd::ReplaceSettings> ||
                             std::is_same_v<C, cmd::UpdateSettings> || std::is_same_v<C, cmd::AddModels> ||
                             std::is_same_v<C, cmd::DeleteModel> || std::is_same_v<C, cmd::UpdateModel> ||
                             std::is_same_v<C, cmd::LoadModelCatalog> || std::is_same_v<C, cmd::ListProviders> ||
                             std::is_same_v<C, cmd::DescribeCredentials> ||
                             std::is_same_v<C, cmd::LoadPermissionCatalog> ||
                             std::is_same_v<C, cmd::LoadAgentPresets>) {
          return worker("settings");
        } else if constexpr (std::is_same_v<C, cmd::ListPlugins> || std::is_same_v<C, cmd::SetPluginEnabled> ||
                             std::is_same_v<C, cmd::InstallPlugin>) {
          return worker("plugins");
        } else if constexpr (std::is_same_v<C, cmd::ListSchedules> || std::is_same_v<C, cmd::LoadScheduleCatalog> ||
                             std::is_same_v<C, cmd::DeleteSchedule>) {
          return worker("schedules");
        } else if constexpr (std::is_same_v<C, cmd::Complete>) {
          return long_wait(worker({}));
        } else if constexpr (std::is_same_v<C, cmd::ForkSession> || std::is_same_v<C, cmd::CreateWorkspace>) {
          return long_wait(worker(std::string(command_name(command))));
        } else {
          (void)c;
          return worker(std::string(command_name(command)));
        }
      },
      command);
}

}  // namespace veknative::protocol::detail
