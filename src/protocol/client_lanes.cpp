// Which lane of the connection's calls a command is served on (CallLanes). The calls keep the
// order the owner gave them in: its commands' answers come back in that order, which the owner
// reads them by (a session's prompts and queue edits, a choice of model before the prompt that
// uses it, the settings' revisions); each has its deadline, so that none holds the next for longer.
// What only sends frames goes at once, but for the terminal's writes behind its opening; the end of
// the connection (Reconnect) or of the client (Shutdown) comes after the calls given before it.
#include "protocol/client_run.hpp"

namespace veknative::protocol::detail {

namespace {
constexpr std::string_view kCallsLane = "calls";
}  // namespace

CallLane lane_of(const HostCommand& command) {
  return std::visit(
      [](const auto& c) -> CallLane {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::FollowSession> || std::is_same_v<C, cmd::UnfollowSession> ||
                      std::is_same_v<C, cmd::ListJobs> || std::is_same_v<C, cmd::FollowJob> ||
                      std::is_same_v<C, cmd::UnfollowJob> || std::is_same_v<C, cmd::WatchDirectory> ||
                      std::is_same_v<C, cmd::UnwatchDirectory>) {
          return {CallLane::Where::Loop, {}};
        } else if constexpr (std::is_same_v<C, cmd::ResizeTerminal> || std::is_same_v<C, cmd::WriteTerminal> ||
                             std::is_same_v<C, cmd::Reconnect> || std::is_same_v<C, cmd::Shutdown>) {
          // The terminal's writes behind its opening; the end of the connection or of the client
          // behind the calls given before it.
          return {CallLane::Where::LoopInLane, std::string(kCallsLane)};
        } else {
          (void)c;
          return {CallLane::Where::Worker, std::string(kCallsLane)};
        }
      },
      command);
}

}  // namespace veknative::protocol::detail
