// The receiver's update on a real cast folder: its start forms, adoption within one tick with the
// heartbeat, the watch over state.json and deck.json, leaving a session, keys, strokes and
// fullscreen.
#include <gtest/gtest.h>

#include "cast/annotation.hpp"
#include "cast/grant.hpp"
#include "receiver/receiver.hpp"
#include "receiver_support.hpp"

namespace receivertest {
namespace {

struct ReceiverTest : ::testing::Test {
  CastFolder f;
  void SetUp() override { gui(); }
  rc::ReceiverState waiting(std::optional<std::string> display = kDisplay) {
    return rc::receiver_new(f.dir, "", std::move(display), true);
  }
};

TEST_F(ReceiverTest, StartFormsPickTheSessionToShow) {
  rc::ReceiverOptions o;
  o.cast_dir = f.dir;
  std::string error;
  EXPECT_EQ(rc::resolve_start_session(o, &error).id, "");  // empty folder: waiting
  auto older = cast::deck_from_images(f.dir, pages(1), std::string("一")).value().first;
  auto newer = cast::deck_from_images(f.dir, pages(1), std::string("二")).value().first;
  fs::last_write_time(f.dir / older / "deck.json", fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(rc::resolve_start_session(o, &error).id, newer);
  o.session = older;
  EXPECT_EQ(rc::resolve_start_session(o, &error).id, older);
  // Pictures make a deck of their own; the session option is then not used.
  fs::path a = f.root.tmp.path / "a.png", b = f.root.tmp.path / "b.png";
  vektest::write_file(a, page_png(320, 200, Qt::red, 1));
  vektest::write_file(b, page_png(320, 200, Qt::blue, 2));
  o.images = {a, b};
  auto start = rc::resolve_start_session(o, &error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(start.from_images);
  EXPECT_NE(start.id, older);
  EXPECT_EQ(cast::load_deck(f.dir, start.id)->pages.size(), 2u);
  // A file that is no picture makes a deck whose page cannot be shown: the notice, no crash.
  fs::path text = f.root.tmp.path / "notes.txt";
  vektest::write_file(text, "not a picture");
  o.images = {text};
  error.clear();
  auto odd = rc::resolve_start_session(o, &error);
  if (error.empty()) {
    auto s = rc::receiver_new(f.dir, odd.id, kDisplay, true);
    EXPECT_FALSE(s.page_image);
    EXPECT_EQ(s.notice, rc::page_not_ready(1));
  }
  // An empty list of pictures is the deck's error.
  EXPECT_FALSE(cast::deck_from_cli(f.dir, {}, std::nullopt).ok());
}

TEST_F(ReceiverTest, DisplayPositionsReadAsTwoNumbersOrNotAtAll) {
  struct Case {
    const char* text;
    std::optional<std::pair<float, float>> want;
  } cases[] = {{" 100 , 200 ", std::pair{100.f, 200.f}}, {"-1920,0", std::pair{-1920.f, 0.f}}, {"100,x", std::nullopt},
               {"x", std::nullopt}, {"100", std::nullopt}, {"1e9,0", std::nullopt}, {"nan,0", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    auto got = rc::read_display_position(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(std::pair(got->x, got->y), *c.want) << c.text;
    }
  }
}

TEST_F(ReceiverTest, EllipsizeJoinsWhitespaceAndCutsByCharacters) {
  EXPECT_EQ(rc::ellipsize("  季度\n\n回顾   2026 \t", 100), "季度 回顾 2026");
  EXPECT_EQ(rc::ellipsize("abcdef", 4), "abc…");
  EXPECT_EQ(rc::ellipsize("abcd", 4), "abcd");
  EXPECT_EQ(rc::ellipsize("一二三四五六", 4), "一二三…");
}

TEST_F(ReceiverTest, AdoptsTheRoutedSessionWithinOneTickAndBeatsItsHeart) {
  f.register_display(kDisplay);
  auto s = waiting();
  EXPECT_FALSE(s.live);
  const std::string id = f.cast_deck(3, kDisplay);
  tick(s);
  EXPECT_TRUE(s.live);
  EXPECT_EQ(s.session_id, id);
  EXPECT_EQ(f.session(id).state, cast::SessionState::Casting);
  EXPECT_EQ(f.display(kDisplay)->rendering_session, id);
  EXPECT_TRUE(f.display(kDisplay)->busy);
  ASSERT_TRUE(s.page_image);
  ASSERT_TRUE(s.incoming);
  EXPECT_EQ(s.incoming->source, "小王的手机");
  EXPECT_EQ(s.incoming->pages, 3u);
  // The same session found again shows no second card.
  s.incoming.reset();
  tick(s);
  EXPECT_FALSE(s.incoming);
  // A sender whose name is blank: the card names nobody, the view words who sent it.
  const std::string unnamed = f.cast_deck(2, kDisplay, true, "季度回顾", " \t ");
  tick(s);
  EXPECT_EQ(s.session_id, unnamed);
  ASSERT_TRUE(s.incoming);
  EXPECT_EQ(s.incoming->source, "");
}

TEST_F(ReceiverTest, RoutingFollowsTheRegistryFirstAndTargetsOnlyForUnknownDisplays) {
  // Registered without a currentSession: a session that targets it is not a candidate.
  f.register_display(kDisplay);
  f.cast_deck(1, kDisplay, false);
  auto s = waiting();
  tick(s);
  EXPECT_FALSE(s.live);
  // Not registered: the later of two live sessions in sessions.json is adopted.
  const std::string other = "tv/main";
  f.cast_deck(1, other, false);
  const std::string later = f.cast_deck(1, "tv/main2", false);
  ASSERT_TRUE(cast::set_session_targets(f.store, later, {other}).ok());
  auto t = waiting(other);
  tick(t);
  EXPECT_EQ(t.session_id, later);
}

TEST_F(ReceiverTest, PreparingSessionsAreLiveForNinetySeconds) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(1, kDisplay);
  f.clock.advance(90);
  auto s = waiting();
  tick(s);
  EXPECT_FALSE(s.live);
  f.clock.set(f.clock.now() - 1);  // 89 s after its creation
  tick(s);
  EXPECT_EQ(s.session_id, id);
}

TEST_F(ReceiverTest, FollowsPageRequestsBlankingAndShorterDecks) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(5, kDisplay);
  auto s = waiting();
  tick(s);
  ASSERT_TRUE(s.live);
  // A phone's page request rewrites state.json: the page turns at the next tick.
  ASSERT_TRUE(cast::apply_control_request(f.store, id, cast::ControlPage{4}, std::nullopt).ok());
  tick(s);
  EXPECT_EQ(s.page, 4u);
  ASSERT_TRUE(s.page_image);
  // Blanking with the page unchanged: blackout follows, the view shows the paused screen.
  ASSERT_TRUE(cast::apply_control_request(f.store, id, cast::ControlBlank{true}, std::nullopt).ok());
  tick(s);
  EXPECT_TRUE(s.blackout);
  EXPECT_EQ(s.page, 4u);
  ASSERT_TRUE(cast::apply_control_request(f.store, id, cast::ControlBlank{false}, std::nullopt).ok());
  tick(s);
  EXPECT_FALSE(s.blackout);
  // The deck rewritten with two pages: the page is clamped to the last and reloaded.
  ASSERT_TRUE(cast::deck_from_pages(f.dir, id, pages(2, 800, 600), std::string("短")).ok());
  tick(s);
  EXPECT_EQ(s.page, 2u);
  EXPECT_EQ(s.deck->pages.size(), 2u);
  // A missing page picture: the notice, no crash.
  fs::remove(f.dir / id / s.deck->pages[1].file);
  ASSERT_TRUE(cast::apply_control_request(f.store, id, cast::ControlPage{1}, std::nullopt).ok());
  tick(s);
  ASSERT_TRUE(cast::apply_control_request(f.store, id, cast::ControlPage{2}, std::nullopt).ok());
  tick(s);
  EXPECT_EQ(s.notice, rc::page_not_ready(2));
}

TEST_F(ReceiverTest, HalfWrittenOrCorruptStoreFilesChangeNothing) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(3, kDisplay);
  auto s = waiting();
  tick(s);
  ASSERT_TRUE(cast::apply_control_request(f.store, id, cast::ControlPage{2}, std::nullopt).ok());
  tick(s);
  ASSERT_EQ(s.page, 2u);
  // A reader may catch a file between two writers: cut short, empty, or not JSON at all.
  for (const char* text : {"{\"version\": 1, \"page\": 3", "", "\xff\xfe garbage"}) {
    vektest::write_file(f.dir / id / "state.json", text);
    vektest::write_file(f.dir / id / "deck.json", text);
    tick(s);
    EXPECT_TRUE(s.live);
    EXPECT_EQ(s.page, 2u);
    ASSERT_TRUE(s.deck);
    EXPECT_EQ(s.deck->pages.size(), 3u);
  }
  // sessions.json itself unreadable: the session cannot be confirmed live, and is left.
  vektest::write_file(f.dir / "sessions.json", "{\"version\": 1, \"sessions\": [");
  tick(s);
  EXPECT_FALSE(s.live);
}

TEST_F(ReceiverTest, LeavesASessionThatStopsPingingOrEnds) {
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(2, kDisplay);
  auto s = waiting();
  tick(s);
  ASSERT_TRUE(cast::ping_session(f.store, id).ok());
  f.clock.advance(10);
  tick(s);
  EXPECT_TRUE(s.live);
  f.clock.advance(1);  // pinged, and 11 s without an update
  ASSERT_TRUE(cast::release_display_session(f.displays, kDisplay, id).ok());
  tick(s);
  EXPECT_FALSE(s.live);
  EXPECT_TRUE(s.session_id.empty());
  EXPECT_FALSE(f.display(kDisplay)->rendering_session);
  // Adopted again (same id): the card is shown again.
  ASSERT_TRUE(cast::ping_session(f.store, id).ok());
  ASSERT_TRUE(cast::set_display_session(f.displays, kDisplay, id).ok());
  s.incoming.reset();
  tick(s);
  EXPECT_TRUE(s.live);
  EXPECT_TRUE(s.incoming);
  ASSERT_TRUE(cast::end_session(f.store, id).ok());
  tick(s);
  EXPECT_FALSE(s.live);
}

TEST_F(ReceiverTest, CommandLinePicturesStayUntilALiveSessionArrives) {
  fs::path a = f.root.tmp.path / "a.png";
  vektest::write_file(a, page_png(320, 200, Qt::red, 1));
  rc::ReceiverOptions o;
  o.cast_dir = f.dir;
  o.images = {a};
  std::string error;
  auto start = rc::resolve_start_session(o, &error);
  auto s = rc::receiver_new(f.dir, start.id, kDisplay, true);
  s.cli_deck = true;
  for (int i = 0; i < 3; ++i) tick(s);
  EXPECT_TRUE(s.live);
  EXPECT_TRUE(s.page_image);
  f.register_display(kDisplay);
  const std::string id = f.cast_deck(2, kDisplay);
  tick(s);
  EXPECT_EQ(s.session_id, id);
}

TEST_F(ReceiverTest, AGrantOpenedWhileWaitingShowsItsQr) {
  auto s = waiting();
  tick(s);
  EXPECT_FALSE(s.qr_image);
  ASSERT_TRUE(cast::open_grant(f.dir / "grants.json", kDisplay, 15, 2).ok());
  tick(s);
  ASSERT_TRUE(s.grant);
  ASSERT_TRUE(s.qr_image);
  EXPECT_TRUE(s.qr_image->valid());
  // Without a display id no grant is looked for.
  auto anonymous = waiting(std::nullopt);
  tick(anonymous);
  EXPECT_FALSE(anonymous.grant);
}

struct LiveTest : ReceiverTest {
  std::string id;
  rc::ReceiverState s;
  void SetUp() override {
    ReceiverTest::SetUp();
    f.register_display(kDisplay);
    id = f.cast_deck(3, kDisplay);
    s = waiting();
    tick(s);
    s.incoming.reset();
    s.window_size = {1600, 900};  // the pages are 1600 x 900: the page fills the window
  }
  cast::CastState stored_state() { return cast::read_cast_state(f.dir, id).value(); }
  void drag(std::vector<tk::Point> points) {
    input(s, tk::ev::CursorMoved{points.front()});
    input(s, tk::ev::ButtonPressed{tk::MouseButton::Left});
    for (std::size_t i = 1; i < points.size(); ++i) input(s, tk::ev::CursorMoved{points[i]});
    input(s, tk::ev::ButtonReleased{tk::MouseButton::Left});
  }
};

// A presenter remote's two buttons send PageDown and PageUp: they turn the page as the arrows do,
// and the page the screen shows is written where other processes read it.
TEST_F(LiveTest, APresentersPageKeysTurnThePage) {
  struct Step {
    tk::NamedKey key;
    std::uint32_t page;
  } steps[] = {{tk::NamedKey::PageDown, 2}, {tk::NamedKey::PageDown, 3}, {tk::NamedKey::PageDown, 3},
               {tk::NamedKey::PageUp, 2},   {tk::NamedKey::PageUp, 1},   {tk::NamedKey::PageUp, 1}};
  for (const Step& step : steps) {
    key(s, press(step.key));
    EXPECT_EQ(s.page, step.page);
  }
  key(s, press(tk::NamedKey::PageDown));
  cast::forget_kept_sessions_for_tests();
  EXPECT_EQ(f.session(id).page, 2u);
  EXPECT_EQ(stored_state().page, 2u);
}

TEST_F(LiveTest, KeysTurnPagesBlankAndWriteState) {
  key(s, press(tk::NamedKey::ArrowLeft));  // page 1, step -1: nothing written
  EXPECT_EQ(stored_state().rev, 0u);
  key(s, press(tk::NamedKey::Space));
  // The page the screen shows is the session's in the sessions file, as another process reads it.
  cast::forget_kept_sessions_for_tests();
  EXPECT_EQ(f.session(id).page, 2u);
  EXPECT_EQ(f.session(id).rev, s.rev);
  EXPECT_EQ(stored_state().page, 2u);
  key(s, press(tk::NamedKey::ArrowRight));
  EXPECT_EQ(s.page, 3u);
  key(s, press(tk::NamedKey::ArrowRight));  // the last page stays
  EXPECT_EQ(stored_state().page, 3u);
  EXPECT_EQ(stored_state().rev, s.rev);
  rc::receiver_update(s, rc::msg::Key{tk::ev::KeyReleased{tk::Key{tk::NamedKey::None, "b"}, 0}});
  EXPECT_FALSE(s.blackout);
  key(s, press("B", tk::kCtrl));
  EXPECT_TRUE(stored_state().blackout);
  cast::forget_kept_sessions_for_tests();
  EXPECT_TRUE(f.session(id).blackout);
  EXPECT_EQ(f.session(id).page, 3u);
  key(s, press("b"));
  EXPECT_FALSE(stored_state().blackout);
  // The state watch does not read our own writes back as a change.
  tick(s);
  EXPECT_EQ(s.page, 3u);
  // While the incoming card is shown a key only takes the card away.
  s.incoming = rc::IncomingCard{"", "", rc::Clock::now(), 3};
  key(s, press(tk::NamedKey::ArrowLeft));
  EXPECT_FALSE(s.incoming);
  EXPECT_EQ(s.page, 3u);
}

// On a screen of this computer Escape and the close button end the cast shown, as the sender's
// End does, and end the window; on another computer's display Escape only redraws.
TEST_F(LiveTest, EscapeOnThisComputersScreenEndsTheCastAndTheWindow) {
  EXPECT_TRUE(rc::receiver_new(f.dir, "", cast::own_display_id(), true).own_screen);
  EXPECT_TRUE(rc::receiver_new(f.dir, "", std::nullopt, true).own_screen);
  EXPECT_FALSE(rc::receiver_new(f.dir, "", std::string("tv-elsewhere/main"), true).own_screen);
  EXPECT_FALSE(rc::is_own_screen(cast::own_display_id().substr(0, cast::own_display_id().find('/'))));

  s.own_screen = false;
  EXPECT_TRUE(key(s, press(tk::NamedKey::Escape)).empty());
  EXPECT_TRUE(s.live);
  EXPECT_EQ(f.session(id).state, cast::SessionState::Casting);
  EXPECT_TRUE(rc::receiver_update(s, rc::msg::Close{}).empty());

  s.own_screen = true;
  EXPECT_FALSE(key(s, press(tk::NamedKey::Escape)).empty());
  EXPECT_FALSE(s.live);
  EXPECT_EQ(f.session(id).state, cast::SessionState::Ended);
  auto shown = f.display(kDisplay);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->current_session);
  EXPECT_FALSE(shown->rendering_session);

  // The close button of a waiting screen ends the window and changes no store.
  auto idle = waiting();
  idle.own_screen = true;
  const auto before = f.session(id);
  EXPECT_FALSE(rc::receiver_update(idle, rc::msg::Close{}).empty());
  EXPECT_EQ(f.session(id), before);
}

TEST_F(LiveTest, StrokesAreStoredNormalisedAndUndone) {
  input(s, tk::ev::CursorMoved{{800, 450}});
  input(s, tk::ev::ButtonPressed{tk::MouseButton::Left});
  EXPECT_FALSE(s.current_stroke);  // not drawing yet
  key(s, press("d"));
  ASSERT_TRUE(s.drawing);
  // A drag from the middle out past the right edge: the points are clamped to the page.
  drag({{800, 450}, {1200, 450}, {2400, -50}});
  ASSERT_EQ(s.strokes.size(), 1u);
  auto stored = cast::list_strokes(s.annotations_path, id, 1).value();
  ASSERT_EQ(stored.size(), 1u);
  const std::vector<std::pair<double, double>> want{{0.5, 0.5}, {0.75, 0.5}, {1.0, 0.0}};
  EXPECT_EQ(stored[0].points, want);
  EXPECT_EQ(stored[0].color, "#ff3b30");
  // A click without a drag is dropped.
  drag({{100, 100}});
  EXPECT_EQ(s.strokes.size(), 1u);
  // Z without Ctrl does nothing; Ctrl+Z removes the last stroke from the file too.
  key(s, press("z"));
  EXPECT_EQ(s.strokes.size(), 1u);
  key(s, press("z", tk::kCtrl));
  EXPECT_TRUE(s.strokes.empty());
  EXPECT_TRUE(cast::list_strokes(s.annotations_path, id, 1).value().empty());
  key(s, press("z", tk::kCtrl));  // nothing left: nothing happens
  // A long drag stops at 2000 points and is stored.
  std::vector<tk::Point> many;
  for (int i = 0; i < 2600; ++i) many.push_back({static_cast<float>(i % 1600), static_cast<float>(i % 900) + (i / 1600) * 0.5f});
  drag(many);
  ASSERT_EQ(s.strokes.size(), 1u);
  EXPECT_EQ(s.strokes[0].points.size(), 2000u);
}

TEST_F(LiveTest, AFullPageRefusesTheNextStroke) {
  for (int i = 0; i < 200; ++i) {
    auto st = cast::new_local_stroke(id, 1, cast::StrokeTool::Pen);
    st.points = {{0.1, 0.1}, {0.2, 0.2}};
    ASSERT_TRUE(cast::add_stroke(s.annotations_path, st).ok());
  }
  key(s, press("d"));
  drag({{100, 100}, {300, 300}});
  ASSERT_TRUE(s.notice);
  EXPECT_EQ(s.notice->code, rc::LineCode::Plain);
  EXPECT_EQ(s.notice->subject.find("page_full"), 0u) << s.notice->subject;
}

TEST_F(LiveTest, NoStrokeStartsOnAPageWithoutASize) {
  auto deck = *s.deck;
  for (auto& p : deck.pages) p.width.reset();
  s.deck = deck;
  key(s, press("d"));
  drag({{100, 100}, {300, 300}});
  EXPECT_TRUE(s.strokes.empty());
}

TEST_F(LiveTest, FullscreenIsAskedForUntilTheWindowSystemObliges) {
  s.fullscreen = true;
  s.fullscreen_off = false;
  s.fullscreen_attempts = 0;
  // The first window event queries the mode; every answer short of fullscreen asks again, 8 at most.
  rc::receiver_update(s, rc::msg::WindowEvent{1, tk::ev::WindowOpened{{1024, 768}}});
  EXPECT_EQ(s.window, 1);
  EXPECT_EQ(s.window_size.width, 1024);
  for (int i = 0; i < 10; ++i) {
    rc::receiver_update(s, rc::msg::FullscreenRetry{});
    rc::receiver_update(s, rc::msg::WindowMode{tk::WindowMode::Windowed});
  }
  EXPECT_EQ(s.fullscreen_attempts, 8);
  // F: windowed, no retries; F again: asked at once, the retries armed again.
  key(s, press("f"));
  EXPECT_FALSE(s.fullscreen);
  EXPECT_TRUE(s.fullscreen_off);
  key(s, press("F"));
  EXPECT_TRUE(s.fullscreen);
  EXPECT_FALSE(s.fullscreen_off);
  EXPECT_EQ(s.fullscreen_attempts, 0);
  rc::receiver_update(s, rc::msg::WindowMode{tk::WindowMode::Fullscreen});
  EXPECT_EQ(s.fullscreen_attempts, 8);
}

}  // namespace
}  // namespace receivertest
