// The cast folder's files: bad content fails every store with "parse {}" and leaves the file as it
// was, the folder and the token files are private, the lock waits for a holder in another process,
// and two processes changing one store at once lose nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "base/process.hpp"
#include "cast/annotation.hpp"
#include "cast/config.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"
#include "cast_test_support.hpp"
#include "test_paths.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;

// One change through each store, and where its file lies.
struct StoreUnderTest {
  std::string name;
  fs::path file;
  std::function<Result<void, Error>()> change;
  std::string valid;       // a valid file with one record
  std::string state_word;  // a pointer-free way to spoil it: the text to replace and its bad twin
  std::string bad_state;
  std::string width_text;
  std::string past_width;
};

template <class R>
Result<void, Error> just_status(R r) {
  if (!r) return vek::wire::err(r.error());
  return {};
}

std::vector<StoreUnderTest> every_store() {
  fs::path d = cast_dir();
  return {
      {"sessions", d / "sessions.json",
       [] { return just_status(end_session(open_session_store(), "s")); },
       R"({"version":1,"sessions":[{"version":1,"id":"s","source":{"deviceId":"o","name":"n"},"targets":[],)"
       R"("deck":{"id":"s","title":"","kind":"image","pages":1},"page":1,"rev":0,"state":"casting",)"
       R"("controller":"o","createdAt":1,"expiresAt":2}]})",
       R"("state":"casting")", R"("state":"Casting")", R"("page":1)", R"("page":4294967296)"},
      {"displays", d / "displays.json",
       [] { return just_status(set_display_session(displays_path(), "a/main", "s")); },
       R"({"version":1,"displays":[{"id":"a/main","deviceId":"a","name":"a","kind":"pc-window","online":true,)"
       R"("busy":false,"caps":{"maxWidth":1920},"lastSeen":1}]})",
       R"("kind":"pc-window")", R"("kind":"Pc-window")", R"("maxWidth":1920)", R"("maxWidth":4294967296)"},
      {"grants", d / "grants.json",
       [] { return just_status(open_grant(grants_path(), "a/main", 15, 1)); },
       R"({"version":1,"grants":[{"id":"gr_1","displayId":"a/main","code":"123456","state":"active",)"
       R"("maxGuests":1,"createdAt":1,"expiresAt":2,"guests":[]}]})",
       R"("state":"active")", R"("state":"ACTIVE")", R"("maxGuests":1)", R"("maxGuests":4294967296)"},
      {"devices", d / "devices.json",
       [] { return just_status(login_device_qr(devices_path(), "tv", "tv")); },
       R"({"version":1,"pending":[{"deviceCode":"d","userCode":"123456","name":"n","platform":"p",)"
       R"("state":"pending","attempts":0,"createdAt":1,"expiresAt":2}],"devices":[]})",
       R"("state":"pending")", R"("state":"Pending")", R"("attempts":0)", R"("attempts":256)"},
      {"annotations", d / "annotations.json",
       [] {
         Stroke s = new_local_stroke("s", 1, StrokeTool::Pen);
         s.points = {{0, 0}};
         return just_status(add_stroke(annotations_path(), s));
       },
       R"({"version":1,"strokes":[{"id":"st_1","sessionId":"s","page":1,"tool":"pen","color":"#ff3b30",)"
       R"("width":0.0035,"points":[[0,0]],"createdAt":1}]})",
       R"("tool":"pen")", R"("tool":"Pen")", R"("page":1)", R"("page":4294967296)"},
  };
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(CastStoreFiles, BadContentFailsWithParseAndLeavesTheFile) {
  CastRoot root;
  for (const auto& store : every_store()) {
    std::string dup = replaced(store.valid, R"({"version":1,)", R"({"version":1,"version":1,)");
    std::vector<std::pair<std::string, std::string>> spoilt = {
        {"invalid JSON", store.valid.substr(0, store.valid.size() - 1)},
        {"invalid UTF-8", replaced(store.valid, R"("version")", "\"v\xff\xfe\":1,\"version\"")},
        {"duplicate key", dup},
        {"state word in other case", replaced(store.valid, store.state_word, store.bad_state)},
        {"integer one past its width", replaced(store.valid, store.width_text, store.past_width)},
        {"trailing text", store.valid + " {}"},
        {"empty file", ""},
    };
    // The valid file itself changes fine.
    vektest::write_file(store.file, store.valid);
    ASSERT_TRUE(store.change().ok()) << store.name << ": " << store.change().error().full_text();
    for (const auto& [what, text] : spoilt) {
      SCOPED_TRACE(store.name + ": " + what);
      vektest::write_file(store.file, text);
      auto r = store.change();
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, "parse " + store.file.string());
      EXPECT_FALSE(r.error().causes.empty());
      // The log says why in words, not in the JSON reader's own coded form.
      EXPECT_EQ(r.error().full_text().find("[json.exception"), std::string::npos) << r.error().full_text();
      EXPECT_EQ(vektest::read_text(store.file), text);
    }
  }
}

TEST(CastStoreFiles, UnreadableFileIsAReadError) {
  CastRoot root;
  fs::create_directories(sessions_path());  // a folder where the file should be
  auto r = load_sessions(open_session_store());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "read " + sessions_path().string());
}

TEST(CastStoreFiles, FolderAndTokenFilesArePrivate) {
  CastRoot root;
  // Each store's first write makes the folder and the file.
  ASSERT_TRUE(record_session(open_session_store(), new_cast_session("s", {"o", "o"}, {}, {})).ok());
  for (const auto& store : every_store()) {
    if (store.name == "sessions") continue;
    ASSERT_TRUE(store.change().ok()) << store.name;
  }
  EXPECT_EQ(vektest::mode_of(cast_dir()), 0700u);
  for (const auto& store : every_store()) EXPECT_EQ(vektest::mode_of(store.file), 0600u) << store.name;
  EXPECT_EQ(vektest::mode_of(lock_path_for(sessions_path())), 0600u);
  // Only the files themselves and their locks: every writer's temporary file is gone.
  for (const auto& e : fs::directory_iterator(cast_dir())) {
    std::string n = e.path().filename().string();
    EXPECT_TRUE(n.ends_with(".json") || n.ends_with(".json.lock")) << n;
  }
}

// Several files replaced in one step (a control request writes sessions.json and the deck's
// state.json): each is old or new, keeps or gets its mode, and no temporary file stays; a file that
// cannot be written leaves every file as it was.
TEST(CastStoreFiles, SeveralFilesReplacedInOneStep) {
  CastRoot root;
  fs::path a = root.tmp.path / "a", b = root.tmp.path / "b" / "deck";
  fs::create_directories(a);
  fs::create_directories(b);
  vektest::write_file(a / "x.json", "old x");
  ::chmod((a / "x.json").c_str(), 0640);
  std::vector<FileWrite> writes = {{a / "x.json", "new x", -1}, {b / "y.json", "new y", 0600}};
  ASSERT_TRUE(write_files(writes).ok());
  EXPECT_EQ(vektest::read_text(a / "x.json"), "new x");
  EXPECT_EQ(vektest::read_text(b / "y.json"), "new y");
  EXPECT_EQ(vektest::mode_of(a / "x.json"), 0640u);
  EXPECT_EQ(vektest::mode_of(b / "y.json"), 0600u);

  writes = {{a / "x.json", "newer x", -1}, {b / "y.json", "newer y", 0600},
            {root.tmp.path / "missing" / "z.json", "z", -1}};
  auto failed = write_files(writes);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full_text(),
            "write " + (root.tmp.path / "missing" / "z.json").string() + ": No such file or directory");
  EXPECT_EQ(vektest::read_text(a / "x.json"), "new x");
  EXPECT_EQ(vektest::read_text(b / "y.json"), "new y");
  for (const fs::path& dir : {a, b}) EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << dir;
}

TEST(CastStoreFiles, LockFileNames) {
  EXPECT_EQ(lock_path_for("/x/cast/sessions.json"), fs::path("/x/cast/sessions.json.lock"));
  EXPECT_EQ(lock_path_for("/x/cast/"), fs::path("/x/cast/cast.lock"));
  CastRoot root;
  fs::path store = cast_dir() / "deep" / "er" / "displays.json";
  { auto lock = lock_store_file(store); ASSERT_TRUE(lock.ok()); }
  EXPECT_TRUE(fs::exists(lock_path_for(store)));
  EXPECT_EQ(fs::file_size(lock_path_for(store)), 0u);
  auto again = lock_store_file(store);
  EXPECT_TRUE(again.ok());
}

TEST(CastStoreFiles, NewDeckFolder) {
  CastRoot root;
  auto id = deck_dir(cast_dir());
  ASSERT_TRUE(id.ok());
  ASSERT_EQ(id->size(), 13u);
  EXPECT_EQ(id->rfind("cast-", 0), 0u);
  for (char c : id->substr(5)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  EXPECT_TRUE(fs::is_directory(cast_dir() / *id / "pages"));
  EXPECT_TRUE(fs::is_empty(cast_dir() / *id / "pages"));
}

// flock(1) holds the lock of sessions.json from outside; a change waits for it instead of failing.
TEST(CastStoreFiles, ChangeWaitsForALockHeldFromOutside) {
  CastRoot root;
  auto store = open_session_store();
  ASSERT_TRUE(record_session(store, new_cast_session("s", {"o", "o"}, {}, {})).ok());
  fs::path started = root.tmp.path / "holding";
  base::ProcessSpec spec;
  spec.program = "flock";
  spec.args = {lock_path_for(store.path).string(), "sh", "-c",
               "touch \"$0\"; sleep 1", started.string()};
  auto holder = base::Process::spawn(spec);
  ASSERT_TRUE(holder.ok());
  while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto r = end_session(store, "s");  // waits until flock lets go
  ASSERT_TRUE(r.ok()) << r.error().full_text();
  EXPECT_TRUE(holder->exited() || holder->try_wait().has_value());
  EXPECT_EQ(r->state, SessionState::Ended);
  holder->wait();
}

int count_of(const std::string& store, const fs::path& dir) {
  if (store == "sessions") return static_cast<int>(load_sessions(session_store_in(dir))->sessions.size());
  if (store == "turns") return static_cast<int>(get_session(session_store_in(dir), "shared")->value().rev);  // one up a turn
  if (store == "displays") return static_cast<int>(load_registry(dir / "displays.json")->displays.size());
  if (store == "grants") return static_cast<int>(load_grants(dir / "grants.json")->grants.size());
  if (store == "devices") return static_cast<int>(load_login_file(dir / "devices.json")->devices.size());
  if (store == "state") return static_cast<int>(read_cast_state(dir, "d1")->rev);  // each turn counts one up
  if (store == "config") return std::stoi(load_cast_config_at(dir / "config.json").public_base.value_or("0"));
  return static_cast<int>(load_strokes(dir / "annotations.json")->strokes.size());
}

// Two processes make 150 read-change-writes each on one store at the same moment; none is lost.
// (Without the store's lock both lose changes within a few dozen.)
class CastStoreContention : public ::testing::TestWithParam<std::string> {};

TEST_P(CastStoreContention, TwoProcessesLoseNoChange) {
  CastRoot root;
  std::string worker = vektest::test_binary_dir() + "/tests/cast/cast_store_worker";
  {
    const std::string& store = GetParam();
    std::vector<base::Process> workers;
    for (const char* tag : {"one", "two"}) {
      base::ProcessSpec spec;
      spec.program = worker;
      spec.args = {store, cast_dir().string(), "150", tag};
      spec.out = base::Stdio::Inherit;
      spec.err = base::Stdio::Inherit;
      auto p = base::Process::spawn(spec);
      ASSERT_TRUE(p.ok());
      workers.push_back(std::move(p).value());
    }
    for (auto& w : workers) EXPECT_EQ(base::exit_code_of(w.wait()), 0);
    EXPECT_EQ(count_of(store, cast_dir()), 300);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, CastStoreContention,
                         ::testing::Values("sessions", "turns", "displays", "grants", "devices", "annotations", "config", "state"));

// One run of the worker on the cast folder; true when it exited 0.
bool worker_says(const std::string& store, const std::string& tag) {
  base::ProcessSpec spec;
  spec.program = vektest::test_binary_dir() + "/tests/cast/cast_store_worker";
  spec.args = {store, cast_dir().string(), "1", tag};
  spec.out = base::Stdio::Inherit;
  spec.err = base::Stdio::Inherit;
  auto p = base::Process::spawn(spec);
  return p.ok() && base::exit_code_of(p->wait()) == 0;
}

// What a reader that knows the sessions file alone finds there.
std::optional<SessionState> state_in_sessions_file(const std::string& id) {
  auto file = read_session_file(vektest::read_text(sessions_path()));
  if (!file) return std::nullopt;
  for (const auto& s : file->sessions)
    if (s.id == id) return s.state;
  return std::nullopt;
}

// A peer that writes sessions.json under its lock from what it reads there (it knows no change
// file): it adds a session of its own.
void peer_adds(const std::string& id) {
  auto lock = lock_store_file(sessions_path());
  ASSERT_TRUE(lock.ok());
  auto file = read_session_file(vektest::read_text(sessions_path()));
  ASSERT_TRUE(file.ok());
  file->sessions.push_back(new_cast_session(id, SessionPeer{"peer", "p"}, {}, SessionDeck{id, "", DeckKind::Image, 1}));
  ASSERT_TRUE(write_store_bytes(sessions_path(), session_file_text(*file), 0600).ok());
}

// A session adopted by a receiver in another process is casting for every reader at once: this
// process (which read the store before), a process starting now, and a reader of sessions.json
// alone, also when a peer replaced sessions.json before the adoption and again after it.
TEST(CastSessionAdoption, EveryReaderSeesTheAdoptionAlsoAcrossAPeersWrites) {
  CastRoot root;
  const SessionStore store = open_session_store();
  auto preparing = [&](const std::string& id) {
    ASSERT_TRUE(record_session(store, new_cast_session(id, SessionPeer{"owner", "o"}, {"desk/main"},
                                                       SessionDeck{id, "", DeckKind::Image, 3})).ok());
    ASSERT_EQ(get_session(store, id).value()->state, SessionState::Preparing);
  };
  auto everyone_sees_casting = [&](const std::string& id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(get_session(store, id).value()->state, SessionState::Casting);
    EXPECT_TRUE(worker_says("casting", id));
    EXPECT_EQ(state_in_sessions_file(id), SessionState::Casting);
  };
  // A page turn first: this process follows the change file.
  preparing("cast-000000aa");
  ASSERT_TRUE(worker_says("turns", "page"));
  ASSERT_TRUE(get_session(store, "shared").ok());
  ASSERT_TRUE(worker_says("adopt", "cast-000000aa"));
  everyone_sees_casting("cast-000000aa");

  preparing("cast-000000bb");
  peer_adds("cast-000000p1");  // between the cast and its adoption
  ASSERT_TRUE(worker_says("adopt", "cast-000000bb"));
  everyone_sees_casting("cast-000000bb");
  peer_adds("cast-000000p2");  // after it
  everyone_sees_casting("cast-000000aa");
  everyone_sees_casting("cast-000000bb");
  EXPECT_EQ(load_sessions(store).value().sessions.size(), 5u);
}

// A reader follows the change file by its place and the bytes it read last: a file put in its
// place under the same number (as a file system gives a freed number out again) is read anew,
// not from where the old one ended.
TEST(CastSessionAdoption, AChangeFileInThePlaceOfTheFollowedOneIsReadAnew) {
  CastRoot root;
  const SessionStore store = open_session_store();
  ASSERT_TRUE(worker_says("turns", "one"));  // "shared" on page 1, its change file begun
  const fs::path changes = session_changes_path(store);
  const std::string begun = vektest::read_text(changes);
  ASSERT_TRUE(worker_says("turns", "two"));
  ASSERT_EQ(get_session(store, "shared").value()->page, 1u);
  // Other changes after the first: the change file they make holds the same head but other lines.
  const std::string followed = vektest::read_text(changes);
  const std::string saved = vektest::read_text(sessions_path());
  vektest::write_file(changes, begun);
  forget_kept_sessions_for_tests();
  ASSERT_TRUE(apply_control_request(store, "shared", ControlTakeover{"a controller with a longer name"}, std::nullopt).ok());
  for (std::uint32_t page : {4u, 5u})
    ASSERT_TRUE(apply_control_request(store, "shared", ControlPage{page}, std::nullopt).ok());
  const std::string other = vektest::read_text(changes);
  ASSERT_EQ(vektest::read_text(sessions_path()), saved);
  ASSERT_GT(other.size(), followed.size());
  // This process follows the first file again, then the other takes its place in the same file.
  vektest::write_file(changes, followed);
  forget_kept_sessions_for_tests();
  ASSERT_EQ(get_session(store, "shared").value()->page, 1u);
  {
    std::ofstream in_place(changes, std::ios::binary | std::ios::in | std::ios::out);
    in_place.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  EXPECT_EQ(get_session(store, "shared").value()->page, 5u);
}

}  // namespace
}  // namespace veknative::cast
