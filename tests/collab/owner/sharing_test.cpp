// Sharing a project end to end on the service: real repositories, the room's real Host client
// against the scripted fake Host, the worker drained as the tick does, then merges, checks,
// discards, stops, roles and kicks, and a restart that resumes with a new passcode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "collab/owner/bridge.hpp"
#include "collab/owner/bridge_runner.hpp"
#include "collab/owner/service.hpp"
#include "collab/support.hpp"
#include "log_capture.hpp"
#include "fakes/fake_host.hpp"
#include "git/git_scratch.hpp"
#include "base/text.hpp"
#include "git/runner.hpp"
#include "protocol/client.hpp"

namespace veknative::collab {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;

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
  // The machine's preferred LAN interface as the service finds it.
  std::optional<std::pair<std::string, std::string>> lan = std::make_pair(std::string("lo"), std::string("127.0.0.1"));

  // `bind`: the guest server's bind address in collab.json, when the test names one.
  // `redact`: collab.json's security.redact. `full_access`: its defaults.allowFullAccess.
  explicit Sharing(std::optional<std::string> bind = std::nullopt, bool redact = true, bool full_access = false) {
    if (bind || !redact || full_access) {
      CollabConfig cfg = default_collab_config();
      if (bind) cfg.lan.bind = *bind;
      cfg.security.redact = redact;
      cfg.defaults.allow_full_access = full_access;
      EXPECT_TRUE(save_collab_config_at(root / "collab.json", cfg));
    }
    CollabSeams seams;
    seams.room_session_wait = std::chrono::milliseconds(3000);
    seams.room_worktree_wait = std::chrono::milliseconds(3000);
    seams.merge_check_limit = std::chrono::milliseconds(1000);  // the settings' limit is at least 5 s
    seams.lan = [this] { return lan; };
    svc = CollabService::start(collab_store_open(), seams);
    svc->set_listener_factory([this](const std::string&, std::uint16_t, RoomAccess&)
                                  -> Result<std::unique_ptr<GuestListener>, std::string> {
      if (listener_fails) return err(std::string("address in use"));
      ++listeners;
      return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47123));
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
  // Drains as the window does on the service's wake until the worker reports.
  std::vector<WorkerOutcome> pending;
  WorkerOutcome drained() {
    for (int i = 0; i < 200; ++i) {
      for (auto& o : svc->drain_collab_worker()) pending.push_back(std::move(o));
      if (!pending.empty()) {
        WorkerOutcome first = pending.front();
        pending.erase(pending.begin());
        return first;
      }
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
  // The room's start-up runs on a thread of its own name ("vek-collab-create", cut to the 15
  // characters a thread name holds).
  std::mutex names_mutex;
  std::vector<std::string> worker_names;
  t.svc->set_room_client_factory([&](const vek::wire::HostEndpoint& e) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      std::lock_guard lock(names_mutex);
      worker_names.emplace_back(name);
    }
    return protocol::spawn_host_client(e, true);
  });
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  auto space = t.svc->space_for_workspace("ws-1");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->state, SpaceState::Starting);
  EXPECT_EQ(space->id.size(), 15u);
  ASSERT_TRUE(space->branch.worktree);
  EXPECT_EQ(space->branch.isolation, "worktree");
  EXPECT_TRUE(t.svc->collab_has_rooms()) << "a room that is starting counts";
  // Sharing again changes nothing.
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  EXPECT_EQ(t.svc->collab_space_count(), 1u);

  const auto outcome = t.drained();
  EXPECT_FALSE(outcome.error) << *outcome.error;
  {
    std::lock_guard lock(names_mutex);
    EXPECT_EQ(worker_names, std::vector<std::string>{"vek-collab-crea"});
  }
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
  EXPECT_EQ(t.svc->stop_sharing("ws-1").error().text(),
            "merge the collaboration branch before stopping the room; the worktree is retained until then");
  std::ofstream(wt / "loose.txt") << "x";
  EXPECT_EQ(t.svc->merge_collab_branch(space->id).error().text(),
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
  EXPECT_EQ(conflict.error().code, CollabFailure::Conflict);
  EXPECT_EQ(conflict.error().text().rfind("conflict: ", 0), 0u);
  EXPECT_EQ(t.sh_out(t.repo, {"rev-parse", "HEAD"}), owner_head);
  EXPECT_EQ(t.sh_out(t.repo, {"status", "--porcelain"}), "");
  EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.merge_state, "conflict");
  EXPECT_EQ(t.svc->stop_sharing("ws-1").error().text(),
            "the collaboration branch has a merge conflict; resolve and merge it before stopping");

  // The checks run within the fixture's limit of a second.
  const struct {
    std::string command;
    std::string error;
  } checks[] = {
      {"echo broken; exit 3", "pre-merge check failed: broken"},
      {"echo slow; sleep 300", "pre-merge check timed_out: slow"},
  };
  for (const auto& c : checks) {
    (void)t.svc->set_merge_check_command(c.command);
    auto r = t.svc->merge_collab_branch(space.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.merge_state, "checks_failed");
  }
  EXPECT_EQ(t.svc->space_for_workspace("ws-1")->branch.merge_checks, "timed_out");
  // Discarding keeps the space, drops the worktree and the branch; the stop then goes through.
  ASSERT_TRUE(t.svc->discard_collab_branch(space.id, true));
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_FALSE(t.svc->space_for_workspace("ws-1")->branch.worktree);
  EXPECT_EQ(t.svc->discard_collab_branch(space.id, true).error(), collab_error(CollabFailure::NoBranch));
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
  EXPECT_EQ(t.svc->merge_collab_branch(t.svc->space_for_workspace("ws-1")->id).error().text(), "this room has no isolated branch");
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

// The room's transcript follows the owner's redaction switch in collab.json: on (the default) the
// project folder and a key are hidden from guests, off they read as the session has them.
TEST(CollabSharing, TheRoomsTextsFollowTheOwnersRedactionSwitch) {
  for (bool redact : {true, false}) {
    SCOPED_TRACE(redact);
    Sharing t(std::nullopt, redact);
    const std::string said = "key sk-ant-abcdefghijklmnopqrstuvwxyz0123 in " + t.repo.string() + "/src/a.cpp";
    const json content = json::array({{{"type", "text"}, {"text", said}}});
    const json records = json::array({{{"event",
                                         {{"type", "user/message"},
                                          {"seq", 1},
                                          {"time", 1.7e12},
                                          {"data",
                                           {{"source", {{"kind", "user"}}},
                                            {"content", content},
                                            {"message", {{"role", "user"}, {"content", content}}}}}}}}});
    t.host.on_stream("session/follow", [&](const std::string&, const json&) {
      fakes::StreamScript s;
      s.items.push_back({{"type", "snapshot"}, {"header", {{"title", "Proj"}, {"cwd", t.repo.string()}}}, {"cursor", 1},
                         {"records", records}, {"projections", json::object()}});
      return s;
    });
    ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Read, false)));
    ASSERT_FALSE(t.drained().error);
    const std::string id = t.svc->space_for_workspace("ws-1")->id;
    std::string shown;
    for (int i = 0; i < 200 && shown.empty(); ++i) {
      if (auto snap = t.svc->room_snapshot(id); snap && !snap->items.empty()) shown = snap->items.back().text;
      else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (redact) {
      EXPECT_EQ(shown, "key *** in 项目/src/a.cpp");
    } else {
      EXPECT_EQ(shown, said);
    }
  }
}

TEST(CollabSharing, FailedStartsLeaveNothingBehind) {
  Sharing t;
  // A base reference that git would read as an option is refused before git runs.
  auto bad = t.request(Tier::Write, true);
  bad.base_ref = "--output=/tmp/x";
  EXPECT_EQ(t.svc->start_sharing(t.endpoint(), bad).error().text(), "invalid base reference --output=/tmp/x");
  EXPECT_EQ(t.svc->collab_space_count(), 0u);
  // A listener that does not start: the space, its worktree and its branch go again.
  t.listener_fails = true;
  auto failed = t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "cannot start the collaboration listener: address in use");
  EXPECT_EQ(t.svc->collab_space_count(), 0u);
  EXPECT_EQ(t.sh_out(t.repo, {"branch", "--list", "vek/collab/*"}), "");
  EXPECT_EQ(t.sh_out(t.repo, {"worktree", "list", "--porcelain"}).find(".agents"), std::string::npos);
  t.listener_fails = false;
  // The Host enters another folder: the start fails, the untouched worktree is removed.
  t.host.on_rpc("collab/worktree", RpcReply::ok({{"path", "/somewhere/else"}, {"branch", "x"}}));
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  const auto wt = *t.svc->space_for_workspace("ws-1")->branch.worktree;
  const auto failed_id = t.svc->space_for_workspace("ws-1")->id;
  ASSERT_TRUE(t.svc->project_directory(failed_id));
  const auto outcome = t.drained();
  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(t.svc->project_directory(failed_id)) << "the service's tables keep nothing of the failed space";
  EXPECT_EQ(outcome.error->code, CollabFailure::WrongWorktree);
  EXPECT_EQ(outcome.error->text().rfind("the Host entered /somewhere/else, not the collaboration worktree ", 0), 0u) << *outcome.error;
  EXPECT_FALSE(t.svc->space_for_workspace("ws-1"));
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_EQ(t.svc->start_errors().at("ws-1"), outcome.error->text()) << "state.json's start errors stay in English";
  EXPECT_FALSE(t.svc->listener_port()) << "no space is left, so the listener stopped";
  // A Host that never answers the worktree call: the wait ends at its deadline.
  t.host.on_rpc("collab/worktree", RpcReply::ok({{"path", "x"}}).after(std::chrono::milliseconds(10000)));
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  EXPECT_EQ(t.drained().error, collab_error(CollabFailure::EnterWorktreeTimedOut));
}

// Full access only where the settings allow it and the room may write; a room offers the quick
// actions it was given that its tier and project allow, and an unknown one refuses the room
// (the worktree made for it goes again).
TEST(CollabSharing, FullAccessAndTheQuickActionsAreCheckedAsTheSpaceIsMade) {
  struct Case {
    bool allowed;  // collab.json's defaults.allowFullAccess (kept only with the read default tier)
    Tier tier;
    bool full_access;
    std::optional<std::vector<std::string>> actions;
    const char* refusal;  // nullptr: the space is made
    std::set<std::string> offered;
  };
  const std::set<std::string> all_read = {"explain-last", "explain-project", "git-status", "how-to-run",
                                          "summarize-progress"};
  const Case cases[] = {
      {false, Tier::Write, true, std::nullopt, "full access is disabled in the settings", {}},
      {true, Tier::Read, true, std::nullopt, "full access requires the write tier", {}},
      {true, Tier::Write, true, std::vector<std::string>{"backup", "git-status"}, nullptr, {"backup", "git-status"}},
      {false, Tier::Write, false, std::vector<std::string>{"backup", "nope", "other"}, "unknown quick action nope", {}},
      {false, Tier::Read, false, std::vector<std::string>{"backup", "git-status", "explain-last"}, nullptr,
       {"explain-last", "git-status"}},
      {false, Tier::Read, false, std::nullopt, nullptr, all_read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal ? c.refusal : "made");
    Sharing t(std::nullopt, true, c.allowed);
    auto req = t.request(c.tier, true);
    req.full_access = c.full_access;
    req.actions = c.actions;
    auto made = t.svc->start_sharing(t.endpoint(), req);
    if (c.refusal) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().text(), c.refusal);
      EXPECT_EQ(t.svc->collab_space_count(), 0u);
      EXPECT_EQ(t.sh_out(t.repo, {"branch", "--list", "vek/collab/*"}), "");
      continue;
    }
    ASSERT_TRUE(made) << made.error();
    const auto space = t.svc->space_for_workspace("ws-1");
    ASSERT_TRUE(space);
    EXPECT_EQ(space->full_access, c.full_access);
    EXPECT_EQ(space->actions, c.offered);
    EXPECT_FALSE(t.drained().error);
  }
}

// The panel's LAN address is one a guest can reach: the bind address when it names one (none on
// loopback, which no other machine reaches), else the machine's LAN address; the link agrees.
TEST(CollabSharing, TheLanAddressShownIsOneGuestsCanReach) {
  using Lan = std::optional<std::pair<std::string, std::string>>;
  const struct {
    std::optional<std::string> bind;
    Lan shown;
    std::string link_host;
  } cases[] = {
      {std::nullopt, Lan({"eth0", "192.0.2.10"}), "192.0.2.10"},
      {"0.0.0.0", Lan({"eth0", "192.0.2.10"}), "192.0.2.10"},
      {"127.0.0.1", std::nullopt, "127.0.0.1"},
      {"::1", std::nullopt, "[::1]"},
      {"192.0.2.10", Lan({"eth0", "192.0.2.10"}), "192.0.2.10"},
      {"192.0.2.77", Lan({"", "192.0.2.77"}), "192.0.2.77"},
  };
  for (const auto& c : cases) {
    Sharing t(c.bind);
    t.lan = std::make_pair(std::string("eth0"), std::string("192.0.2.10"));
    ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Read, false)));
    ASSERT_FALSE(t.drained().error);
    const auto summary = t.svc->room_summary("ws-1");
    const std::string bind = c.bind.value_or("(default)");
    EXPECT_EQ(summary.lan, c.shown) << bind;
    ASSERT_TRUE(summary.link) << bind;
    EXPECT_EQ(summary.link->rfind("http://" + c.link_host + ":47123/c/", 0), 0u) << *summary.link;
  }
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
  EXPECT_EQ(t.svc->set_guest_role(write.id, in_read, true).error().text(), "this guest is no longer in the room");
  EXPECT_EQ(t.svc->set_guest_role(read.id, in_read, true).error().text(), "a read-only room cannot grant the editor role");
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
  EXPECT_TRUE(t.svc->record_auto_denied_approval(*write.room_session_id));
  const std::string audit = collabtest::slurp(t.root / "collab-audit.jsonl");
  for (const char* kind : {"guest_kick", "tier_change", "approval_auto_denied", "question_answered"})
    EXPECT_NE(audit.find(kind), std::string::npos) << kind;
  // The permission commands reached the Host for the room sessions (they go out from the
  // service's thread: a loaded machine may take a moment).
  const auto commands = [&] {
    std::string all;
    for (const auto& r : t.host.requests())
      if (r.path().find("commands/execute") != std::string::npos) all += r.body;
    return all;
  };
  const auto sent_both = [&] {
    const std::string all = commands();
    return all.find("/permission workspace-write") != std::string::npos && all.find("/permission read-only") != std::string::npos;
  };
  for (int i = 0; i < 500 && !sent_both(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(commands().find("/permission workspace-write"), std::string::npos);
  EXPECT_NE(commands().find("/permission read-only"), std::string::npos);
}

TEST(CollabSharing, TheRoomTerminalMirrorsTheTerminalOfTheRoomSession) {
  Sharing t;
  t.host.serve_terminal({.title = "bash", .greeting = "welcome\r\n", .prompt = "$ ", .commands = {}});
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, true)));
  const std::string id = t.svc->space_for_workspace("ws-1")->id;
  // Still starting: no room, so no terminal and the requests go nowhere.
  t.svc->open_room_terminal(id);
  EXPECT_FALSE(t.svc->room_terminal_snapshot(id));
  ASSERT_FALSE(t.drained().error);
  EXPECT_FALSE(t.svc->room_terminal_snapshot(id)) << "no terminal until one is opened";
  EXPECT_FALSE(t.svc->room_terminal_snapshot("no-such-space"));

  const auto rpc_calls = [&](std::string_view method) {
    int n = 0;
    for (const auto& r : t.host.requests())
      if (r.path().find(method) != std::string::npos) ++n;
    return n;
  };
  const auto wait_for = [&](const std::function<bool(const RoomTerminal&)>& done) {
    for (int i = 0; i < 200; ++i) {
      auto term = t.svc->room_terminal_snapshot(id);
      if (term && done(*term)) return *term;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the terminal never got there";
    return RoomTerminal{};
  };
  t.svc->open_room_terminal(id);
  auto term = wait_for([](const RoomTerminal& x) { return x.lines.size() > 1 && x.lines[1] == "$"; });
  EXPECT_EQ(term.id.rfind("zid-", 0), 0u) << term.id;
  EXPECT_EQ(term.title, "bash");
  EXPECT_EQ(term.status, "running");
  EXPECT_EQ(term.cols, 100u);
  EXPECT_EQ(term.rows, 30u);
  EXPECT_EQ(term.lines.size(), 30u);
  EXPECT_EQ(term.lines[0], "welcome");
  // A second guest's open shares the running terminal.
  t.svc->open_room_terminal(id);
  EXPECT_EQ(t.svc->room_terminal_snapshot(id)->id, term.id);
  EXPECT_EQ(rpc_calls("terminal/create"), 1);

  t.svc->close_room_terminal(id);
  const auto closed = wait_for([](const RoomTerminal& x) { return x.status == "closed"; });
  EXPECT_EQ(closed.id, term.id);
  EXPECT_EQ(closed.lines[0], "welcome") << "the last screen stays readable";
  EXPECT_EQ(rpc_calls("terminal/close"), 1);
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
    return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47123));
  });
  auto restored = *t.svc->space_for_workspace("ws-1");
  EXPECT_EQ(restored.state, SpaceState::Degraded);
  EXPECT_FALSE(t.svc->room_summary("ws-1").passcode);
  // The window shows the new passcode and link when the service wakes it: nothing polls for them.
  auto wakes = std::make_shared<std::atomic<int>>(0);
  t.svc->set_rooms_waker([wakes] { ++*wakes; });
  // A new Host connection alone gives a degraded space no room, passcode or link.
  t.svc->resume_room_peers(t.endpoint());
  EXPECT_FALSE(t.svc->has_room(*before.room_session_id));
  EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 1u);
  EXPECT_EQ(wakes->load(), 1) << "the resumed space woke the window";
  restored = *t.svc->space_for_workspace("ws-1");
  EXPECT_EQ(restored.state, SpaceState::Live);
  EXPECT_TRUE(t.svc->has_room(*before.room_session_id));
  const auto summary = t.svc->room_summary("ws-1");
  ASSERT_TRUE(summary.passcode && summary.link);
  EXPECT_NE(*summary.passcode, before.passcode);
  EXPECT_EQ(summary.link->find(before.links[0].token), std::string::npos);
  EXPECT_TRUE(verify_passcode(restored.verifier, *summary.passcode));
  EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 0u) << "a live space is not resumed twice";
  EXPECT_EQ(wakes->load(), 1) << "a resume that brought nothing back wakes no one";
  // The trail says so once: one "space_restore" event, "resumed".
  std::istringstream trail(collabtest::slurp(t.root / "collab-audit.jsonl"));
  int restores = 0;
  for (std::string line; std::getline(trail, line);) {
    const json e = json::parse(line, nullptr, false);
    if (e.is_object() && e.value("kind", "") == "space_restore") {
      ++restores;
      EXPECT_EQ(e.value("detail", ""), "resumed") << line;
      EXPECT_EQ(e.value("space", ""), before.id) << line;
    }
  }
  EXPECT_EQ(restores, 1);
}

// Each start of a restored room mints one new link; the links of earlier runs (whose tokens no run
// knows), revoked or expired ones go from the store then, but for one a guest still in the room
// joined by, which stays as long as that guest does.
TEST(CollabSharing, EachResumeLeavesOneLinkAndThoseItsGuestsHold) {
  Sharing t;
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, false)));
  ASSERT_FALSE(t.drained().error);
  const std::string id = t.svc->space_for_workspace("ws-1")->id;
  const auto restart = [&] {
    t.svc.reset();
    CollabSeams seams;
    seams.lan = [] { return std::optional<std::pair<std::string, std::string>>({"lo", "127.0.0.1"}); };
    t.svc = CollabService::start(collab_store_open(), seams);
    t.svc->set_listener_factory([](const std::string&, std::uint16_t, RoomAccess&)
                                    -> Result<std::unique_ptr<GuestListener>, std::string> {
      return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47123));
    });
    EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 1u);
  };
  const auto stored_links = [] {
    auto store = collab_store_open();
    return store ? collab_store_load(*store).value().links : std::vector<LinkRow>{};
  };
  for (int start = 1; start <= 5; ++start) {
    restart();
    const auto links = stored_links();
    ASSERT_EQ(links.size(), 1u) << "start " << start;
    EXPECT_FALSE(links[0].revoked);
    const auto space = *t.svc->space_for_slug(id);
    ASSERT_EQ(space.links.size(), 1u);
    EXPECT_FALSE(space.links[0].token.empty()) << "the one link left is this run's";
    EXPECT_TRUE(t.svc->room_summary("ws-1").link);
  }
  // A guest joins by this run's link and stays across the next start: that link stays beside the
  // new one until the guest has gone.
  const auto live = *t.svc->space_for_slug(id);
  t.svc->with_sessions([&](GuestSessionStore& store) {
    (void)store.create_guest_session(id, live.links[0].token, "Ann", true, true, live.links[0].expires_ms, "127.0.0.1",
                                     live.links[0].created_ms);
  });
  t.svc->persist_collab_state();
  restart();
  auto links = stored_links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_TRUE(std::any_of(links.begin(), links.end(), [&](const LinkRow& l) { return l.token_hash == live.links[0].token_hash; }));
  t.svc->with_sessions([&](GuestSessionStore& store) {
    std::vector<std::string> keys;
    for (const auto& entry : store.sessions()) keys.push_back(entry.first);
    for (const auto& key : keys) store.remove_session(key);
  });
  t.svc->persist_collab_state();
  restart();
  links = stored_links();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_NE(links[0].token_hash, live.links[0].token_hash);
}

// The resume runs once a second: a listener that keeps failing to start (a second window holds
// the port) is logged once for each new way it fails, not at every pass, and again after it ran.
TEST(CollabSharing, AListenerThatKeepsFailingIsLoggedOnce) {
  Sharing t;
  ASSERT_TRUE(t.svc->start_sharing(t.endpoint(), t.request(Tier::Write, false)));
  ASSERT_FALSE(t.drained().error);
  t.svc.reset();
  t.svc = CollabService::start(collab_store_open(), CollabSeams{});
  std::string failure = "address in use";
  t.svc->set_listener_factory([&failure](const std::string&, std::uint16_t, RoomAccess&)
                                  -> Result<std::unique_ptr<GuestListener>, std::string> {
    if (!failure.empty()) return err(failure);
    return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47123));
  });
  vektest::LogCapture log({"VEKNative::collab::ui"}, std::nullopt, "%l %v");
  const auto said = [&] {
    const std::string lines = log.text();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = lines.find("collab: cannot resume listener", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 0u);
  EXPECT_EQ(said(), 1u) << log.text();
  failure = "permission denied";
  for (int pass = 0; pass < 3; ++pass) (void)t.svc->resume_collab_service(t.endpoint());
  EXPECT_EQ(said(), 2u) << log.text();
  failure.clear();
  EXPECT_EQ(t.svc->resume_collab_service(t.endpoint()), 1u);
  EXPECT_EQ(said(), 2u);
}

// The phone bridge driven as the plugin drives it: request files in, answers and the snapshot out.
struct Bridge {
  Sharing t;
  fs::path folder = t.root / "pc-collab";
  std::vector<BridgeWorkspace> workspaces{{"ws-1", "Proj", t.repo.string(), {{"owner-1", t.repo.string()}}}};
  std::uint64_t now = 1'800'000'000'000;

  void request(const std::string& id, const std::string& body) { collabtest::spit(folder / "requests" / (id + ".json"), body); }
  json pass_and_answer(const std::string& id, const json& req) {
    request(id, req.dump());
    pass();
    return answer(id);
  }
  void pass() {
    BridgeOptions o;
    o.now_ms = now;
    poll_phone_bridge(*t.svc, t.endpoint(), workspaces, o);
  }
  json answer(const std::string& id) {
    const fs::path p = folder / "responses" / (id + ".json");
    return fs::exists(p) ? json::parse(collabtest::slurp(p)) : json(nullptr);
  }
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(CollabBridge, EveryKindAnswersWithItsErrors) {
  Bridge b;
  const fs::path elsewhere = b.t.git.path() / "Other";
  fs::create_directories(elsewhere);
  const struct {
    json req;
    std::optional<std::string> error;
  } cases[] = {
      {{{"kind", "Start"}}, "unknown command: Start"},
      {{{"at", b.now - 30001}, {"kind", "refresh"}}, "request expired"},
      {{{"at", b.now - 30000}, {"kind", "refresh"}}, std::nullopt},
      {{{"at", b.now + 5000}, {"kind", "refresh"}}, std::nullopt},
      {json::array({1}), "missing kind"},
      {{{"kind", "role"}, {"role", "owner"}, {"workspaceId", "ws-1"}, {"guestId", "g"}}, "unknown role: owner"},
      {{{"kind", "role"}, {"workspaceId", "ws-1"}}, "missing role"},
      {{{"kind", "role"}, {"role", "viewer"}, {"workspaceId", "ws-1"}, {"guestId", "g"}}, "this project is not shared"},
      {{{"kind", "stop"}, {"workspaceId", "nope"}}, "unknown workspace"},
      {{{"kind", "kick"}, {"workspaceId", "ws-1"}}, "missing guest id"},
      {{{"kind", "kick"}, {"workspaceId", "ws-1"}, {"guestId", "g"}}, "this project is not shared"},
      {{{"kind", "merge"}, {"workspaceId", "ws-1"}}, "this project is not shared"},
      {{{"kind", "downgrade"}}, "unknown workspace"},
      {{{"kind", "setEnabled"}, {"enabled", "yes"}}, "missing enabled flag"},
      {{{"kind", "setDefaults"}, {"tier", "READ"}}, "missing tier or precheck"},
      {{{"kind", "setDefaults"}, {"tier", "write"}}, std::nullopt},
      {{{"kind", "start"}, {"workspacePath", "/no/such/folder"}}, "unknown workspace"},
      {{{"kind", "start"}, {"workspaceId", "ws-1"}, {"inviteMode", "remote"}}, "remote invitations need the relay to be connected"},
      {{{"kind", "start"}, {"workspaceId", "ws-1"}, {"tier", "write"}, {"baseRef", "-x"}}, "invalid base reference -x"},
      {{{"kind", "start"}, {"workspaceId", "ws-1"}, {"tier", "write"}, {"sessionId", "owner-1"}}, std::nullopt},
      {{{"kind", "stop"}, {"workspaceId", "ws-1"}},
       "merge the collaboration branch before stopping the room; the worktree is retained until then"},
      {{{"kind", "start"}, {"workspacePath", elsewhere.string() + "/"}, {"tier", "read"}}, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "req-" + std::to_string(n++);
    const json a = b.pass_and_answer(id, c.req);
    ASSERT_TRUE(a.is_object()) << c.req.dump();
    EXPECT_EQ(a["ok"], !c.error) << c.req.dump();
    EXPECT_EQ(a["error"], c.error ? json(*c.error) : json(nullptr)) << c.req.dump();
    EXPECT_EQ(a["at"], b.now);
    EXPECT_FALSE(fs::exists(b.folder / "requests" / (id + ".json")));
  }
  EXPECT_EQ(b.t.svc->collab_config_snapshot().defaults.tier, Tier::Write);
  // The phone's folder that no workspace has became a "path:" workspace, case kept.
  const auto made = b.t.svc->space_for_workspace("path:" + elsewhere.string());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Other") << "titled by the folder's last name, its trailing slash aside";
  // The isolated room the phone asked for runs once drained; its entry carries the link and
  // the passcode, and guests are listed by the hash of their session, never the cookie.
  (void)b.t.drained();
  (void)b.t.drained();
  const auto space = *b.t.svc->space_for_workspace("ws-1");
  std::string cookie;
  b.t.svc->with_sessions([&](GuestSessionStore& s) {
    cookie = s.create_guest_session(space.id, space.links[0].token, "Ann", true, true, UINT64_MAX, "10.0.0.2", 1);
    s.session(cookie)->connections = 1;
  });
  const json state = b.pass_and_answer("snap", {{"kind", "refresh"}})["state"];
  EXPECT_EQ(state["health"]["rooms"], 2);
  EXPECT_EQ(state["health"]["guestsOnline"], 1);
  EXPECT_EQ(state["health"]["worktrees"], 1);
  json entry;
  for (const auto& e : state["spaces"])
    if (e["workspaceId"] == "ws-1") entry = e;
  EXPECT_EQ(entry["phase"], "live");
  EXPECT_EQ(entry["workspacePath"], b.t.repo.string());
  EXPECT_EQ(entry["branch"]["isolation"], "worktree");
  EXPECT_EQ(entry["passcode"], space.passcode);
  ASSERT_EQ(entry["guests"].size(), 1u);
  EXPECT_EQ(entry["guests"][0]["id"], token_hash(cookie));
  EXPECT_EQ(collabtest::slurp(b.folder / "state.json").find(cookie), std::string::npos);
  // The folder and its files are the owner's alone.
  EXPECT_EQ(mode_of(b.folder), 0700u);
  for (const char* f : {"state.json", "desktop.json", "responses/snap.json"}) EXPECT_EQ(mode_of(b.folder / f), 0600u) << f;
  // Kick and role act by that id within the space.
  EXPECT_EQ(b.pass_and_answer("role", {{"kind", "role"}, {"role", "viewer"}, {"workspaceId", "ws-1"}, {"guestId", token_hash(cookie)}})["ok"], true);
  EXPECT_EQ(b.pass_and_answer("kick", {{"kind", "kick"}, {"workspaceId", "ws-1"}, {"guestId", token_hash(cookie)}})["ok"], true);
  b.t.svc->with_sessions([&](GuestSessionStore& s) { EXPECT_EQ(s.session(cookie), nullptr); });
}

TEST(CollabBridge, MalformedFilesAndOldAnswers) {
  Bridge b;
  b.request("broken", "{");
  b.request("text", "\"just text\"");
  collabtest::spit(b.folder / "requests" / "note.txt", "keep me");
  collabtest::spit(b.folder / "requests" / "bad\xff.json", "{}");
  collabtest::spit(b.folder / "requests" / "bytes.json", "{\"kind\": \"re\xff" "fresh\"}");
  collabtest::spit(b.folder / "responses" / "stale.json", "{}");
  collabtest::spit(b.folder / "responses" / "fresh.json", "{}");
  fs::last_write_time(b.folder / "responses" / "stale.json", fs::file_time_type::clock::now() - std::chrono::seconds(61));
  b.request("good", R"({"kind": "refresh"})");
  b.pass();
  EXPECT_EQ(b.answer("broken")["error"], "malformed request");
  EXPECT_EQ(b.answer("bytes")["error"], "malformed request");
  EXPECT_EQ(b.answer("text")["error"], "missing kind");
  EXPECT_EQ(b.answer("good")["ok"], true);
  EXPECT_TRUE(fs::exists(b.folder / "requests" / "note.txt"));
  EXPECT_FALSE(fs::exists(b.folder / "requests" / "bad\xff.json"));
  EXPECT_FALSE(fs::exists(b.folder / "responses" / "bad\xff.json"));
  EXPECT_FALSE(fs::exists(b.folder / "responses" / "stale.json"));
  EXPECT_TRUE(fs::exists(b.folder / "responses" / "fresh.json"));
  const json beat = json::parse(collabtest::slurp(b.folder / "desktop.json"));
  EXPECT_EQ(beat["at"], b.now);
  EXPECT_EQ(beat["pid"], ::getpid());
}

// The heartbeat and the snapshot are rewritten every pass, each whole, without freeing the file
// they replace (a freed file's blocks cost the pass a wait for their discard): a reader's handle
// on the replaced file still names a file of the folder, and each pass's file says that pass,
// also when a spare left by a cut pass is there.
TEST(CollabBridge, EachPassRewritesItsFilesWholeWithoutFreeingTheOldOnes) {
  Bridge b;
  b.pass();
  for (const char* name : {"desktop.json", "state.json"}) {
    const fs::path file = b.folder / name;
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0) << name;
    b.now += 1000;
    b.pass();
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << name << ": the replaced file was freed";
    ::close(held);
    EXPECT_EQ(json::parse(collabtest::slurp(file))["at"], b.now) << name;
    EXPECT_EQ(mode_of(file), 0600u) << name;
  }
  // A spare that held a longer file (an earlier snapshot of more rooms): the new one is read whole.
  collabtest::spit(b.folder / ".state.json.spare", std::string(20000, ' ') + "{}");
  b.now += 1000;
  b.pass();
  EXPECT_EQ(json::parse(collabtest::slurp(b.folder / "state.json"))["at"], b.now);
  // A pass cut between its renames left the old file under its second name alone.
  fs::rename(b.folder / ".desktop.json.spare", b.folder / ".desktop.json.kept");
  b.now += 1000;
  b.pass();
  EXPECT_EQ(json::parse(collabtest::slurp(b.folder / "desktop.json"))["at"], b.now);
}

// The bridge's own thread: the heartbeat from the first Host on, a wake only for a pass that
// answered the phone, and no pass while no Host is named.
TEST(CollabBridge, TheRunnerBeatsWhileAHostIsNamedAndWakesOnlyForAnswers) {
  Bridge b;
  const auto wait_for = [](auto done) {
    for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  std::atomic<int> wakes{0};
  BridgeRunner runner(*b.t.svc, std::chrono::milliseconds(40));
  runner.set_waker([&wakes] { ++wakes; });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(runner.passes(), 0u);
  EXPECT_FALSE(fs::exists(b.folder / "desktop.json"));

  runner.follow(b.t.endpoint(), b.workspaces);
  ASSERT_TRUE(wait_for([&] { return runner.passes() >= 3; }));
  const json first = json::parse(collabtest::slurp(b.folder / "desktop.json"));
  EXPECT_EQ(wakes.load(), 0) << "a pass with nothing to answer wakes no one";

  b.request("r1", R"({"kind": "refresh"})");
  ASSERT_TRUE(wait_for([&] { return wakes.load() == 1; }));
  EXPECT_EQ(b.answer("r1")["ok"], true);
  EXPECT_TRUE(b.answer("r1")["state"].is_object());
  EXPECT_GT(json::parse(collabtest::slurp(b.folder / "desktop.json"))["at"].get<std::uint64_t>(),
            first["at"].get<std::uint64_t>());

  runner.follow(std::nullopt, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a pass under way ends
  const auto rested = runner.passes();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(runner.passes(), rested);
  b.request("r2", R"({"kind": "refresh"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(b.answer("r2").is_null()) << "no pass answers while no Host is named";
  runner.follow(b.t.endpoint(), b.workspaces);  // the first pass comes at once again
  ASSERT_TRUE(wait_for([&] { return wakes.load() == 2; }));
  EXPECT_EQ(b.answer("r2")["ok"], true);
}

// The invite link on the LAN names the listener; a remote one the relay's public base, and with a
// join page configured that page carries the room link form-encoded after "#u=".
TEST(CollabSharing, InviteLinksByMode) {
  struct Case {
    bool remote;
    std::optional<std::string_view> relay, join;
    const char* link;
  };
  const Case cases[] = {
      {false, "https://r.example", "https://join.example", "http://192.168.1.5:17890/c/room1/?t=tok"},
      {true, "https://r.example/base//", std::nullopt, "https://r.example/base/c/room1/?t=tok"},
      {true, " https://r.example ", "  ", "https://r.example/c/room1/?t=tok"},
      {true, "https://r.example", "https://join.example/",
       "https://join.example/j#u=https%3A%2F%2Fr.example%2Fc%2Froom1%2F%3Ft%3Dtok"},
      {true, "https://r.example", "https://join.example/j/", "https://join.example/j#u=https%3A%2F%2Fr.example%2Fc%2Froom1%2F%3Ft%3Dtok"},
      {true, std::nullopt, "https://join.example", "/c/room1/?t=tok"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(room_invite_link("192.168.1.5", 17890, "room1", "tok", c.remote, c.relay, c.join), c.link) << c.link;
  EXPECT_EQ(room_invite_link("h", 1, "a b", "x*y~", true, "https://r", "https://join.example"),
            "https://join.example/j#u=https%3A%2F%2Fr%2Fc%2Fa+b%2F%3Ft%3Dx*y%7E");
}

}  // namespace
}  // namespace veknative::collab
