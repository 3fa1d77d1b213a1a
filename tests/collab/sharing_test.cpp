// Sharing a project end to end on the service: real repositories, the room's real Host client
// against the scripted fake Host, the worker drained as the tick does, then merges, checks,
// discards, stops, roles and kicks, and a restart that resumes with a new passcode.
#include <gtest/gtest.h>

#include <thread>

#include "collab/service.hpp"
#include "collab/support.hpp"
#include "fakes/fake_host.hpp"
#include "git/git_scratch.hpp"
#include "base/text.hpp"
#include "git/runner.hpp"

namespace veknative::collab {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;

class FixedListener final : public GuestListener {
 public:
  std::uint16_t port() const override { return 47123; }
};

struct Sharing {
  vektest::GitScratch git;
  collabtest::ConfigRoot root;
  FakeHost host;
  fs::path repo = git.repo("proj");
  std::unique_ptr<CollabService> svc;
  bool listener_fails = false;
  int listeners = 0;
  int created = 0;
  std::vector<json> worktree_calls;

  Sharing() {
    CollabSeams seams;
    seams.room_session_wait = std::chrono::milliseconds(3000);
    seams.room_worktree_wait = std::chrono::milliseconds(3000);
    seams.lan = [] { return std::optional<std::pair<std::string, std::string>>({"lo", "127.0.0.1"}); };
    svc = CollabService::start(collab_store_open(), seams);
    svc->set_listener_factory([this](const std::string&, std::uint16_t, RoomAccess&)
                                  -> Result<std::unique_ptr<GuestListener>, std::string> {
      if (listener_fails) return err(std::string("address in use"));
      ++listeners;
      return std::unique_ptr<GuestListener>(new FixedListener);
    });
    host.on_rpc("session/fork", RpcReply::ok({{"sessionId", "room-1"}}));
    host.on_rpc("session/create", [this](const json&) { return RpcReply::ok({{"sessionId", "room-new-" + std::to_string(++created)}}); });
    host.on_rpc("commands/execute", RpcReply::ok({{"matched", true}}));
    // The Host enters the worktree it was named: .agents/worktrees/<name> of the repository.
    host.on_rpc("collab/worktree", [this](const json& args) {
      worktree_calls.push_back(args);
      const std::string name = args.value("name", "");
      return RpcReply::ok({{"path", (repo / ".agents" / "worktrees" / name).string() + "/"}, {"branch", "vek/collab/" + name}});
    });
  }
  vek::wire::HostEndpoint endpoint() { return *vek::wire::parse_host_url(host.url()); }
  ShareRequest request(Tier tier, bool isolate) {
    ShareRequest r;
    r.workspace_id = "ws-1";
    r.title = "Proj";
    r.project_dir = repo.string();
    r.tier = tier;
    r.isolate = isolate;
    r.source_session = "owner-1";
    return r;
  }
  // Drains as the 250 ms tick does until the worker reports.
  WorkerOutcome drained() {
    for (int i = 0; i < 200; ++i) {
      auto out = svc->drain_collab_worker();
      if (!out.empty()) return out.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the worker never reported";
    return {};
  }
  std::string sh_out(const fs::path& dir, std::vector<std::string> args) {
    auto r = git::git_output_text(dir.string(), args);
    return r ? std::string(base::trim_unicode(*r)) : "ERR " + r.error();
  }
  void commit_in(const fs::path& dir, const std::string& file, const std::string& text) {
    git.sh(dir, "printf '" + text + "' > " + file + " && /usr/bin/git add -A && /usr/bin/git commit -qm guest");
  }
};

TEST(CollabSharing, ForkIntoAWorktreeGoesLiveThenMergesAndStops) {
  Sharing t;
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  auto space = t.svc->space_for_workspace("ws-1");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->state, SpaceState::Starting);
  EXPECT_EQ(space->id.size(), 15u);
  ASSERT_TRUE(space->branch.worktree);
  EXPECT_EQ(space->branch.isolation, "worktree");
  EXPECT_TRUE(t.svc->collab_has_rooms()) << "the tick runs while a room is starting";
  // Sharing again changes nothing.
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  EXPECT_EQ(t.svc->collab_space_count(), 1u);

  const auto outcome = t.drained();
  EXPECT_FALSE(outcome.error) << *outcome.error;
  space = t.svc->space_for_workspace("ws-1");
  EXPECT_EQ(space->state, SpaceState::Live);
  EXPECT_EQ(space->room_session_id, "room-1");
  EXPECT_TRUE(t.svc->has_room("room-1"));
  EXPECT_FALSE(t.svc->has_room("owner-1"));
  ASSERT_EQ(t.worktree_calls.size(), 1u);
  EXPECT_EQ(t.worktree_calls[0].value("sessionId", ""), "room-1");
  const auto summary = t.svc->room_summary("ws-1");
  EXPECT_EQ(summary.phase, "live");
  ASSERT_TRUE(summary.link && summary.passcode);
  EXPECT_EQ(summary.link->rfind("http://127.0.0.1:47123/c/" + space->id + "/?t=", 0), 0u) << *summary.link;
  EXPECT_EQ(summary.passcode->size(), 8u);

  // Unmerged work blocks the stop; then a clean merge makes a merge commit.
  const fs::path wt = *space->branch.worktree;
  t.commit_in(wt, "guest.txt", "hello");
  EXPECT_EQ(t.svc->stop_sharing("ws-1").error(),
            "merge the collaboration branch before stopping the room; the worktree is retained until then");
  std::ofstream(wt / "loose.txt") << "x";
  EXPECT_EQ(t.svc->merge_collab_branch(space->id).error(),
            "the collaboration worktree has uncommitted changes; commit them first");
  fs::remove(wt / "loose.txt");
  auto merged = t.svc->merge_collab_branch(space->id);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, t.sh_out(t.repo, {"rev-parse", "HEAD"}));
  EXPECT_TRUE(fs::exists(t.repo / "guest.txt"));
  space = t.svc->space_for_workspace("ws-1");
  EXPECT_EQ(space->branch.merge_state, "merged");
  EXPECT_EQ(space->branch.merge_changed_files, 1u);
  EXPECT_EQ(space->branch.merge_target, "main");
  // Stopping a merged space removes its worktree and branch, the room and the listener.
  ASSERT_TRUE(t.svc->stop_sharing("ws-1"));
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_FALSE(git::git_ref_exists(t.repo.string(), "refs/heads/" + *space->branch.branch));
  EXPECT_FALSE(t.svc->space_for_workspace("ws-1"));
  EXPECT_FALSE(t.svc->collab_has_rooms());
  EXPECT_FALSE(t.svc->listener_port());
  const std::string audit = collabtest::slurp(t.root / "collab-audit.jsonl");
  for (const char* kind : {"space_start", "link_create", "merge_completed", "space_stop"})
    EXPECT_NE(audit.find(kind), std::string::npos) << kind;
}

TEST(CollabSharing, ConflictsAndChecksRecordTheirOutcome) {
  Sharing t;
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  ASSERT_FALSE(t.drained().error);
  const auto space = *t.svc->space_for_workspace("ws-1");
  const fs::path wt = *space.branch.worktree;
  t.commit_in(wt, "f.txt", "guest");
  t.commit_in(t.repo, "f.txt", "owner");
  const std::string owner_head = t.sh_out(t.repo, {"rev-parse", "HEAD"});
  auto conflict = t.svc->merge_collab_branch(space.id);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().rfind("conflict: ", 0), 0u);
  EXPECT_EQ(t.sh_out(t.repo, {"rev-parse", "HEAD"}), owner_head);
  EXPECT_EQ(t.sh_out(t.repo, {"status", "--porcelain"}), "");
  EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.merge_state, "conflict");
  EXPECT_EQ(t.svc->stop_sharing("ws-1").error(),
            "the collaboration branch has a merge conflict; resolve and merge it before stopping");

  const struct {
    std::string command;
    std::uint64_t timeout;
    std::string error;
  } checks[] = {
      {"echo broken; exit 3", 5, "pre-merge check failed: broken"},
      {"echo slow; sleep 300", 1, "pre-merge check timed_out: slow"},
  };
  for (const auto& c : checks) {
    t.svc->set_merge_check_command(c.command);
    t.svc->set_merge_check_timeout(c.timeout);
    auto r = t.svc->merge_collab_branch(space.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.merge_state, "checks_failed");
  }
  EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.merge_checks, "timed_out");
  // Discarding keeps the space, drops the worktree and the branch; the stop then goes through.
  ASSERT_TRUE(t.svc->discard_collab_branch(space.id, true));
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_FALSE(t.svc->space_for_workspace("ws-1")->branch.worktree);
  EXPECT_EQ(t.svc->discard_collab_branch(space.id, true).error(), "this room has no isolated branch");
  EXPECT_TRUE(t.svc->stop_sharing("ws-1"));
  // The merge requests reached the store: one conflict and two failed checks.
  const std::string rows = collabtest::run("sqlite3", {(t.root / "collab" / "state.db").string(),
                                                        "select state, checks from merge_requests"});
  EXPECT_NE(rows.find("conflict|not_run"), std::string::npos) << rows;
  EXPECT_NE(rows.find("checks_failed|failed: broken"), std::string::npos) << rows;
  EXPECT_NE(rows.find("checks_failed|timed_out: slow"), std::string::npos) << rows;
}

TEST(CollabSharing, WithoutIsolationOrACommitTheRoomIsCreated) {
  Sharing t;
  // A fork the Host cannot make yet falls back to a fresh session.
  t.host.on_rpc("session/fork", RpcReply::error("session/fork-unavailable", "no completed turn in this session"));
  const fs::path bare = t.git.path() / "nocommit";
  fs::create_directories(bare);
  t.git.sh(bare, "/usr/bin/git init -q");
  auto req = t.request(Tier::Write, true);
  req.project_dir = bare.string();
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), req));
  EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.isolation, "reuse");
  EXPECT_FALSE(t.drained().error);
  EXPECT_EQ(t.svc->space_for_workspace("ws-1")->room_session_id, "room-new-1");
  EXPECT_TRUE(t.worktree_calls.empty());
  EXPECT_EQ(t.svc->merge_collab_branch(t.svc->space_for_workspace("ws-1")->id).error(), "this room has no isolated branch");
  // The read tier never isolates: no worktree even in a repository with commits.
  auto read = t.request(Tier::Read, true);
  read.workspace_id = "ws-2";
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), read));
  const auto second = *t.svc->space_for_workspace("ws-2");
  EXPECT_EQ(second.branch.isolation, "reuse");
  EXPECT_EQ(second.actions, (std::set<std::string>{"explain-last", "explain-project", "git-status", "how-to-run",
                                                   "summarize-progress"}));
  EXPECT_FALSE(t.drained().error);
  EXPECT_EQ(t.listeners, 1) << "the second space shares the running listener";
}

TEST(CollabSharing, FailedStartsLeaveNothingBehind) {
  Sharing t;
  // A base reference that git would read as an option is refused before git runs.
  auto bad = t.request(Tier::Write, true);
  bad.base_ref = "--output=/tmp/x";
  EXPECT_FALSE(t.svc->start_sharing(t.endpoint(), bad));
  EXPECT_EQ(t.svc->collab_space_count(), 0u);
  // A listener that does not start: the space, its worktree and its branch go again.
  t.listener_fails = true;
  auto failed = t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot start the collaboration listener: address in use");
  EXPECT_EQ(t.svc->collab_space_count(), 0u);
  EXPECT_EQ(t.sh_out(t.repo, {"branch", "--list", "vek/collab/*"}), "");
  EXPECT_EQ(t.sh_out(t.repo, {"worktree", "list", "--porcelain"}).find(".agents"), std::string::npos);
  t.listener_fails = false;
  // The Host enters another folder: the start fails, the untouched worktree is removed.
  t.host.on_rpc("collab/worktree", RpcReply::ok({{"path", "/somewhere/else"}, {"branch", "x"}}));
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  const auto wt = *t.svc->space_for_workspace("ws-1")->branch.worktree;
  const auto outcome = t.drained();
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->rfind("the Host entered /somewhere/else, not the collaboration worktree ", 0), 0u) << *outcome.error;
  EXPECT_FALSE(t.svc->space_for_workspace("ws-1"));
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_EQ(t.svc->start_errors().at("ws-1"), *outcome.error);
  EXPECT_FALSE(t.svc->listener_port()) << "no space is left, so the listener stopped";
  // A Host that never answers the worktree call: the wait ends at its deadline.
  t.host.on_rpc("collab/worktree", RpcReply::ok({{"path", "x"}}).after(std::chrono::milliseconds(10000)));
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  EXPECT_EQ(t.drained().error, "entering the collaboration worktree timed out");
}

TEST(CollabSharing, RolesKicksReadOnlyAndRoomRequests) {
  Sharing t;
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, false)));
  auto readreq = t.request(Tier::Read, false);
  readreq.workspace_id = "ws-2";
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), readreq));
  (void)t.drained();
  (void)t.drained();
  const auto write = *t.svc->space_for_workspace("ws-1");
  const auto read = *t.svc->space_for_workspace("ws-2");
  std::string in_read;
  t.svc->with_sessions([&](GuestSessionStore& s) {
    s.create_guest_session(read.id, "t", "Reader", false, false, UINT64_MAX, "127.0.0.1", 1);
    for (const auto& [k, g] : s.sessions()) in_read = g.sid_hash;
  });
  // A guest of the read-only space cannot be made editor through the other space.
  EXPECT_EQ(t.svc->set_guest_role(write.id, in_read, true).error(), "this guest is no longer in the room");
  EXPECT_EQ(t.svc->set_guest_role(read.id, in_read, true).error(), "a read-only room cannot grant the editor role");
  EXPECT_TRUE(t.svc->set_guest_role(read.id, in_read, false));
  EXPECT_FALSE(t.svc->kick_guest(write.id, in_read));
  EXPECT_TRUE(t.svc->kick_guest(read.id, in_read));
  t.svc->with_sessions([&](GuestSessionStore& s) { EXPECT_EQ(s.sizes().sessions, 0u); });

  t.svc->set_space_read_only("ws-1");
  const auto now_read = *t.svc->space_for_workspace("ws-1");
  EXPECT_FALSE(now_read.write);
  EXPECT_EQ(now_read.actions, (std::set<std::string>{"explain-last", "explain-project", "how-to-run", "summarize-progress"}));

  // A question of the room session goes to the room; its answer comes back for the App to send.
  const json request = {{"questions", json::array({{{"id", "q"}, {"question", "Which?"}, {"options", json::array({{{"label", "A"}}})}}})}};
  EXPECT_FALSE(t.svc->forward_to_room("owner-1", "ev", "cl", request));
  ASSERT_TRUE(t.svc->forward_to_room(*write.room_session_id, "ev", "cl", request));
  EXPECT_EQ(t.svc->answer_room_question(write.id, "ev#0", {"A"}, "Guest"), std::nullopt);
  const auto replies = t.svc->take_room_replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].event_id, "ev");
  t.svc->record_auto_denied_approval(*write.room_session_id);
  const std::string audit = collabtest::slurp(t.root / "collab-audit.jsonl");
  for (const char* kind : {"guest_kick", "tier_change", "approval_auto_denied", "question_answered"})
    EXPECT_NE(audit.find(kind), std::string::npos) << kind;
  // The permission commands reached the Host for the room sessions.
  std::vector<std::string> lines;
  for (const auto& r : t.host.requests())
    if (r.path().find("commands/execute") != std::string::npos) lines.push_back(r.body);
  std::string all;
  for (const auto& l : lines) all += l;
  EXPECT_NE(all.find("/permission workspace-write"), std::string::npos);
  EXPECT_NE(all.find("/permission read-only"), std::string::npos);
}

TEST(CollabSharing, ARestartResumesWithANewPasscodeAndLink) {
  Sharing t;
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, false)));
  ASSERT_FALSE(t.drained().error);
  const auto before = *t.svc->space_for_workspace("ws-1");
  t.svc.reset();
  CollabSeams seams;
  seams.lan = [] { return std::optional<std::pair<std::string, std::string>>({"lo", "127.0.0.1"}); };
  t.svc = CollabService::start(collab_store_open(), seams);
  t.svc->set_listener_factory([](const std::string&, std::uint16_t, RoomAccess&)
                                  -> Result<std::unique_ptr<GuestListener>, std::string> {
    return std::unique_ptr<GuestListener>(new FixedListener);
  });
  auto restored = *t.svc->space_for_workspace("ws-1");
  EXPECT_EQ(restored.state, SpaceState::Degraded);
  EXPECT_FALSE(t.svc->room_summary("ws-1").passcode);
  // A new Host connection alone gives a degraded space no room, passcode or link.
  t.svc->resume_room_peers(t.endpoint());
  EXPECT_FALSE(t.svc->has_room(*before.room_session_id));
  EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 1u);
  restored = *t.svc->space_for_workspace("ws-1");
  EXPECT_EQ(restored.state, SpaceState::Live);
  EXPECT_TRUE(t.svc->has_room(*before.room_session_id));
  const auto summary = t.svc->room_summary("ws-1");
  ASSERT_TRUE(summary.passcode && summary.link);
  EXPECT_NE(*summary.passcode, before.passcode);
  EXPECT_EQ(summary.link->find(before.links[0].token), std::string::npos);
  EXPECT_TRUE(verify_passcode(restored.verifier, *summary.passcode));
  EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 0u) << "a live space is not resumed twice";
}

}  // namespace
}  // namespace veknative::collab
