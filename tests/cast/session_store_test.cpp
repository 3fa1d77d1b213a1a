// The session store on a real sessions.json under a pinned clock: take-over of displays, the
// liveness edges, adopt, targets, ping, and the control requests that rewrite state.json.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "cast/deck.hpp"
#include "cast/session_store.hpp"
#include "cast_test_support.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;
using vektest::PinnedClock;

CastSession make_session(const std::string& id, std::vector<std::string> targets, std::uint32_t pages = 5) {
  return new_cast_session(id, SessionPeer{"owner", "电脑"}, std::move(targets),
                          SessionDeck{id, "T", DeckKind::ImageSet, pages});
}

struct SessionStoreTest : ::testing::Test {
  CastRoot root;
  PinnedClock clock{1'000'000};
  SessionStore store = open_session_store();

  CastSession stored(const std::string& id) { return get_session(store, id).value().value(); }
  CastSession casting(const std::string& id, std::vector<std::string> targets) {
    EXPECT_TRUE(insert_session(store, make_session(id, targets), targets).ok());
    return adopt_session(store, id).value();
  }
};

TEST_F(SessionStoreTest, NewSessionValuesAndFirstInsertWritesVersionOne) {
  auto s = make_session("cast-00000001", {"a/main"});
  EXPECT_EQ(s.created_at, clock.now());
  EXPECT_EQ(s.updated_at, clock.now());
  EXPECT_EQ(s.expires_at, clock.now() + 7200);
  EXPECT_EQ(s.page, 1u);
  EXPECT_EQ(s.rev, 0u);
  EXPECT_EQ(s.state, SessionState::Preparing);
  EXPECT_EQ(s.controller, "owner");
  auto empty = load_sessions(store);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->version, 1u);
  EXPECT_TRUE(empty->sessions.empty());
  ASSERT_TRUE(insert_session(store, s, {"a/main"}).ok());
  std::string text = vektest::read_text(store.path);
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"sessions\": [", 0), 0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_FALSE(fs::exists(store.dir / "sessions.json.tmp"));
  auto again = insert_session(store, s, {"a/main"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "cast session cast-00000001 already exists");
}

TEST(CastSessionLiveness, Edges) {
  CastSession s = make_session("x", {});
  s.created_at = 1000;
  s.updated_at = 1000;
  s.expires_at = 8200;
  struct Row { SessionState state; bool pinged; std::uint64_t now; bool live; };
  std::vector<Row> rows = {
      {SessionState::Preparing, false, 1089, true},  {SessionState::Preparing, false, 1090, false},
      {SessionState::Casting, false, 1045, true},    {SessionState::Casting, false, 1046, false},
      {SessionState::Casting, true, 1010, true},     {SessionState::Casting, true, 1011, false},
      {SessionState::Paused, false, 1045, true},     {SessionState::Ended, false, 1000, false},
      {SessionState::Casting, false, 900, true},  // updatedAt in the future: silence 0
  };
  for (const auto& r : rows) {
    s.state = r.state;
    s.pinged = r.pinged;
    EXPECT_EQ(session_is_live(s, r.now), r.live) << session_state_word(r.state) << " at " << r.now;
  }
  s.state = SessionState::Casting;
  s.updated_at = 8199;
  EXPECT_FALSE(session_is_live(s, 8200));  // at expiresAt
}

TEST_F(SessionStoreTest, NewerSessionTakesOverLiveSessionsOfItsDisplays) {
  casting("cast-000000aa", {"a/main", "b/main"});
  clock.advance(10);
  auto newer = insert_session(store, make_session("cast-000000bb", {"b/main"}), {"b/main"});
  ASSERT_TRUE(newer.ok());
  auto old = stored("cast-000000aa");
  EXPECT_EQ(old.state, SessionState::Ended);
  EXPECT_EQ(old.rev, 2u);  // adopt, then the take-over
  EXPECT_EQ(old.expires_at, clock.now() + 7200);
  EXPECT_EQ(stored("cast-000000bb").state, SessionState::Preparing);
}

TEST_F(SessionStoreTest, StaleSessionIsNotTakenOver) {
  auto before = casting("cast-000000aa", {"a/main"});
  clock.advance(46);  // casting, never pinged, silent for 46 s: no longer live
  ASSERT_TRUE(insert_session(store, make_session("cast-000000bb", {"a/main"}), {"a/main"}).ok());
  EXPECT_EQ(stored("cast-000000aa"), before);
}

TEST_F(SessionStoreTest, SetTargetsNormalisesAndFailsWithoutTouchingTheFile) {
  casting("cast-000000aa", {"x/main"});
  casting("cast-000000bb", {"b/main"});
  auto r = set_session_targets(store, "cast-000000aa", {" a ", "", "a", "b/main"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->targets, (std::vector<std::string>{"a", "b/main"}));
  EXPECT_EQ(stored("cast-000000bb").state, SessionState::Ended);

  casting("cast-000000cc", {"c/main"});
  std::string before = vektest::read_text(store.path);
  auto missing = set_session_targets(store, "cast-nothere", {"c/main"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "no cast session cast-nothere");
  EXPECT_EQ(vektest::read_text(store.path), before);

  fs::remove(lock_path_for(store.path));
  auto blank = set_session_targets(store, "cast-000000aa", {" ", ""});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().message, "a cast session needs at least one display");
  EXPECT_FALSE(fs::exists(lock_path_for(store.path)));  // no lock taken
}

TEST_F(SessionStoreTest, AdoptTouchPingEnd) {
  ASSERT_TRUE(insert_session(store, make_session("cast-000000aa", {"a/main"}, 5), {"a/main"}).ok());
  auto adopted = adopt_session(store, "cast-000000aa");
  ASSERT_TRUE(adopted.ok());
  EXPECT_EQ(adopted->state, SessionState::Casting);
  EXPECT_EQ(adopted->rev, 1u);
  auto mtime = fs::last_write_time(store.path);
  std::string before = vektest::read_text(store.path);
  auto again = adopt_session(store, "cast-000000aa");
  EXPECT_EQ(again->rev, 1u);
  EXPECT_EQ(vektest::read_text(store.path), before);
  EXPECT_EQ(fs::last_write_time(store.path), mtime);

  for (auto [asked, got] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {99, 5}, {3, 3}})
    EXPECT_EQ(touch_session(store, "cast-000000aa", asked)->page, got);

  clock.advance(5);
  auto pinged = ping_session(store, "cast-000000aa");
  ASSERT_TRUE(pinged.ok());
  EXPECT_EQ(pinged->rev, 4u);
  EXPECT_TRUE(pinged->pinged);
  clock.advance(10);
  EXPECT_TRUE(sessions_for_display(store, "a/main")->has_value());
  clock.advance(1);
  EXPECT_FALSE(sessions_for_display(store, "a/main")->has_value());

  auto ended = end_session(store, "cast-000000aa");
  EXPECT_EQ(ended->state, SessionState::Ended);
  EXPECT_EQ(end_session(store, "cast-000000aa")->rev, ended->rev + 1);
  EXPECT_EQ(touch_session(store, "nope", 1).error().message, "no cast session nope");
}

TEST_F(SessionStoreTest, EmptyDeckPagesGiveOnePage) {
  ASSERT_TRUE(record_session(store, make_session("cast-000000aa", {"a/main"}, 0)).ok());
  EXPECT_EQ(touch_session(store, "cast-000000aa", 7)->page, 1u);
}

TEST_F(SessionStoreTest, DisplayLookupAndTickets) {
  auto a = make_session("cast-000000aa", {"a/main"});
  a.lan_ticket = "ticket-a";
  ASSERT_TRUE(record_session(store, a).ok());
  ASSERT_TRUE(record_session(store, make_session("cast-000000bb", {"a/main"})).ok());
  EXPECT_EQ(sessions_for_display(store, "a/main")->value().id, "cast-000000bb");
  EXPECT_TRUE(session_by_lan_ticket(store, "ticket-a").value());
  EXPECT_FALSE(session_by_lan_ticket(store, "ticket-b").value());
  clock.advance(90);  // preparing for 90 s: not live
  EXPECT_FALSE(session_by_lan_ticket(store, "ticket-a").value());
  EXPECT_FALSE(sessions_for_display(store, "a/main")->has_value());
  EXPECT_TRUE(get_session(store, "cast-000000aa")->has_value());  // no liveness test
}

TEST_F(SessionStoreTest, ControlRequests) {
  casting("cast-000000aa", {"a/main"});  // rev 1
  auto page = [&](std::uint32_t p, std::optional<std::uint64_t> rev) {
    return apply_control_request(store, "cast-000000aa", ControlPage{p}, rev).value();
  };
  auto applied = page(999, 1);
  ASSERT_EQ(applied.result, ControlResult::Applied);
  EXPECT_EQ(applied.session->page, 5u);
  EXPECT_EQ(applied.session->rev, 2u);
  auto state = read_cast_state(store.dir, "cast-000000aa");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, (CastState{1, 5, 2, false, clock.now()}));

  std::string sessions_before = vektest::read_text(store.path);
  std::string state_before = vektest::read_text(store.dir / "cast-000000aa" / "state.json");
  EXPECT_EQ(page(2, 1).result, ControlResult::Stale);
  EXPECT_EQ(vektest::read_text(store.path), sessions_before);
  EXPECT_EQ(vektest::read_text(store.dir / "cast-000000aa" / "state.json"), state_before);
  EXPECT_EQ(page(0, std::nullopt).session->page, 1u);

  auto blank = apply_control_request(store, "cast-000000aa", ControlBlank{true}, std::nullopt).value();
  EXPECT_TRUE(read_cast_state(store.dir, "cast-000000aa")->blackout);
  auto take = apply_control_request(store, "cast-000000aa", ControlTakeover{"phone"}, blank.session->rev).value();
  EXPECT_EQ(take.session->controller, "phone");
  EXPECT_EQ(take.session->rev, blank.session->rev + 1);

  clock.advance(3);
  auto ping = apply_control_request(store, "cast-000000aa", ControlPing{}, std::nullopt).value();
  EXPECT_EQ(ping.session->rev, take.session->rev);
  EXPECT_EQ(ping.session->expires_at, clock.now() + 7200);
  EXPECT_EQ(read_cast_state(store.dir, "cast-000000aa")->updated_at, clock.now());

  auto end = apply_control_request(store, "cast-000000aa", ControlEnd{}, std::nullopt).value();
  EXPECT_EQ(end.session->rev, ping.session->rev + 2);
  EXPECT_EQ(end.session->state, SessionState::Ended);
  EXPECT_FALSE(end.session->blackout);
  EXPECT_FALSE(read_cast_state(store.dir, "cast-000000aa")->blackout);

  auto missing = apply_control_request(store, "cast-nothere", ControlEnd{}, std::nullopt).value();
  EXPECT_EQ(missing.result, ControlResult::Missing);
  EXPECT_FALSE(fs::exists(store.dir / "cast-nothere"));
}

// Two controllers that both hold revision r: the first is applied, the second finds the session
// already at r + 1 when it holds the lock, and is stale.
TEST_F(SessionStoreTest, SameRevisionFromTwoControllersAppliesOnce) {
  auto s = casting("cast-000000aa", {"a/main"});
  auto first = apply_control_request(store, s.id, ControlPage{2}, s.rev).value();
  auto second = apply_control_request(store, s.id, ControlPage{3}, s.rev).value();
  EXPECT_EQ(first.result, ControlResult::Applied);
  EXPECT_EQ(second.result, ControlResult::Stale);
  EXPECT_EQ(stored(s.id).page, 2u);
}

// Two controllers turning pages at once while a receiver watches state.json: the revision it reads
// never goes back, and the file ends at the revision and page stored last (a request that finished
// writing later than a newer one must not leave its older state behind).
TEST_F(SessionStoreTest, StateFileFollowsTheRevisionsOfConcurrentControllers) {
  auto s = casting("cast-000000aa", {"a/main"});
  std::atomic<bool> done{false};
  std::uint64_t went_back = 0;
  auto turn = [&](std::uint32_t first) {
    for (std::uint32_t i = 0; i < 60; ++i)
      ASSERT_TRUE(apply_control_request(store, s.id, ControlPage{first + i % 3}, std::nullopt).ok());
  };
  {
    std::jthread watch([&] {
      std::uint64_t seen = 0;
      while (!done.load()) {
        if (auto st = read_cast_state(store.dir, s.id)) {
          if (st->rev < seen) ++went_back;
          seen = std::max(seen, st->rev);
        }
      }
    });
    {
      std::jthread one(turn, 1u), two(turn, 3u), three(turn, 2u);
    }
    done.store(true);
  }
  EXPECT_EQ(went_back, 0u);
  auto last = stored(s.id);
  EXPECT_EQ(last.rev, s.rev + 180);
  auto state = read_cast_state(store.dir, s.id);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->rev, last.rev);
  EXPECT_EQ(state->page, last.page);
}

// The store keeps the file it last read or wrote, so a page turn parses nothing again and writes
// again only the turned session's part. What another process wrote in between still counts (the
// bytes on disk decide, even when the length is the same), and a change that did not reach the
// disk is not kept.
TEST_F(SessionStoreTest, TheFileOnDiskCountsOverWhatTheStoreKept) {
  casting("cast-000000aa", {"a/main"});
  casting("cast-000000bb", {"b/main"});
  casting("cast-000000cc", {"c/main"});
  ASSERT_EQ(touch_session(store, "cast-000000aa", 2)->page, 2u);

  // Another process turns bb to page 4, in place and at the same length.
  std::string text = vektest::read_text(store.path);
  const auto bb = text.find(R"("id": "cast-000000bb")");
  ASSERT_NE(bb, std::string::npos);
  const auto page = text.find(R"("page": 1)", bb);
  ASSERT_NE(page, std::string::npos);
  text[page + 8] = '4';
  vektest::write_file(store.path, text);
  ASSERT_EQ(touch_session(store, "cast-000000aa", 3)->page, 3u);
  EXPECT_EQ(stored("cast-000000bb").page, 4u);
  EXPECT_EQ(stored("cast-000000aa").page, 3u);

  // The state file cannot be written (a file stands where the deck's folder goes): nothing of
  // the turn stays, in the file or in the store.
  const std::string before = vektest::read_text(store.path);
  fs::remove_all(store.dir / "cast-000000cc");
  vektest::write_file(store.dir / "cast-000000cc", "in the way");
  const auto cc = stored("cast-000000cc");
  EXPECT_FALSE(apply_control_request(store, cc.id, ControlPage{5}, std::nullopt).ok());
  EXPECT_EQ(vektest::read_text(store.path), before);
  EXPECT_EQ(stored(cc.id).page, cc.page);
  EXPECT_EQ(stored(cc.id).rev, cc.rev);
  fs::remove(store.dir / "cast-000000cc");
  const auto turned = apply_control_request(store, cc.id, ControlPage{5}, cc.rev).value();
  ASSERT_EQ(turned.result, ControlResult::Applied);
  EXPECT_EQ(turned.session->rev, cc.rev + 1);

  // The parts written one at a time make the text the whole file would be written as.
  const std::string after = vektest::read_text(store.path);
  const auto parsed = read_session_file(after);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(session_file_text(*parsed), after);
  EXPECT_EQ(parsed->sessions.size(), 3u);
}

// The road through a crash: a change of one session leaves the sessions file as it was and adds a
// line to the change file; a start (nothing kept) reads both and finds every change.
TEST_F(SessionStoreTest, ChangesOfOneSessionAreAppendedAndAStartFindsThem) {
  casting("cast-000000aa", {"a/main"});
  casting("cast-000000bb", {"b/main"});
  const fs::path changes = session_changes_path(store);
  EXPECT_EQ(changes, store.dir / "sessions.changes.jsonl");
  const std::string base = vektest::read_text(store.path);
  ASSERT_EQ(apply_control_request(store, "cast-000000aa", ControlPage{2}, std::nullopt)->result, ControlResult::Applied);
  ASSERT_EQ(apply_control_request(store, "cast-000000bb", ControlPage{3}, std::nullopt)->result, ControlResult::Applied);
  ASSERT_EQ(apply_control_request(store, "cast-000000aa", ControlBlank{true}, std::nullopt)->result, ControlResult::Applied);
  ASSERT_TRUE(ping_session(store, "cast-000000bb").ok());
  const auto last = apply_control_request(store, "cast-000000aa", ControlPage{4}, std::nullopt).value();
  EXPECT_EQ(vektest::read_text(store.path), base);
  EXPECT_EQ(vektest::mode_of(changes), 0600u);
  const std::string text = vektest::read_text(changes);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 5);  // the head, the five (an adopt is written whole)
  const auto before = load_sessions(store).value().sessions;

  forget_kept_sessions_for_tests();
  const auto after = load_sessions(store).value().sessions;
  EXPECT_EQ(after, before);
  EXPECT_EQ(after[0], *last.session);
  EXPECT_EQ(after[0].page, 4u);
  EXPECT_TRUE(after[0].blackout);
  EXPECT_EQ(after[1].page, 3u);
  EXPECT_TRUE(after[1].pinged);
  EXPECT_EQ(read_cast_state(store.dir, "cast-000000aa")->page, 4u);

  // A change of several sessions writes the sessions file whole, with every change, and removes
  // the change file.
  ASSERT_TRUE(insert_session(store, make_session("cast-000000cc", {"c/main"}), {"c/main"}).ok());
  EXPECT_FALSE(fs::exists(changes));
  forget_kept_sessions_for_tests();
  const auto whole = load_sessions(store).value();
  EXPECT_EQ(whole.sessions[0], after[0]);
  EXPECT_EQ(whole.sessions[1], after[1]);
  EXPECT_EQ(session_file_text(whole), vektest::read_text(store.path));
}

// A change line as a writer finishes it, around any record text.
std::string unknown_line(const std::string& record) {
  return R"({"session":)" + record + R"(,"sum":")" + veknative::base::sha256_hex(record).substr(0, 16) + "\"}\n";
}

// A writer stopped mid-append leaves a line cut short or spoilt: every line before it stands, and
// the next change cuts the spoilt tail off before it adds its own. A finished line this program
// cannot read ends the file the same way, rather than leaving every session unreadable.
TEST_F(SessionStoreTest, ATornChangeFileLosesNothingOlder) {
  casting("cast-000000aa", {"a/main"});
  for (std::uint32_t page : {2u, 3u}) ASSERT_TRUE(apply_control_request(store, "cast-000000aa", ControlPage{page}, std::nullopt).ok());
  const fs::path changes = session_changes_path(store);
  const std::string good = vektest::read_text(changes);
  ASSERT_TRUE(apply_control_request(store, "cast-000000aa", ControlPage{4}, std::nullopt).ok());
  const std::string whole = vektest::read_text(changes);
  const std::string line = whole.substr(good.size());
  struct Torn { const char* what; std::string tail; };
  std::string bad_sum = line;
  bad_sum[bad_sum.size() - 4] = bad_sum[bad_sum.size() - 4] == '0' ? '1' : '0';
  std::string bad_record = line;
  bad_record[bad_record.find("\"page\":4") + 7] = '5';  // the sum no longer fits
  const std::vector<Torn> torn = {
      {"cut in the middle", line.substr(0, line.size() / 2)},
      {"cut before its line break", line.substr(0, line.size() - 1)},
      {"zeros where the line went", std::string(line.size(), '\0')},
      {"sum spoilt", bad_sum},
      {"record spoilt", bad_record},
      {"a good line after a cut one", line.substr(0, 40) + line},
      // Finished, its sum right, but no session this program reads (a later version's record).
      {"record unknown", unknown_line(R"({"id":"cast-000000aa","page":"four"})") + line},
      {"not even an object", unknown_line("[1,2]")},
  };
  for (const auto& t : torn) {
    SCOPED_TRACE(t.what);
    vektest::write_file(changes, good + t.tail);
    forget_kept_sessions_for_tests();
    EXPECT_EQ(stored("cast-000000aa").page, 3u);
    ASSERT_TRUE(apply_control_request(store, "cast-000000aa", ControlPage{5}, std::nullopt).ok());
    forget_kept_sessions_for_tests();
    EXPECT_EQ(stored("cast-000000aa").page, 5u);
    const std::string repaired = vektest::read_text(changes);
    EXPECT_EQ(repaired.substr(0, good.size()), good);
    EXPECT_EQ(std::count(repaired.begin(), repaired.end(), '\n'), std::count(good.begin(), good.end(), '\n') + 1);
  }
}

// A change file left by a writer stopped between writing the sessions file whole and removing it
// names the bytes before: it is not applied over the newer file.
TEST_F(SessionStoreTest, AChangeFileOfEarlierBytesIsIgnored) {
  casting("cast-000000aa", {"a/main"});
  ASSERT_TRUE(apply_control_request(store, "cast-000000aa", ControlPage{2}, std::nullopt).ok());
  const fs::path changes = session_changes_path(store);
  const std::string stale = vektest::read_text(changes);
  const auto moved = set_session_targets(store, "cast-000000aa", {"z/main"}).value();
  ASSERT_FALSE(fs::exists(changes));
  vektest::write_file(changes, stale);
  forget_kept_sessions_for_tests();
  EXPECT_EQ(stored("cast-000000aa"), moved);
  // The next change of one session begins the change file anew.
  ASSERT_TRUE(apply_control_request(store, "cast-000000aa", ControlPage{3}, std::nullopt).ok());
  forget_kept_sessions_for_tests();
  EXPECT_EQ(stored("cast-000000aa").page, 3u);
  EXPECT_EQ(stored("cast-000000aa").targets, std::vector<std::string>{"z/main"});
}

// The change file is folded into the sessions file before it passes its bound (64 KiB for a small
// store): the sessions file is then written whole and the change file begun again.
TEST_F(SessionStoreTest, TheChangeFileIsFoldedAtItsBound) {
  casting("cast-000000aa", {"a/main"});
  const fs::path changes = session_changes_path(store);
  std::uintmax_t largest = 0;
  bool folded = false;
  for (std::uint32_t i = 0; i < 400; ++i) {
    ASSERT_TRUE(apply_control_request(store, "cast-000000aa", ControlPage{i % 5 + 1}, std::nullopt).ok());
    const auto size = fs::exists(changes) ? fs::file_size(changes) : 0;
    if (size < largest) folded = true;
    largest = std::max(largest, size);
  }
  EXPECT_TRUE(folded);
  EXPECT_LE(largest, 64u * 1024);
  const auto kept = load_sessions(store).value();
  forget_kept_sessions_for_tests();
  const auto read = load_sessions(store).value();
  EXPECT_EQ(read.sessions, kept.sessions);
  EXPECT_EQ(read.sessions[0].page, 5u);
}

// What writers stopped mid-step left goes at the next start: the temporary files of processes that
// no longer run (in the cast folder and in a deck's folders), those of an older build's names an
// hour old, and deck folders no writer finished and no session names, ten minutes untouched.
// Everything a running writer or a session may still need stays.
TEST_F(SessionStoreTest, AStartSweepsWhatStoppedWritersLeft) {
  casting("cast-0000aaaa", {"a/main"});
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  const auto aged = [](const fs::path& p, std::chrono::minutes age) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
  };
  const fs::path dir = store.dir;
  struct Left {
    fs::path path;
    std::chrono::minutes age;
    bool stays;
  } files[] = {
      {dir / (".sessions.json." + dead + "-0123456789ab.tmp"), std::chrono::minutes(0), false},
      {dir / (".displays.json." + alive + "-0123456789ab.tmp"), std::chrono::minutes(90), true},
      {dir / ".grants.json.0123456789abcdef.tmp", std::chrono::minutes(90), false},
      {dir / ".grants.json.fedcba9876543210.tmp", std::chrono::minutes(5), true},
      {dir / ("cast-0000aaaa/.state.json." + dead + "-0123456789ab.tmp"), std::chrono::minutes(0), false},
      {dir / ("cast-0000aaaa/pages/.p1.png." + dead + "-0123456789ab.tmp"), std::chrono::minutes(0), false},
      {dir / "notes.tmp", std::chrono::minutes(90), true},
  };
  for (const auto& f : files) {
    fs::create_directories(f.path.parent_path());
    vektest::write_file(f.path, "");
    aged(f.path, f.age);
  }
  struct Deck {
    std::string id;
    bool finished;
    std::chrono::minutes age;
    bool stays;
  } decks[] = {
      {"cast-0000dead", false, std::chrono::minutes(20), false},  // a writer stopped before deck.json
      {"cast-0000aaaa", false, std::chrono::minutes(20), true},   // a session names it
      {"cast-0000beef", true, std::chrono::minutes(20), true},    // finished: a deck of its own
      {"cast-0000f00d", false, std::chrono::minutes(2), true},    // being written now
      {"my-slides", false, std::chrono::minutes(20), true},       // no deck folder's name
  };
  for (const auto& d : decks) {
    fs::create_directories(dir / d.id / "pages");
    if (d.finished) vektest::write_file(dir / d.id / "deck.json", "{}");
    aged(dir / d.id / "pages", d.age);
    aged(dir / d.id, d.age);
  }
  const auto swept = sweep_cast_leftovers(store);
  EXPECT_EQ(swept.temporary_files, 4u);
  EXPECT_EQ(swept.deck_folders, 1u);
  for (const auto& f : files) EXPECT_EQ(fs::exists(f.path), f.stays) << f.path;
  for (const auto& d : decks) EXPECT_EQ(fs::exists(dir / d.id), d.stays) << d.id;
  EXPECT_EQ(stored("cast-0000aaaa").state, SessionState::Casting);
  // A second start finds nothing more.
  const auto again = sweep_cast_leftovers(store);
  EXPECT_EQ(again.temporary_files + again.deck_folders, 0u);
}

TEST_F(SessionStoreTest, ClockBefore1970CountsAsZero) {
  clock.set(0);
  auto s = make_session("cast-000000aa", {});
  EXPECT_EQ(s.expires_at, 7200u);
}

}  // namespace
}  // namespace veknative::cast
