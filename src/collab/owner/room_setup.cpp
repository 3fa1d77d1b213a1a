// The room session set-up: fork or create the room session through the room's own Host client,
// move a fork into its worktree, and hand the client to the room's peer.
#include <condition_variable>

#include "collab/owner/room_peer.hpp"

namespace veknative::collab {

namespace {

// Waits for the session the command makes. The deadline holds even while other events keep
// arriving: a Host that chatters cannot keep the wait going.
Result<std::string, RoomSetupError> wait_for_session(protocol::Receiver<protocol::HostEvent>& events, bool fork,
                                                     const RoomSetupTimes& times, CollabFailure timeout) {
  const auto deadline = std::chrono::steady_clock::now() + times.session;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return err(RoomSetupError{"", collab_error(timeout)});
    if (times.cancelled && times.cancelled())
      return err(RoomSetupError{"", collab_error(CollabFailure::RoomServiceStopping)});
    auto next =
        events.recv_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(250)));
    if (!next) continue;
    if (fork) {
      if (auto* f = std::get_if<protocol::ev::SessionForked>(&*next)) return f->session_id;
    } else if (auto* c = std::get_if<protocol::ev::SessionCreated>(&*next)) {
      return c->session_id;
    }
    if (auto* e = std::get_if<protocol::ev::Error>(&*next))
      return err(RoomSetupError{e->code, collab_error(CollabFailure::Other, e->message)});
    if (auto* d = std::get_if<protocol::ev::Disconnected>(&*next))
      return err(RoomSetupError{"", collab_error(CollabFailure::Other, d->reason)});
  }
}

}  // namespace

RoomSetup fork_collab_session(protocol::HostClient client, const std::string& source, const std::string& expected_path,
                              const std::string& worktree_name, RedactionRules labels, RoomSetupTimes times) {
  (void)client.send(protocol::cmd::ForkSession{source, std::nullopt});
  const std::string id = VEK_TRY(wait_for_session(client.events, true, times, CollabFailure::ForkTimedOut));
  (void)client.send(protocol::cmd::FollowSession{id});
  auto peer = std::make_shared<RoomPeer>(std::move(client), id, std::move(labels));

  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    std::optional<RoomPeer::WorktreeOutcome> outcome;
  };
  auto wait = std::make_shared<Wait>();
  peer->expect_worktree([wait](RoomPeer::WorktreeOutcome o) {
    {
      std::lock_guard lock(wait->m);
      wait->outcome = std::move(o);
    }
    wait->cv.notify_all();
  });
  (void)peer->send(protocol::cmd::EnterCollabWorktree{id, worktree_name});
  std::unique_lock lock(wait->m);
  const auto deadline = std::chrono::steady_clock::now() + times.worktree;
  while (!wait->outcome && std::chrono::steady_clock::now() < deadline && !(times.cancelled && times.cancelled()))
    wait->cv.wait_for(lock, std::chrono::milliseconds(100));
  if (!wait->outcome) {
    lock.unlock();
    peer->clear_worktree_wait();
    return err(RoomSetupError{"", collab_error(CollabFailure::EnterWorktreeTimedOut)});
  }
  auto outcome = std::move(*wait->outcome);
  lock.unlock();
  if (!outcome) return err(RoomSetupError{"", collab_error(CollabFailure::Other, outcome.error())});
  if (!same_path(*outcome, expected_path))
    return err(RoomSetupError{"", collab_error(CollabFailure::WrongWorktree, *outcome, expected_path)});
  return peer;
}

RoomSetup create_collab_session(protocol::HostClient client, const std::optional<std::string>& workspace_id,
                                const std::optional<std::string>& cwd, RedactionRules labels, RoomSetupTimes times) {
  (void)client.send(protocol::cmd::CreateSession{workspace_id, cwd, std::nullopt});
  const std::string id = VEK_TRY(wait_for_session(client.events, false, times, CollabFailure::CreateTimedOut));
  return std::make_shared<RoomPeer>(std::move(client), id, std::move(labels));
}

}  // namespace veknative::collab
