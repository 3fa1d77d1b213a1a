// The collaboration service: start-up restore from a seeded state.db, the settings operations and
// the persisted mirror, on real files under a configuration root of the test's own.
#include "collab/owner/service.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "collab/owner/bridge.hpp"
#include "collab/support.hpp"
#include "log_capture.hpp"

namespace {

using namespace veknative::collab;
using collabtest::ConfigRoot;
namespace fs = std::filesystem;

constexpr std::uint64_t kNow = 1'000'000;

SpaceRecord record(const std::string& id, std::optional<std::string> room, const std::string& tier) {
  SpaceRecord r;
  r.id = id;
  r.workspace_id = "ws-" + id;
  r.workspace_path = "/projects/" + id;
  r.title = id;
  r.tier = tier;
  r.room_session_id = std::move(room);
  r.state = "live";
  r.actions = {"b", "a"};
  r.precheck = "Strict";
  r.created_ms = 1;
  r.expires_ms = kNow * 10;
  r.max_guests = 3;
  return r;
}

// A file's mode does not stop root from writing it. Run as root, the body runs in a child that
// gives up root for the unprivileged user, to whom the folder under `top` then belongs.
template <class F>
void run_without_root(const fs::path& top, F body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(top.c_str(), kNobody, kNobody), 0);
  for (const auto& e : fs::recursive_directory_iterator(top)) ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);  // the child's failures fail the test
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

GuestRow guest(const std::string& space, const std::string& sid_hash, const std::string& role, std::int64_t expires) {
  return {space, sid_hash, token_hash("link"), "G " + sid_hash, role, "write", "127.0.0.1", expires, 7};
}

CollabSeams seams() {
  CollabSeams s;
  s.now_ms = [] { return kNow; };
  return s;
}

TEST(CollabService, RestoresSpacesAndGuestsFromTheStore) {
  ConfigRoot root;
  const std::string cookie = new_link_token();
  {
    auto store = collab_store_open();
    ASSERT_TRUE(store);
    StoredCollabState st;
    st.spaces = {record("sp-read", "room-1", "read"), record("sp-none", std::nullopt, "write"),
                 record("sp-write", "room-2", "Write")};
    st.links = {{"sp-read", token_hash("link"), "editor", 1, 2, 0, true}, {"sp-none", token_hash("x"), "viewer", 1, 2, 1, false}};
    st.guests = {guest("sp-read", token_hash(cookie), "editor", kNow + 1),  // an editor in a read space
                 guest("sp-read", "short", "viewer", kNow + 1),
                 guest("sp-read", "expired-guest-hash", "editor", kNow),  // expires now: dropped
                 guest("sp-none", "gone-space-guest", "editor", kNow + 1)};
    ASSERT_TRUE(collab_store_save(*store, st));
  }
  auto svc = CollabService::start(collab_store_open(), seams());
  ASSERT_TRUE(svc->has_store());
  const auto spaces = svc->list_spaces();
  ASSERT_EQ(spaces.size(), 2u) << "the space without a room session is dropped";
  const Space& read = spaces[0];
  EXPECT_EQ(read.id, "sp-read");
  EXPECT_EQ(read.state, SpaceState::Degraded);
  EXPECT_TRUE(read.passcode.empty());
  EXPECT_FALSE(read.write);
  EXPECT_EQ(read.precheck, Precheck::Advise) << "\"Strict\" is not a precheck text";
  EXPECT_EQ(read.actions, (std::set<std::string>{"a", "b"}));
  ASSERT_EQ(read.links.size(), 1u);
  EXPECT_TRUE(read.links[0].token.empty());
  EXPECT_TRUE(read.links[0].revoked && read.links[0].editor);
  EXPECT_FALSE(spaces[1].write) << "\"Write\" restores as read";
  // The fresh verifier is none of the passcodes a guest could know.
  EXPECT_FALSE(verify_passcode(read.verifier, ""));
  EXPECT_NE(read.verifier.salt, spaces[1].verifier.salt);
  EXPECT_EQ(svc->project_directory("sp-read"), "/projects/sp-read");

  svc->with_sessions([&](GuestSessionStore& s) {
    EXPECT_EQ(s.sizes().sessions, 2u);
    auto found = s.authenticate_guest(cookie, kNow);
    ASSERT_TRUE(found) << "the old cookie finds its session through its hash";
    EXPECT_EQ(found->token, "restored-" + token_hash(cookie).substr(0, 12));
    EXPECT_TRUE(found->editor);
    EXPECT_FALSE(found->write) << "an editor in a read space stays read";
    EXPECT_TRUE(found->link_token.empty());
    EXPECT_NE(s.session("restored-short"), nullptr);
  });
  // The next persist drops what was not restored.
  svc->persist_collab_state();
  EXPECT_EQ(collabtest::sqlite3(root / "collab/state.db", "SELECT id FROM spaces ORDER BY id;"), "sp-read\nsp-write");
  EXPECT_EQ(collabtest::sqlite3(root / "collab/state.db", "SELECT count(*) FROM guests;"), "2");
}

// Each change to a guest reaches the file with the next persist, whichever way it was made: the
// session store names every guest that changed (the spaces and links the save compares whole).
TEST(CollabService, EveryGuestChangeReachesTheFile) {
  ConfigRoot root;
  const fs::path db = root / "collab/state.db";
  auto svc = CollabService::start(collab_store_open(), seams());
  ASSERT_TRUE(svc->has_store());
  Space space;
  space.id = "sp-a";
  space.workspace_id = "ws";
  space.room_session_id = "room";
  space.write = true;
  svc->add_space(space, fs::path("/projects/a"));
  std::string ann, bo;
  svc->with_sessions([&](GuestSessionStore& st) {
    ann = st.create_guest_session("sp-a", "link", "Ann", true, true, kNow * 2, "127.0.0.1", kNow);
    bo = st.create_guest_session("sp-a", "link", "Bo", false, false, kNow + 50, "127.0.0.2", kNow);
  });
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* rows;  // name|role|tier|last seen, by name
  };
  const std::vector<Step> steps = {
      {"joined", [] {}, "Ann|editor|write|1000000\nBo|viewer|read|1000000"},
      {"seen again", [&] { svc->with_sessions([&](GuestSessionStore& st) { (void)st.authenticate_guest(bo, kNow + 7); }); },
       "Ann|editor|write|1000000\nBo|viewer|read|1000007"},
      {"made an editor", [&] { ASSERT_TRUE(svc->set_guest_role("sp-a", token_hash(bo), true)); },
       "Ann|editor|write|1000000\nBo|editor|write|1000007"},
      {"kicked", [&] { EXPECT_TRUE(svc->kick_guest("sp-a", token_hash(ann))); }, "Bo|editor|write|1000007"},
      {"expired when seen", [&] { svc->with_sessions([&](GuestSessionStore& st) { (void)st.authenticate_guest(bo, kNow + 50); }); },
       ""},
  };
  for (const auto& step : steps) {
    step.change();
    svc->persist_collab_state();
    EXPECT_EQ(collabtest::sqlite3(db, "SELECT name, role, tier, last_seen_ms FROM guests ORDER BY name;"), step.rows)
        << step.what;
  }
}

// A store that is not there at start is made by the first save with something to keep (not by
// saves of nothing), or when a room asks for it; what it keeps is restored by the next run.
TEST(CollabService, AStoreNotThereIsMadeByTheFirstSpaceAndRestoredNextRun) {
  ConfigRoot root;
  const fs::path db = root / "collab/state.db";
  {
    auto svc = CollabService::start_at(collab_store_path(), seams());
    EXPECT_TRUE(svc->has_store());
    svc->persist_collab_state();
    EXPECT_FALSE(fs::exists(db)) << "a save of nothing made the store";
    Space space;
    space.id = "sp-a";
    space.workspace_id = "ws";
    space.room_session_id = "room";
    svc->add_space(space, fs::path("/projects/a"));
    svc->persist_collab_state();
    ASSERT_TRUE(fs::exists(db));
    EXPECT_EQ(collabtest::sqlite3(db, "SELECT id FROM spaces;"), "sp-a");
  }
  auto again = CollabService::start_at(collab_store_path(), seams());
  EXPECT_EQ(again->collab_space_count(), 1u);
  EXPECT_EQ(again->project_directory("sp-a"), "/projects/a");

  const fs::path other = root / "elsewhere/state.db";
  auto asked = CollabService::start_at(other, seams());
  bool given = false;
  asked->with_collab_store([&](CollabStore* store) { given = store != nullptr; });
  EXPECT_TRUE(given);
  EXPECT_TRUE(fs::exists(other));
}

TEST(CollabService, AFailedLoadRunsWithoutPersistenceAndLosesNoRow) {
  ConfigRoot root;
  {
    auto store = collab_store_open();
    StoredCollabState st;
    st.spaces = {record("sp-a", "room", "read")};
    ASSERT_TRUE(collab_store_save(*store, st));
  }
  collabtest::sqlite3(root / "collab/state.db", "INSERT INTO links VALUES ('sp-a', 'h', 'viewer', -5, 'soon', 0, 1);");
  auto svc = CollabService::start(collab_store_open(), seams());
  EXPECT_FALSE(svc->has_store());
  EXPECT_EQ(svc->collab_space_count(), 0u);
  svc->add_space(Space{.id = "sp-new"}, std::nullopt);
  svc->persist_collab_state();
  EXPECT_EQ(collabtest::sqlite3(root / "collab/state.db", "SELECT id FROM spaces;"), "sp-a");
}

TEST(CollabService, ReadOnlyStoreKeepsItsRows) {
  ConfigRoot root;
  {
    auto store = collab_store_open();
    StoredCollabState st;
    st.spaces = {record("sp-a", "room", "read")};
    ASSERT_TRUE(collab_store_save(*store, st));
  }
  const fs::path db = root / "collab/state.db";
  ::chmod(db.c_str(), 0400);
  run_without_root(root.path().parent_path(), [] {
    auto svc = CollabService::start(collab_store_open(), seams());
    svc->remove_space("sp-a");
    svc->persist_collab_state();  // fails (logged): the file keeps what it had
  });
  ::chmod(db.c_str(), 0600);
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT id FROM spaces;"), "sp-a");
}

// A window started on a configuration folder it cannot write yet finds its store there but cannot
// open it: nothing is written over the stored room, and once the folder is writable the next
// resume (once a second) opens the store and brings the room back live, where before it went on
// with no rooms and published none to the phone.
TEST(CollabService, AStoreThatDidNotOpenAtStartIsRestoredByTheNextResume) {
  ConfigRoot root;
  {
    auto store = collab_store_open();
    StoredCollabState st;
    st.spaces = {record("sp-a", "room", "read")};
    ASSERT_TRUE(collab_store_save(*store, st));
  }
  const fs::path folder = root / "collab";
  const fs::path db = folder / "state.db";
  run_without_root(root.path().parent_path(), [&] {
    ASSERT_EQ(::chmod(db.c_str(), 0400), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    auto svc = CollabService::start_at(collab_store_path(), seams());
    svc->set_listener_factory([](const std::string&, std::uint16_t, RoomAccess&)
                                  -> veknative::Result<std::unique_ptr<GuestListener>, std::string> {
      return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47123));
    });
    const vek::wire::HostEndpoint host{"http://127.0.0.1:9", {}};
    EXPECT_EQ(svc->resume_collab_service(host), 0u) << "resumed on a store it cannot open";
    svc->persist_collab_state();
    // The phone hears that the stored rooms did not open, not that there are none.
    EXPECT_TRUE(svc->stored_rooms_unopened());
    const auto health = bridge_state_snapshot(*svc, {}, 1)["health"];
    EXPECT_EQ(health["ok"], false) << health.dump();
    EXPECT_EQ(health["error"], "the rooms stored by an earlier run could not be opened") << health.dump();

    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0600), 0);
    EXPECT_EQ(svc->resume_collab_service(host), 1u) << "the stored room did not come back once the folder was writable";
    const auto spaces = svc->list_spaces();
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0].id, "sp-a");
    EXPECT_EQ(spaces[0].state, SpaceState::Live);
    EXPECT_EQ(svc->resume_collab_service(host), 0u) << "resumed twice";
    EXPECT_FALSE(svc->stored_rooms_unopened());
    EXPECT_EQ(bridge_state_snapshot(*svc, {}, 2)["health"]["ok"], true);
  });
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT id FROM spaces;"), "sp-a");
}

TEST(CollabService, SettingsOperationsChangeTheLiveCopyAndTheFile) {
  ConfigRoot root;
  auto svc = CollabService::start(std::nullopt, seams());
  (void)svc->set_webhook_url("   ");
  EXPECT_FALSE(svc->collab_config_snapshot().notifications.webhook_url);
  (void)svc->set_webhook_url("  https://hooks.example/x  ");
  EXPECT_EQ(svc->collab_config_snapshot().notifications.webhook_url, "https://hooks.example/x");
  (void)svc->set_webhook_attempts(0);
  EXPECT_EQ(svc->collab_config_snapshot().notifications.max_attempts, 1u);
  (void)svc->set_webhook_attempts(9);
  EXPECT_EQ(svc->collab_config_snapshot().notifications.max_attempts, 5u);
  (void)svc->set_merge_check_timeout(1);
  EXPECT_EQ(svc->collab_config_snapshot().merge.check_timeout_secs, 5u);
  (void)svc->set_merge_check_timeout(100000);
  EXPECT_EQ(svc->collab_config_snapshot().merge.check_timeout_secs, 3600u);
  (void)svc->set_webhook_format("  SLACK ");
  EXPECT_EQ(svc->collab_config_snapshot().notifications.format, "slack");
  (void)svc->set_webhook_trigger(true, true);
  EXPECT_TRUE(svc->collab_config_snapshot().notifications.on_merge);
  EXPECT_FALSE(svc->collab_config_snapshot().notifications.on_conflict);
  (void)svc->set_merge_check_command("");
  EXPECT_FALSE(svc->collab_config_snapshot().merge.check_command);
  // The default tier is not normalised live; the file stores the normalised form.
  (void)svc->set_default_precheck(Precheck::Off);
  auto c = svc->collab_config_snapshot();
  EXPECT_EQ(c.defaults.precheck, Precheck::Off);
  auto on_disk = load_collab_config_at(root / "collab.json");
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, c);
  // A save that fails leaves the new value in effect for the run.
  fs::remove(root / "collab.json");
  fs::create_directories(root / "collab.json");
  (void)svc->set_collab_enabled(false);
  EXPECT_FALSE(svc->collab_config_snapshot().enabled);
}

// Settings that do not read give the defaults but for the guest server's address, which stays on
// this computer (the defaults would open it to every interface, wider than the file may have
// said); the file is named in the log with why, and kept: a change of this run is not saved over it.
TEST(CollabService, ABrokenFileGivesDefaultsAndIsLeftAsItWas) {
  for (const std::string& damaged : {std::string("{\"lan\": {\"port\": 70000}}"), std::string(R"({"lan": {"bind": "127.0.0.1", )")}) {
    SCOPED_TRACE(damaged);
    ConfigRoot root;
    collabtest::spit(root / "collab.json", damaged);
    vektest::LogCapture log({"VEKNative::collab::ui"}, std::nullopt, "%l %v");
    auto svc = CollabService::start(std::nullopt, seams());
    CollabConfig expected = default_collab_config();
    expected.lan.bind = "127.0.0.1";
    EXPECT_EQ(svc->collab_config_snapshot(), expected);
    ASSERT_TRUE(svc->settings_unread());
    EXPECT_NE(svc->settings_unread()->find("parse " + (root / "collab.json").string()), std::string::npos) << *svc->settings_unread();
    const std::string lines = log.text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("warning collab: cannot read " + (root / "collab.json").string() + ": parse "), std::string::npos) << lines;
    (void)svc->set_collab_enabled(false);
    (void)svc->set_webhook_url("https://hooks.example/x");
    EXPECT_FALSE(svc->collab_config_snapshot().enabled);
    EXPECT_EQ(collabtest::slurp(root / "collab.json"), damaged);
  }
  // A file that reads, or none, is no damage.
  ConfigRoot root;
  auto svc = CollabService::start(std::nullopt, seams());
  EXPECT_FALSE(svc->settings_unread());
  EXPECT_EQ(svc->collab_config_snapshot(), default_collab_config());
}

}  // namespace

namespace {

TEST(CollabService, NoRawTokenOrPasscodeReachesTheDatabase) {
  ConfigRoot root;
  auto svc = CollabService::start(collab_store_open(), seams());
  const std::string link = new_link_token();
  const std::string passcode = generate_passcode(8, kDefaultPasscodeAlphabet);
  Space s;
  s.id = "sp-secret";
  s.workspace_id = "ws";
  s.room_session_id = "room";
  s.passcode = passcode;
  s.verifier = hash_passcode(passcode);
  s.links.push_back(SpaceLink{link, token_hash(link), 1, kNow * 2, 3, false, true});
  svc->add_space(s, std::filesystem::path("/projects/secret"));
  std::string cookie, pre;
  svc->with_sessions([&](GuestSessionStore& st) {
    pre = st.new_pre_session_token("sp-secret", link, kNow);
    cookie = st.create_guest_session("sp-secret", link, "Ann", true, true, kNow * 2, "127.0.0.1", kNow);
  });
  svc->persist_collab_state();
  const fs::path db = root / "collab/state.db";
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT token_hash FROM links;"), token_hash(link));
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT sid_hash, link_hash FROM guests;"), token_hash(cookie) + "|" + token_hash(link));
  for (const auto& file : {db, fs::path(db.string() + "-wal")}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string bytes = collabtest::slurp(file);
    for (const auto& secret : {link, cookie, pre, passcode}) EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
  }
  EXPECT_FALSE(collabtest::any_file_holds(root.path(), cookie));
  EXPECT_FALSE(collabtest::any_file_holds(root.path(), link));
}

}  // namespace

namespace {

TEST(CollabService, AuditRecordsAndTheVerifyingExport) {
  {
    ConfigRoot root;
    collabtest::spit(root / "collab.json", R"({"audit": {"enabled": false}})");
    auto svc = CollabService::start(std::nullopt, seams());
    EXPECT_FALSE(svc->has_audit_trail());
    EXPECT_TRUE(svc->record_auto_denied_approval("sess-1"));
    auto out = svc->export_collab_audit();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), "the audit trail is disabled in collab.json");
    EXPECT_FALSE(fs::exists(root / "collab-audit.jsonl"));
    EXPECT_FALSE(fs::exists(root / ("collab-audit-export-" + std::to_string(kNow) + ".jsonl")));
  }
  ConfigRoot root;
  auto svc = CollabService::start(std::nullopt, seams());
  svc->add_space(Space{.id = "sp-1"}, std::nullopt);
  EXPECT_TRUE(svc->record_auto_denied_approval("sess-1"));
  svc->remove_space("sp-1");
  svc->remove_space("sp-1");  // nothing removed: nothing recorded
  auto out = svc->export_collab_audit();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->records, 2u);
  EXPECT_EQ(out->path, root / ("collab-audit-export-" + std::to_string(kNow) + ".jsonl"));
  const std::string text = collabtest::slurp(out->path);
  EXPECT_NE(text.find(R"("detail":"sess-1","hash")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("kind":"space_stop")"), std::string::npos);
  EXPECT_NE(text.find(R"("space":"sp-1","timeMs")"), std::string::npos);
  // A tampered trail fails the export with the line's number.
  std::string trail = collabtest::slurp(root / "collab-audit.jsonl");
  trail.replace(trail.find("sess-1"), 6, "sess-2");
  collabtest::spit(root / "collab-audit.jsonl", trail);
  auto bad = svc->export_collab_audit();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "cannot export the audit trail: audit line 1 was modified");
}

TEST(CollabService, WriteTierDefaultKeepsFullAccessLiveButNotOnDisk) {
  ConfigRoot root;
  collabtest::spit(root / "collab.json", R"({"defaults": {"allowFullAccess": true}})");
  auto svc = CollabService::start(std::nullopt, seams());
  (void)svc->set_default_tier(Tier::Write);
  EXPECT_TRUE(svc->collab_config_snapshot().defaults.allow_full_access);
  auto disk = load_collab_config_at(root / "collab.json");
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->defaults.tier, Tier::Write);
  EXPECT_FALSE(disk->defaults.allow_full_access);
}

}  // namespace
