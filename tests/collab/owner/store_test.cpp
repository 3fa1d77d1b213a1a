// The collaboration store on real SQLite files, read back with the sqlite3 command line too.
#include "collab/owner/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "collab/guest_server/guest_receipts.hpp"
#include "collab/support.hpp"
#include "log_capture.hpp"

namespace {

using namespace veknative::collab;
using collabtest::ConfigRoot;
namespace fs = std::filesystem;

SpaceRecord space(const std::string& id) {
  SpaceRecord r;
  r.id = id;
  r.workspace_id = "ws-" + id;
  r.workspace_path = "/p/" + id;
  r.title = "Room " + id;
  r.tier = "write";
  r.room_session_id = "sess-" + id;
  r.state = "live";
  r.actions = {"explain", "tests"};
  r.precheck = "advise";
  r.created_ms = 1000;
  r.expires_ms = 2000;
  r.max_guests = 3;
  r.branch.isolation = "worktree";
  r.branch.branch = "collab/" + id;
  r.branch.merge_changed_files = 4294967295u;
  return r;
}

StoredCollabState sample_state() {
  StoredCollabState s;
  s.spaces = {space("sp-a"), space("sp-b")};
  s.links = {{"sp-a", std::string(64, 'a'), "editor", 10, 20, 3, true}, {"sp-b", std::string(64, 'b'), "viewer", 11, 21, 2, false}};
  s.guests = {{"sp-a", std::string(64, 'c'), std::string(64, 'a'), "Ann", "editor", "write", "127.0.0.1", 500, 5},
              {"sp-b", std::string(64, 'd'), std::string(64, 'b'), "Bo", "viewer", "read", "::1", 600, 6}};
  return s;
}

TEST(CollabStore, FreshOpenMakesTheSchemaInWalModeAndRoundTrips) {
  ConfigRoot root;
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  const fs::path db = root / "collab/state.db";
  EXPECT_EQ(collabtest::sqlite3(db, "PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"),
            "guests\nlinks\nmerge_requests\nmigrations\nprompts\nspaces");
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT version, applied_ms FROM migrations;"), "1|0");
  auto empty = collab_store_load(*store);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->spaces.empty() && empty->links.empty() && empty->guests.empty());

  store->set_clock([] { return 777; });
  const auto state = sample_state();
  ASSERT_TRUE(collab_store_save(*store, state));
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp-a", "g1", "r1", "sent", 5}));
  ASSERT_TRUE(collab_store_upsert_merge(*store, {"m1", "sp-a", "collab/a", "main", "b0", "h1", "sent", "passed", 2, 9,
                                                 std::nullopt, std::nullopt}));
  auto back = collab_store_load(*store);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->spaces, state.spaces);
  EXPECT_EQ(back->links, state.links);
  EXPECT_EQ(back->guests, state.guests);
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT DISTINCT updated_ms FROM spaces;"), "777");
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT revoked FROM links ORDER BY created_ms;"), "1\n0");

  // A second open of the same file changes nothing; an empty save leaves prompts and merges.
  store.reset();
  auto again = collab_store_open();
  ASSERT_TRUE(again);
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT count(*) FROM migrations;"), "1");
  ASSERT_TRUE(collab_store_save(*again, {}));
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT (SELECT count(*) FROM spaces)+(SELECT count(*) FROM links)+(SELECT count(*) FROM guests), "
                                    "(SELECT count(*) FROM prompts), (SELECT count(*) FROM merge_requests);"),
            "0|1|1");
}

TEST(CollabStore, ASaveOfTheRowsLastSavedWritesNothing) {
  ConfigRoot root;
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  const fs::path db = root / "collab/state.db";
  std::uint64_t clock = 777;
  store->set_clock([&] { return clock; });
  auto state = sample_state();
  ASSERT_TRUE(collab_store_save(*store, state));
  // The periodic save at rest: the same rows again touch neither the rows nor the file.
  clock = 888;
  ASSERT_TRUE(collab_store_save(*store, state));
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT DISTINCT updated_ms FROM spaces;"), "777");
  // One changed field is a change: that row is written, and only that row (the spaces keep
  // the time they were written at).
  state.guests.front().last_seen_ms = 6;
  ASSERT_TRUE(collab_store_save(*store, state));
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT DISTINCT updated_ms FROM spaces;"), "777");
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT last_seen_ms FROM guests WHERE name = 'Ann';"), "6");
  // A save that failed forgets what was saved: the next one writes, even of the older rows.
  auto bad = state;
  bad.links.push_back(bad.links.front());
  ASSERT_FALSE(collab_store_save(*store, bad));
  clock = 999;
  ASSERT_TRUE(collab_store_save(*store, state));
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT DISTINCT updated_ms FROM spaces;"), "999");
}

// A store in a fresh root that saved the sample state with one more space once, its clock at 100.
class CollabStoreSaved : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store);
    store->set_clock([this] { return clock; });
    state.spaces.push_back(space("sp-c"));
    ASSERT_TRUE(collab_store_save(*store, state));
  }
  ConfigRoot root;
  const fs::path db = root / "collab/state.db";
  std::uint64_t clock = 100;
  std::optional<CollabStore> store = collab_store_open();
  StoredCollabState state = sample_state();
};

// A save after the first writes what changed: added, changed and removed rows of each table,
// read back as a fresh connection reads them, the spaces in the order they were first saved.
TEST_F(CollabStoreSaved, LaterSavesWriteTheChangedRowsAndReadBackWhole) {

  struct Step {
    const char* what;
    void (*change)(StoredCollabState&);
  };
  const Step steps[] = {
      {"a space changed", [](StoredCollabState& s) { s.spaces[0].title = "Renamed"; }},
      {"a space removed, one added", [](StoredCollabState& s) {
         s.spaces.erase(s.spaces.begin() + 1);
         s.spaces.push_back(space("sp-d"));
       }},
      {"a link revoked, one added", [](StoredCollabState& s) {
         s.links[0].revoked = false;
         s.links.push_back({"sp-d", std::string(64, 'e'), "viewer", 12, 22, 1, false});
       }},
      {"a link removed", [](StoredCollabState& s) { s.links.erase(s.links.begin() + 1); }},
      {"a guest seen, one left, one joined", [](StoredCollabState& s) {
         s.guests[0].last_seen_ms = 6;
         s.guests.erase(s.guests.begin() + 1);
         s.guests.push_back({"sp-d", std::string(64, 'f'), std::string(64, 'e'), "Cy", "viewer", "read", "::1", 700, 7});
       }},
      {"everything gone", [](StoredCollabState& s) { s = {}; }},
      {"everything back", [](StoredCollabState& s) { s = sample_state(); }},
  };
  for (const auto& step : steps) {
    ++clock;
    step.change(state);
    ASSERT_TRUE(collab_store_save(*store, state)) << step.what;
    auto fresh = CollabStore::open_at(db);
    ASSERT_TRUE(fresh);
    auto back = collab_store_load(*fresh);
    ASSERT_TRUE(back) << step.what;
    EXPECT_EQ(back->spaces, state.spaces) << step.what;
    EXPECT_EQ(back->links, state.links) << step.what;
    EXPECT_EQ(back->guests, state.guests) << step.what;
  }
}

using Key = std::pair<std::string, std::string>;
Key key_of(const LinkRow& l) { return {l.space_id, l.token_hash}; }
Key key_of(const GuestRow& g) { return {g.space_id, g.sid_hash}; }

// The rows by key, whatever order the file reads them back in.
StoredCollabState by_key(StoredCollabState s) {
  std::sort(s.spaces.begin(), s.spaces.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::sort(s.links.begin(), s.links.end(), [](const auto& a, const auto& b) { return key_of(a) < key_of(b); });
  std::sort(s.guests.begin(), s.guests.end(), [](const auto& a, const auto& b) { return key_of(a) < key_of(b); });
  return s;
}

StoredCollabState read_back(const fs::path& db) {
  auto fresh = CollabStore::open_at(db);
  if (!fresh) return {};
  auto back = collab_store_load(*fresh);
  return back ? by_key(*back) : StoredCollabState{};
}

// Told which rows changed, a save writes them: changed in place, come, gone or moved to another
// place among the rows (where the store looks for them through an index of the rows).
TEST_F(CollabStoreSaved, NamedChangesAreWrittenWhereverTheirRowsStand) {
  const GuestRow cy{"sp-a", std::string(64, 'f'), std::string(64, 'a'), "Cy", "viewer", "read", "::1", 700, 7};
  struct Step {
    const char* what;
    std::function<void(StoredCollabState&, CollabChanges&)> change;
  };
  const std::vector<Step> steps = {
      {"a guest seen again", [](auto& s, auto& c) {
         s.guests[1].last_seen_ms = 9;
         c.guests->push_back(key_of(s.guests[1]));
       }},
      {"a guest joined at the front", [&](auto& s, auto& c) {
         s.guests.insert(s.guests.begin(), cy);
         c.guests->push_back(key_of(cy));
       }},
      {"a guest seen again after the rows moved", [](auto& s, auto& c) {
         s.guests[2].last_seen_ms = 10;
         c.guests->push_back(key_of(s.guests[2]));
       }},
      {"a guest left", [](auto& s, auto& c) {
         c.guests->push_back(key_of(s.guests[1]));
         s.guests.erase(s.guests.begin() + 1);
       }},
      {"a guest moved to another space", [](auto& s, auto& c) {
         c.guests->push_back(key_of(s.guests[0]));
         s.guests[0].space_id = "sp-b";
         c.guests->push_back(key_of(s.guests[0]));
       }},
      {"a link revoked, one added", [](auto& s, auto& c) {
         s.links[1].revoked = true;
         s.links.push_back({"sp-c", std::string(64, 'e'), "viewer", 12, 22, 1, false});
         c.links = {key_of(s.links[1]), key_of(s.links[2])};
       }},
      {"a link removed", [](auto& s, auto& c) {
         c.links->push_back(key_of(s.links[0]));
         s.links.erase(s.links.begin());
       }},
      {"a space renamed, one removed, one added", [](auto& s, auto& c) {
         s.spaces[0].title = "Renamed";
         c.spaces = {s.spaces[0].id, s.spaces[1].id, "sp-d"};
         s.spaces.erase(s.spaces.begin() + 1);
         s.spaces.push_back(space("sp-d"));
       }},
      {"a row named twice, a key no row has", [](auto& s, auto& c) {
         s.guests[0].name = "Dee";
         c.guests = {key_of(s.guests[0]), key_of(s.guests[0]), Key{"sp-z", "none"}};
         c.spaces = {"sp-d", "sp-d"};
       }},
  };
  for (const auto& step : steps) {
    ++clock;
    CollabChanges changed = CollabChanges::none();
    step.change(state, changed);
    ASSERT_TRUE(collab_store_save(*store, state, changed)) << step.what;
    EXPECT_EQ(read_back(db), by_key(state)) << step.what;
  }
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT id, updated_ms FROM spaces ORDER BY id;"), "sp-a|100\nsp-c|100\nsp-d|108")
      << "a renamed space keeps its first time";
}

// The names are the caller's word for which rows changed. A change left out of them is not written
// by that save, but it is not lost: the store keeps what the file holds, so the next save that
// compares the table writes it. And the first save of a store that has not saved yet, or since a
// load or a failed save, compares every row whatever it is told: after a restart memory and the
// file differ in rows nobody named.
TEST(CollabStore, AChangeLeftUnnamedIsNotLost) {
  ConfigRoot root;
  const fs::path db = root / "collab/state.db";
  auto state = sample_state();
  {
    auto store = collab_store_open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(collab_store_save(*store, state));
    state.guests[0].last_seen_ms = 50;
    state.links[1].revoked = true;
    ASSERT_TRUE(collab_store_save(*store, state, CollabChanges::none()));
    EXPECT_EQ(collabtest::sqlite3(db, "SELECT last_seen_ms FROM guests WHERE name = 'Ann';"), "5") << "not named: not written";
    CollabChanges guests_unknown = CollabChanges::none();
    guests_unknown.guests.reset();
    ASSERT_TRUE(collab_store_save(*store, state, guests_unknown));
    EXPECT_EQ(collabtest::sqlite3(db, "SELECT last_seen_ms FROM guests WHERE name = 'Ann';"), "50") << "the guests compared";
    EXPECT_EQ(collabtest::sqlite3(db, "SELECT sum(revoked) FROM links;"), "1") << "the links still named";
    // A row come unnamed: the links no longer add up to the file's, and are compared whole.
    state.links.push_back({"sp-b", std::string(64, 'e'), "viewer", 12, 22, 1, false});
    ASSERT_TRUE(collab_store_save(*store, state, CollabChanges::none()));
    EXPECT_EQ(read_back(db), by_key(state));
  }
  struct Step {
    const char* what;
    bool load;  // the store reads the file first
    std::function<void(StoredCollabState&)> change;
  };
  const std::vector<Step> steps = {
      {"a restart: the rows restored differ from the file's", true, [](auto& s) {
         s.spaces.pop_back();
         s.links.pop_back();
         s.guests.pop_back();
         s.guests[0].last_seen_ms = 60;
       }},
      {"a store that never read the file", false, [](auto& s) { s.guests[0].name = "Annie"; }},
      {"everything back after a restart", true, [](auto& s) { s = sample_state(); }},
  };
  for (const auto& step : steps) {
    auto store = CollabStore::open_at(db);
    ASSERT_TRUE(store);
    if (step.load) {
      ASSERT_TRUE(collab_store_load(*store));
    }
    step.change(state);
    ASSERT_TRUE(collab_store_save(*store, state, CollabChanges::none())) << step.what;
    EXPECT_EQ(read_back(db), by_key(state)) << step.what;
  }
  // A failed save: the next one compares every row, the change it was not told of included.
  auto store = CollabStore::open_at(db);
  ASSERT_TRUE(store);
  ASSERT_TRUE(collab_store_save(*store, state));
  auto twice = state;
  twice.links.push_back(twice.links.front());
  CollabChanges named = CollabChanges::none();
  named.links->push_back(key_of(twice.links.front()));
  ASSERT_FALSE(collab_store_save(*store, twice, named));
  state.guests[1].client = "10.0.0.2";
  ASSERT_TRUE(collab_store_save(*store, state, CollabChanges::none()));
  EXPECT_EQ(read_back(db), by_key(state));
}

// Nothing changed, nothing written: no transaction and the journal as it was, whether the save is
// told so, told of rows that did not change, or compares every row (after a load too).
TEST(CollabStore, NothingChangedWritesNothing) {
  ConfigRoot root;
  const fs::path db = root / "collab/state.db", wal = root / "collab/state.db-wal";
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  std::vector<std::string> steps;
  store->set_fault_hook([&](std::string_view step) { steps.emplace_back(step); });
  auto state = sample_state();
  ASSERT_TRUE(collab_store_save(*store, state));
  ASSERT_FALSE(steps.empty());
  const auto journal = fs::file_size(wal);
  CollabChanges all_named = CollabChanges::none();
  for (const auto& sp : state.spaces) all_named.spaces->push_back(sp.id);
  for (const auto& l : state.links) all_named.links->push_back(key_of(l));
  for (const auto& g : state.guests) all_named.guests->push_back(key_of(g));
  struct Case {
    const char* what;
    std::optional<CollabChanges> changed;
    bool load;
  };
  const std::vector<Case> cases = {
      {"told nothing changed", CollabChanges::none(), false},
      {"told every row changed", all_named, false},
      {"told nothing: every row compared", CollabChanges{}, false},
      {"a save without names", std::nullopt, false},
      {"the first save after a load", CollabChanges::none(), true},
  };
  for (const auto& c : cases) {
    if (c.load) {
      ASSERT_TRUE(collab_store_load(*store));
    }
    steps.clear();
    ASSERT_TRUE(c.changed ? collab_store_save(*store, state, *c.changed) : collab_store_save(*store, state)) << c.what;
    EXPECT_EQ(steps, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(fs::file_size(wal), journal) << c.what;
  }
  // The contrast: one row changed and named is that row written in one transaction.
  state.guests[1].last_seen_ms = 99;
  CollabChanges one = CollabChanges::none();
  one.guests->push_back(key_of(state.guests[1]));
  steps.clear();
  ASSERT_TRUE(collab_store_save(*store, state, one));
  EXPECT_EQ(steps, (std::vector<std::string>{"insert guest", "commit"}));
  EXPECT_GT(fs::file_size(wal), journal);
  EXPECT_EQ(read_back(db), by_key(state));
}

// A save finds a row changed in place by any one of its fields, a text changed by one byte at the
// same length included (at the start, in a middle word, in the last one, in a short text).
TEST(CollabStore, AnyFieldChangedInPlaceIsWritten) {
  ConfigRoot root;
  const fs::path db = root / "collab/state.db";
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  auto state = sample_state();
  ASSERT_TRUE(collab_store_save(*store, state));
  const auto flip = [](std::string& t, std::size_t at) { t[at] = t[at] == 'x' ? 'y' : 'x'; };
  struct Step {
    const char* what;
    std::function<void(StoredCollabState&)> change;
  };
  const std::vector<Step> steps = {
      {"guest sid start", [&](StoredCollabState& s) { flip(s.guests[1].sid_hash, 0); }},
      {"guest sid middle", [&](StoredCollabState& s) { flip(s.guests[1].sid_hash, 37); }},
      {"guest sid end", [&](StoredCollabState& s) { flip(s.guests[1].sid_hash, 63); }},
      {"guest link", [&](StoredCollabState& s) { flip(s.guests[1].link_hash, 62); }},
      {"guest name", [&](StoredCollabState& s) { flip(s.guests[1].name, 1); }},
      {"guest role", [&](StoredCollabState& s) { s.guests[1].role = "editor"; }},
      {"guest tier", [&](StoredCollabState& s) { flip(s.guests[1].tier, 3); }},
      {"guest client", [&](StoredCollabState& s) { flip(s.guests[1].client, 2); }},
      {"guest space", [&](StoredCollabState& s) { s.guests[1].space_id = "sp-a"; }},
      {"guest expiry", [&](StoredCollabState& s) { ++s.guests[1].expires_ms; }},
      {"guest seen", [&](StoredCollabState& s) { ++s.guests[1].last_seen_ms; }},
      {"link token", [&](StoredCollabState& s) { flip(s.links[1].token_hash, 60); }},
      {"link role", [&](StoredCollabState& s) { flip(s.links[1].role, 0); }},
      {"link created", [&](StoredCollabState& s) { ++s.links[1].created_ms; }},
      {"link expiry", [&](StoredCollabState& s) { ++s.links[1].expires_ms; }},
      {"link seats", [&](StoredCollabState& s) { ++s.links[1].max_guests; }},
      {"link revoked", [&](StoredCollabState& s) { s.links[1].revoked = !s.links[1].revoked; }},
  };
  for (const auto& step : steps) {
    step.change(state);
    ASSERT_TRUE(collab_store_save(*store, state)) << step.what;
    auto fresh = CollabStore::open_at(db);
    ASSERT_TRUE(fresh);
    auto back = collab_store_load(*fresh);
    ASSERT_TRUE(back) << step.what;
    auto by_key = [](auto rows) {
      std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::tie(a.space_id, a.created_ms) < std::tie(b.space_id, b.created_ms); });
      return rows;
    };
    EXPECT_EQ(by_key(back->links), by_key(state.links)) << step.what;
    auto guests = back->guests, want = state.guests;
    const auto guest_order = [](const GuestRow& a, const GuestRow& b) { return std::tie(a.space_id, a.sid_hash) < std::tie(b.space_id, b.sid_hash); };
    std::sort(guests.begin(), guests.end(), guest_order);
    std::sort(want.begin(), want.end(), guest_order);
    EXPECT_EQ(guests, want) << step.what;
  }
}

// A row the load could not read is not taken as saved: the next save writes every row, and the
// unreadable one is gone.
TEST(CollabStore, RowsTheStoreDidNotReadAreReplacedWhole) {
  ConfigRoot root;
  const fs::path db = root / "collab/state.db";
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  const auto state = sample_state();
  ASSERT_TRUE(collab_store_save(*store, state));
  collabtest::sqlite3(db, "INSERT INTO spaces VALUES ('sp-x', '{not json', 1);");
  auto back = collab_store_load(*store);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->spaces, state.spaces) << "the unreadable row is skipped";
  ASSERT_TRUE(collab_store_save(*store, state));
  EXPECT_EQ(collabtest::sqlite3(db, "SELECT count(*) FROM spaces WHERE id = 'sp-x';"), "0");

}

TEST(CollabStore, FailingInsertKeepsThePreviousSaveAndAThrowPoisons) {
  ConfigRoot root;
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  const auto first = sample_state();
  ASSERT_TRUE(collab_store_save(*store, first));
  // Two links with one key: the second insert fails and the transaction rolls back.
  auto bad = sample_state();
  bad.spaces.pop_back();
  bad.links.push_back(bad.links.front());
  auto st = collab_store_save(*store, bad);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("UNIQUE"), std::string::npos) << st.error();
  auto back = collab_store_load(*store);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->spaces, first.spaces);
  EXPECT_EQ(back->links, first.links);

  store->set_fault_hook([](std::string_view step) {
    if (step == "insert guest") throw std::runtime_error("disk on fire");
  });
  // (The rows just loaded are the rows saved: a guest seen again gives the save a row to write.)
  auto seen = first;
  seen.guests.front().last_seen_ms = 42;
  EXPECT_FALSE(collab_store_save(*store, seen));
  store->set_fault_hook({});
  for (auto r : {collab_store_load(*store).error(), collab_store_save(*store, first).error(),
                 collab_store_prune_prompts(*store, 0).error()})
    EXPECT_EQ(r, "collab store lock poisoned");
  EXPECT_EQ(collabtest::sqlite3(root / "collab/state.db", "SELECT count(*) FROM guests;"), "2") << "rolled back";
}

TEST(CollabStore, UnreadablePayloadSkipsOneSpaceWithOneWarningAndABlobFailsTheLoad) {
  ConfigRoot root;
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(collab_store_save(*store, sample_state()));
  const fs::path db = root / "collab/state.db";
  collabtest::sqlite3(db, "INSERT INTO spaces VALUES ('sp-bad', '{\"id\": \"x\", \"id\": \"y\"}', 1);");
  {
    vektest::LogCapture log({"VEKNative::collab::store"}, std::nullopt);
    auto got = collab_store_load(*store);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->spaces.size(), 2u);
    EXPECT_EQ(got->guests.size(), 2u);
    const std::string text = log.text();
    EXPECT_NE(text.find("collab: skipping an unreadable Space record"), std::string::npos);
    EXPECT_EQ(text.find("skipping", text.find("skipping") + 1), std::string::npos) << "one warning";
  }
  collabtest::sqlite3(db, "UPDATE spaces SET payload = CAST(payload AS BLOB) WHERE id = 'sp-a';");
  EXPECT_FALSE(collab_store_load(*store));
}

TEST(CollabStore, PromptReceiptsAndMergeUpsert) {
  ConfigRoot root;
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp-a", "g", "r", "sent", 5}));
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp-b", "g", "r", "review", 7}));
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp-a", "g", "r0", "sent", 0}));
  ASSERT_TRUE(collab_store_prune_prompts(*store, 0));
  auto got = collab_store_load_prompts(*store);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1], (PromptReceipt{"sp-b", "g", "r", "review", 7}));
  ASSERT_TRUE(collab_store_delete_prompt(*store, "g", "r0"));
  ASSERT_TRUE(collab_store_prune_prompts(*store, 8));
  EXPECT_TRUE(collab_store_load_prompts(*store)->empty());

  ASSERT_TRUE(collab_store_upsert_merge(*store, {"m", "sp", "src", "main", "b", "h", "sent", "not_run", 1, 2, std::nullopt, std::nullopt}));
  ASSERT_TRUE(collab_store_upsert_merge(*store, {"m", "other", "x", "y", "z", "w", "merged", "passed", 9, 9, "c1", 42}));
  EXPECT_EQ(collabtest::sqlite3(root / "collab/state.db", "SELECT * FROM merge_requests;"), "m|sp|src|main|b|h|1|merged|c1|passed|2|42");
}

// At start the guest server loads every stored receipt of a known outcome, old ones too, and then
// deletes the rows past the week: a retry of an old prompt in this run is still recognised, the
// next start no longer knows it.
TEST(CollabStore, ReceiptsLoadedAtStartThenRowsPastTheWeekDeleted) {
  ConfigRoot root;
  auto store = collab_store_open();
  ASSERT_TRUE(store);
  constexpr std::uint64_t now = 1'800'000'000'000ULL;
  const auto at = [](std::uint64_t ms) { return static_cast<std::int64_t>(ms); };
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp", "g", "old", "sent", at(now - 8 * 24 * 3600 * 1000ULL)}));
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp", "g", "held", "review", at(now - 1000)}));
  ASSERT_TRUE(collab_store_put_prompt(*store, {"sp", "g", "odd", "queued", at(now - 1000)}));
  ReceiptStoreAccess access = [&](const std::function<void(CollabStore*)>& body) { body(&*store); };
  const auto clock = [] { return now; };
  {
    PromptReceipts receipts(access, clock);
    EXPECT_EQ(receipts.outcome({"g", "old"}), ReceiptOutcome::Sent);
    EXPECT_EQ(receipts.outcome({"g", "held"}), ReceiptOutcome::Review);
    EXPECT_EQ(receipts.outcome({"g", "odd"}), std::nullopt);
  }
  auto rows = collab_store_load_prompts(*store);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].request_id, "held");
  EXPECT_EQ((*rows)[1].request_id, "odd");
  PromptReceipts next(access, clock);
  EXPECT_EQ(next.outcome({"g", "old"}), std::nullopt);
  EXPECT_EQ(next.outcome({"g", "held"}), ReceiptOutcome::Review);
}

// The store and its journal files are the user's alone, its folder too: so when made, and made
// so again when found open to others.
TEST(CollabStore, TheStoreAndItsFolderAreTheUsersAlone) {
  ConfigRoot root;
  const mode_t old_mask = ::umask(022);
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  const fs::path dir = root / "collab", db = dir / "state.db";
  auto first = collab_store_open();
  ASSERT_TRUE(first);
  ASSERT_TRUE(collab_store_save(*first, sample_state()));
  const std::vector<fs::path> files{db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm")};
  EXPECT_EQ(mode(dir), 0700);
  for (const auto& f : files) EXPECT_EQ(mode(f), 0600) << f;

  ::chmod(dir.c_str(), 0755);
  for (const auto& f : files) ::chmod(f.c_str(), 0644);
  auto second = collab_store_open();
  ASSERT_TRUE(second);
  EXPECT_EQ(mode(dir), 0700);
  for (const auto& f : files) EXPECT_EQ(mode(f), 0600) << f;
  ASSERT_TRUE(collab_store_load(*second));
  ::umask(old_mask);
}

TEST(CollabStore, FolderInTheWayOrUnwritableFileGiveNoStore) {
  {
    ConfigRoot root;
    fs::create_directories(root / "collab/state.db");
    EXPECT_FALSE(collab_store_open());
  }
  {
    ConfigRoot root;
    collabtest::spit(root / "collab", "a file where the folder should be");
    EXPECT_FALSE(collab_store_open());
  }
}

}  // namespace

namespace {

// One stored payload with a member replaced, added or dropped: `key` names the member, `value` is its
// new JSON text (empty drops it), `extra` is appended after the closing brace.
std::string payload_with(const std::string& key, const std::string& value, const std::string& extra = {}) {
  auto doc = nlohmann::ordered_json::parse(write_space_record(space("sp-x")));
  std::string out = "{";
  bool first = true;
  bool replaced = false;
  for (auto& [k, v] : doc.items()) {
    std::string member_value = v.dump();
    if (k == key) {
      replaced = true;
      if (value.empty()) continue;
      member_value = value;
    }
    out += (first ? "\"" : ",\"") + k + "\":" + member_value;
    first = false;
  }
  if (!replaced && !value.empty()) out += ",\"" + key + "\":" + value;
  return out + "}" + extra;
}

}  // namespace

TEST(CollabSpaceRecord, WritesEveryKeyInOrderAndReadsItBack) {
  SpaceRecord fresh = space("sp-new");
  fresh.room_session_id.reset();
  fresh.branch = {};
  fresh.branch.isolation = "reuse";
  const std::string text = write_space_record(fresh);
  EXPECT_EQ(text.rfind("{\"id\":\"sp-new\",\"workspaceId\":", 0), 0u) << text;
  for (const char* in_order :
       {"\"roomSessionId\":null,\"state\":", "\"precheck\":\"advise\",\"createdMs\":1000,\"expiresMs\":2000,",
        "\"branch\":{\"isolation\":\"reuse\",\"branch\":null,\"baseRef\":null,\"baseCommit\":null,"
        "\"worktree\":null,\"mergeState\":null,\"mergeCommit\":null,\"mergeTarget\":null,\"mergeHead\":null,"
        "\"mergeChangedFiles\":null,\"mergeChecks\":null}}"})
    EXPECT_NE(text.find(in_order), std::string::npos) << in_order << " in " << text;
  auto back = read_space_record(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, fresh);
}

TEST(CollabSpaceRecord, StoredPayloadsReadOrFailAsTheirKeysSay) {
  struct Case {
    const char* what;
    std::string payload;
    bool reads;
  };
  const Case cases[] = {
      {"no roomSessionId", payload_with("roomSessionId", ""), true},
      {"no branch plan", payload_with("branch", ""), true},
      {"unknown key with an object", payload_with("later", "{\"a\":[1,2]}"), true},
      {"largest changed-file count", payload_with("branch", "{\"mergeChangedFiles\":4294967295}"), true},
      {"white space after", payload_with("id", "\"sp-x\"", " \n\t"), true},
      {"title twice", payload_with("title", "\"A\",\"title\":\"B\""), false},
      {"no tier", payload_with("tier", ""), false},
      {"tier null", payload_with("tier", "null"), false},
      {"branch null", payload_with("branch", "null"), false},
      {"negative createdMs", payload_with("createdMs", "-1"), false},
      {"fractional createdMs", payload_with("createdMs", "1.5"), false},
      {"changed files past 32 bits", payload_with("branch", "{\"mergeChangedFiles\":4294967296}"), false},
      {"text after the record", payload_with("id", "\"sp-x\"", "x"), false},
      {"an action that is no text", payload_with("actions", "[\"explain\",3]"), false},
      {"null record", "null", false},
  };
  for (const Case& c : cases) {
    auto read = read_space_record(c.payload);
    EXPECT_EQ(static_cast<bool>(read), c.reads) << c.what << ": " << c.payload;
  }
  // A capitalised key is an unknown one: the record then lacks its title.
  std::string capital = payload_with("title", "");
  capital.insert(capital.size() - 1, ",\"Title\":\"T\"");
  EXPECT_FALSE(read_space_record(capital)) << capital;

  auto no_plan = read_space_record(payload_with("branch", ""));
  ASSERT_TRUE(no_plan);
  EXPECT_EQ(no_plan->branch, BranchPlan{});
  auto no_session = read_space_record(payload_with("roomSessionId", ""));
  ASSERT_TRUE(no_session);
  EXPECT_FALSE(no_session->room_session_id);
  auto unknown = read_space_record(payload_with("later", "{\"a\":[1,2]}"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(write_space_record(*unknown).find("later"), std::string::npos);
  auto twice = read_space_record(payload_with("title", "\"A\",\"title\":\"B\""));
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("title"), std::string::npos) << twice.error();
}
