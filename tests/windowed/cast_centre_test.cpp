// The main window's cast centre over real cast stores: the program a receiver runs, its command
// line and the second-screen monitor; pictures cast to this computer start a real receiver
// process (offscreen) that adopts the session, a second cast rewrites the same deck, another
// display is routed to without a process, and the service's control.json handshake and its end.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "cast/annotation.hpp"
#include "cast/cast_test_support.hpp"
#include "cast/config.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"
#include "offscreen_gui.hpp"
#include "png_bytes.hpp"
#include "test_paths.hpp"
#include "windowed/cast_centre.hpp"
#include "windowed/cast_centre_calls.hpp"
#include "windowed/cast_pages.hpp"
#include "windowed/cast_routes.hpp"
#include "cast/store_file.hpp"
#include "startup/env_guard.hpp"

namespace {

namespace fs = std::filesystem;
namespace cast = veknative::cast;
namespace app = veknative::app;
namespace windowed = veknative::windowed;
using namespace std::chrono_literals;

// Phones cast over the relay in the modes "relay" and "both" that the cast settings hold; the
// environment's VEK_CAST_SERVICE overrides them when it names a mode.
TEST(CastLaunch, TheSavedCastModeDecidesWhetherPhonesCastOverTheRelay) {
  vektest::TempDir dir("vek-relay-cast-mode");
  vektest::EnvGuard env;
  env.set("VEK_CONFIG_ROOT", dir.path.string()).set("VEK_CAST_SERVICE", std::nullopt);
  struct Case {
    std::optional<cast::CastServiceMode> saved;  // none: no settings file
    std::optional<std::string> env;
    bool allowed;
  } cases[] = {
      {std::nullopt, std::nullopt, true},
      {cast::CastServiceMode::Lan, std::nullopt, false},
      {cast::CastServiceMode::Off, std::nullopt, false},
      {cast::CastServiceMode::Relay, std::nullopt, true},
      {cast::CastServiceMode::Lan, std::string("relay"), true},
      {cast::CastServiceMode::Both, std::string("off"), false},
      {cast::CastServiceMode::Lan, std::string("not a mode"), false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(cast::cast_dir() / "config.json");
    if (c.saved) {
      cast::CastConfig config;
      config.service = *c.saved;
      ASSERT_TRUE(cast::save_cast_config(config));
    }
    env.set("VEK_CAST_SERVICE", c.env);
    EXPECT_EQ(windowed::relay_casting_allowed(), c.allowed)
        << (c.saved ? cast::service_mode_word(*c.saved) : std::string_view("no file")) << " / " << c.env.value_or("unset");
  }

  // The mode the window's service runs in wins over the stored one (a switch that could not be
  // saved stays in use); the environment still wins over both.
  vektest::offscreen_gui("windowed_tests");
  cast::CastConfig stored;
  stored.service = cast::CastServiceMode::Both;
  ASSERT_TRUE(cast::save_cast_config(stored));
  env.set("VEK_CAST_SERVICE", std::nullopt);
  auto routes = std::make_shared<windowed::CastRoutes>();
  EXPECT_TRUE(windowed::relay_casting_allowed(routes.get()));  // not started: the stored mode
  auto centre = windowed::make_cast_centre(cast::cast_dir(), windowed::cast_page_renderer(), windowed::spawn_cast_display, routes);
  vektest::start_now(*centre, 1);
  EXPECT_FALSE(windowed::relay_casting_allowed(routes.get()));
  env.set("VEK_CAST_SERVICE", "relay");
  EXPECT_TRUE(windowed::relay_casting_allowed(routes.get()));
  env.set("VEK_CAST_SERVICE", std::nullopt);
  vektest::start_now(*centre, 2);
  EXPECT_TRUE(windowed::relay_casting_allowed(routes.get()));
  vektest::start_now(*centre, 0);
  EXPECT_FALSE(windowed::relay_casting_allowed(routes.get()));
}

TEST(CastLaunch, TheReceiverProgramAndItsCommandLine) {
  vektest::TempDir tmp{"vek-launch"};
  const fs::path own = tmp.path / "veknative", other = tmp.path / "vek-bin";
  vektest::write_file(own, "#!/bin/sh\n", true);
  vektest::write_file(other, "#!/bin/sh\n", true);
  const fs::path gone = tmp.path / "gone";
  const std::string refusal(app::kReceiverProgramReplaced);
  using Own = veknative::Result<fs::path, std::string>;
  struct Case {
    const char* name;
    Own own;
    std::optional<std::string> vek_bin;
    std::optional<fs::path> want;
  } cases[] = {
      {"own file", Own(own), std::nullopt, own},
      {"replaced by a new build", Own(fs::path(own.string() + " (deleted)")), other.string(), own},
      {"deleted, VEK_BIN", Own(fs::path(gone.string() + " (deleted)")), other.string(), other},
      {"deleted, VEK_BIN names nothing", Own(fs::path(gone.string() + " (deleted)")), (tmp.path / "none").string(),
       std::nullopt},
      {"deleted, no VEK_BIN", Own(gone), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = windowed::receiver_program(c.own, c.vek_bin);
    EXPECT_EQ(got.ok(), c.want.has_value()) << c.name;
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else if (!got) {
      EXPECT_EQ(got.error(), refusal) << c.name;
    }
  }
  EXPECT_EQ(windowed::receiver_program(Own(veknative::err(std::string("no proc"))), other.string()).error(), "no proc");

  using Args = std::vector<std::string>;
  EXPECT_EQ(windowed::receiver_arguments(std::string("cast-1"), "pc/main", std::nullopt),
            (Args{"--display", "--cast-session", "cast-1", "--display-id", "pc/main"}));
  EXPECT_EQ(windowed::receiver_arguments(std::nullopt, "pc/ext", std::pair{-1920, 0}),
            (Args{"--display", "--display-id", "pc/ext", "--display-position", "-1920,0"}));

  using M = windowed::MonitorInfo;
  auto pick = [](std::vector<M> ms) { return windowed::pick_monitor(std::move(ms)).value_or(M{"none"}).name; };
  EXPECT_EQ(pick({{"DISPLAY1", 0, 0, 1920, 1080, true}}), "none");
  EXPECT_EQ(pick({{"DISPLAY1", 0, 0, 1920, 1080, false}, {"DISPLAY2", 1920, 0, 1920, 1080, true}}), "DISPLAY1");
  EXPECT_EQ(pick({{"DISPLAY1", 0, 0, 1920, 1080, true}, {"DISPLAY2", 1920, 0, 1920, 1080, true}}), "DISPLAY2");
}

std::shared_ptr<const std::vector<std::uint8_t>> picture(QColor c) {
  const std::string bytes = vektest::png_bytes(800, 450, c);
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// The window's End: the session is forgotten at once and ended in the stores, as its lane does.
void end_own_cast(app::CastCentre& centre) {
  if (auto id = centre.take_cast_session()) {
    EXPECT_FALSE(centre.end_window_cast(*id));
  }
}

// Waits as a user would, up to 15 s unless told otherwise.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 15s) {
  return vektest::wait_until(ok, limit);
}

struct CastCentreTest : ::testing::Test {
  vektest::CastRoot root;
  fs::path dir = root.cast();
  std::vector<std::vector<std::string>> started;
  std::vector<pid_t> pids;
  std::shared_ptr<app::CastCentre> centre;
  std::string local = cast::own_display_id();
  void SetUp() override {
    vektest::offscreen_gui("windowed_tests");
    fs::create_directories(dir);
    // The receivers are the real program in display mode, drawing offscreen.
    centre = windowed::make_cast_centre(
        dir, windowed::cast_page_renderer(),
        [this](const std::optional<std::string>& session, const std::string& display,
               const std::optional<std::pair<std::int32_t, std::int32_t>>& position)
            -> veknative::Result<veknative::base::Process, std::string> {
          veknative::base::ProcessSpec spec;
          spec.program = vektest::veknative_bin();
          spec.args = windowed::receiver_arguments(session, display, position);
          spec.args.push_back("--display-windowed");
          spec.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"VEK_CONFIG_ROOT", root.tmp.path.string()}};
          spec.out = spec.err = veknative::base::Stdio::Null;
          started.push_back(spec.args);
          auto p = veknative::base::Process::spawn(spec);
          if (!p) return veknative::err(std::string("spawn failed"));
          pids.push_back(p->pid());
          return std::move(*p);
        });
  }
  cast::SessionStore store() { return cast::session_store_in(dir); }
  std::optional<cast::DisplayInfo> display(const std::string& id) {
    auto d = cast::find_display(dir / "displays.json", id);
    return d ? *d : std::nullopt;
  }
  app::CastContent pictures(std::vector<QColor> colours) {
    app::CastContent c;
    for (auto colour : colours) c.pictures.push_back(app::CastPage{"图", picture(colour), "png"});
    return c;
  }
};

TEST_F(CastCentreTest, PicturesCastToThisComputerStartAReceiverThatAdoptsThem) {
  vektest::start_now(*centre, 3);
  auto control = cast::read_control_info_file(dir / "control.json");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->pid, static_cast<std::uint32_t>(::getpid()));
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red, Qt::green}), local, std::nullopt));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][0], "--display");
  EXPECT_EQ(started[0][1], "--cast-session");
  const std::string id = started[0][2];
  EXPECT_EQ(display(local)->current_session, id);
  // The receiver adopts it within a tick and reports it in its heartbeat.
  ASSERT_TRUE(eventually([&] { return display(local) && display(local)->rendering_session == id; }));
  EXPECT_EQ(cast::get_session(store(), id).value()->state, cast::SessionState::Casting);
  const auto rev = cast::get_session(store(), id).value()->rev;
  // Casting again while it runs rewrites the same deck, back at page 1, and starts nothing.
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::blue, Qt::blue, Qt::blue}), local, std::nullopt));
  EXPECT_EQ(started.size(), 1u);
  auto again = cast::get_session(store(), id).value().value();
  EXPECT_EQ(again.deck.pages, 3u);
  EXPECT_EQ(again.page, 1u);
  EXPECT_GT(again.rev, rev);
  EXPECT_EQ(cast::load_deck(dir, id)->pages.size(), 3u);
  // Another display is routed to, without a process of ours.
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red}), "tv/main", std::nullopt));
  EXPECT_EQ(started.size(), 1u);
  // An empty cast is refused with the deck's reason.
  auto refused = vektest::cast_now(*centre, app::CastContent{}, "tv/main", std::nullopt);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->window);
  // The mode switched off: live sessions end, control.json goes (it is ours).
  vektest::start_now(*centre, 0);
  EXPECT_EQ(cast::get_session(store(), id).value()->state, cast::SessionState::Ended);
  EXPECT_FALSE(fs::exists(dir / "control.json"));
  // The session ended: the receiver leaves it at its next tick.
  EXPECT_TRUE(eventually([&] { return display(local) && !display(local)->rendering_session; }, 3s));
  // The end of the window ends its receiver (killed and reaped).
  centre.reset();
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pids.at(0))));
}

// The remote's requests reach the session's store and come back as the remote's view: the page
// with its own strokes, the curtain, the end; a page below 1 goes to page 1.
TEST_F(CastCentreTest, TheRemoteSteersTheSessionThroughTheStores) {
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red, Qt::green, Qt::blue}), "tv/main", std::nullopt));
  auto sessions = cast::load_sessions(store());
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->sessions.size(), 1u);
  const std::string id = sessions->sessions[0].id;
  auto stroke = cast::new_local_stroke(id, 2, cast::StrokeTool::Pen);
  stroke.points = {{0.1, 0.1}, {0.2, 0.2}};
  ASSERT_TRUE(cast::add_stroke(dir / "annotations.json", stroke));

  auto view = centre->open_deck_for_app(id);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->session_id, id);
  EXPECT_EQ(view->page, 1);
  EXPECT_EQ(view->pages, 3);
  EXPECT_FALSE(view->curtain);
  EXPECT_TRUE(view->strokes.empty());

  centre->control_cast_session(id, app::RemoteGoToPage{2});
  view = centre->open_deck_for_app(id);
  EXPECT_EQ(view->page, 2);
  ASSERT_EQ(view->strokes.size(), 1u);
  EXPECT_EQ(view->strokes[0].id, stroke.id);
  centre->control_cast_session(id, app::RemoteGoToPage{-4});
  EXPECT_EQ(centre->open_deck_for_app(id)->page, 1);

  centre->control_cast_session(id, app::RemoteBlank{true});
  EXPECT_TRUE(centre->open_deck_for_app(id)->curtain);
  centre->control_cast_session(id, app::RemoteEnd{});
  EXPECT_EQ(cast::get_session(store(), id).value()->state, cast::SessionState::Ended);
  EXPECT_FALSE(centre->open_deck_for_app("no-such-session"));
  // A request for a session that is not there changes nothing and does not throw.
  centre->control_cast_session("no-such-session", app::RemoteGoToPage{2});
}

TEST_F(CastCentreTest, AControlFileOfAnotherLiveServerIsLeftAlone) {
  vektest::start_now(*centre, 1);
  auto ours = cast::read_control_info_file(dir / "control.json").value();
  // A second window on the same folder: its own server, the first one's handshake stays.
  auto second = windowed::make_cast_centre(dir, windowed::cast_page_renderer());
  vektest::start_now(*second, 3);
  EXPECT_EQ(cast::read_control_info_file(dir / "control.json")->token, ours.token);
  vektest::start_now(*second, 0);
  EXPECT_EQ(cast::read_control_info_file(dir / "control.json")->token, ours.token);
  // A file left by a process that is gone is taken over.
  centre.reset();
  cast::ControlInfo stale{1, 1, "stale-token", 999999};
  ASSERT_TRUE(cast::write_control_info(dir / "control.json", stale).ok());
  auto third = windowed::make_cast_centre(dir, windowed::cast_page_renderer());
  vektest::start_now(*third, 3);
  EXPECT_NE(cast::read_control_info_file(dir / "control.json")->token, "stale-token");
}

TEST_F(CastCentreTest, AGrantOpensTheStandbyReceiverOnce) {
  vektest::start_now(*centre, 3);
  centre->check_receiver_window();
  EXPECT_TRUE(started.empty());
  ASSERT_TRUE(cast::open_grant(dir / "grants.json", local, 15, 1).ok());
  centre->check_receiver_window();
  centre->check_receiver_window();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"--display", "--display-id", local, "--display-windowed"}));
}

// One receiver for this computer's screen: the one waiting for a grant's guest takes the window's
// own cast (no second process), goes back to waiting when the cast ends while the grant stands, and
// is ended when the grant is revoked.
TEST_F(CastCentreTest, TheReceiverOfThisScreenIsOneAndLeavesWithTheCastAndTheGrant) {
  vektest::start_now(*centre, 3);
  ASSERT_TRUE(cast::open_grant(dir / "grants.json", local, 15, 1).ok());
  ASSERT_FALSE(centre->open_cast_display(local));
  centre->check_receiver_window();
  ASSERT_EQ(started.size(), 1u);
  const pid_t receiver = pids.back();
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red, Qt::green}), local, std::nullopt));
  centre->check_receiver_window();
  EXPECT_EQ(started.size(), 1u);
  const std::string id = centre->cast_session().value_or("");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(eventually([&] { return display(local) && display(local)->rendering_session == id; }));
  // Casting again goes into the same receiver's session.
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::blue}), local, std::nullopt));
  EXPECT_EQ(centre->cast_session(), id);
  EXPECT_EQ(started.size(), 1u);
  // End: the grant still stands, so the screen waits for its guest.
  end_own_cast(*centre);
  centre->check_receiver_window();
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(receiver)));
  ASSERT_TRUE(eventually([&] { return display(local) && !display(local)->rendering_session; }, 3s));
  // Revoke: nothing is left to show; the receiver is ended and reaped.
  auto grants = cast::list_grants(dir / "grants.json");
  ASSERT_TRUE(grants && !grants->empty());
  centre->revoke_grant(grants->front().id);
  centre->check_receiver_window();
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(receiver)));
  EXPECT_EQ(started.size(), 1u);
  // Without a grant, End alone gives the screen back.
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red}), local, std::nullopt));
  ASSERT_EQ(started.size(), 2u);
  const pid_t second = pids.back();
  end_own_cast(*centre);
  centre->check_receiver_window();
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(second)));
}

// A receiver that its screen closed (it ends by itself) is not opened again for the grant it
// showed; a new grant opens one again.
TEST(CastReceiverClosed, AReceiverClosedOnItsScreenStaysClosedForItsGrant) {
  vektest::CastRoot root;
  const fs::path dir = root.cast();
  fs::create_directories(dir);
  int started = 0;
  auto centre = windowed::make_cast_centre(
      dir, windowed::cast_page_renderer(),
      [&started](const std::optional<std::string>&, const std::string&, const std::optional<std::pair<std::int32_t, std::int32_t>>&)
          -> veknative::Result<veknative::base::Process, std::string> {
        // A receiver whose window is closed at once.
        veknative::base::ProcessSpec spec;
        spec.program = "/bin/sh";
        spec.args = {"-c", "exit 0"};
        ++started;
        auto p = veknative::base::Process::spawn(spec);
        if (!p) return veknative::err(std::string("spawn failed"));
        return std::move(*p);
      });
  const std::string local = cast::own_display_id();
  ASSERT_TRUE(cast::open_grant(dir / "grants.json", local, 15, 1).ok());
  centre->check_receiver_window();
  ASSERT_EQ(started, 1);
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 3; ++i) centre->check_receiver_window();
  EXPECT_EQ(started, 1);
  ASSERT_FALSE(centre->open_cast_display(local));
  EXPECT_EQ(started, 2);
}

// The receiver window follows the stores only when the cast service reports: a grant another
// process opens wakes the window and opens the standby receiver; the receiver's end wakes it again
// and the grant reopens it; a still folder wakes no one and reads nothing.
TEST_F(CastCentreTest, TheStoresWakeTheWindowAndTheReceiverFollowsThem) {
  std::atomic<int> wakes{0};
  centre->set_waker([&wakes] { ++wakes; });
  vektest::start_now(*centre, 3);
  EXPECT_TRUE(centre->take_reports());  // the stores as they were at the start
  centre->check_receiver_window();
  EXPECT_TRUE(started.empty());
  // The service's own writes (its display) come as they come; then the folder is still.
  int still = -1;
  for (int i = 0; i < 50 && still != wakes.load(); ++i) {
    still = wakes.load();
    std::this_thread::sleep_for(300ms);
    (void)centre->take_reports();
  }
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(wakes.load(), still);
  EXPECT_FALSE(centre->take_reports());

  veknative::base::ProcessSpec spec;
  spec.program = vektest::test_binary_dir() + "/tests/cast/cast_store_worker";
  spec.args = {"grant-for", dir.string(), "1", local};
  auto worker = veknative::base::Process::spawn(spec);
  ASSERT_TRUE(worker.ok());
  EXPECT_EQ(veknative::base::exit_code_of(worker->wait()), 0);
  ASSERT_TRUE(eventually([&] { return wakes.load() > still; }));
  ASSERT_TRUE(centre->take_reports());
  centre->check_receiver_window();
  ASSERT_EQ(started.size(), 1u);

  // The user closes the receiver window: its end is reported, and the open grant brings it back.
  const int before_end = wakes.load();
  ASSERT_EQ(::kill(pids.back(), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return wakes.load() > before_end; }));
  ASSERT_TRUE(centre->take_reports());
  centre->check_receiver_window();
  EXPECT_EQ(started.size(), 2u);
  centre->set_waker(nullptr);
}

// The stores are watched from the service's start (after the window's first frame), not from the
// centre's making nor its first look at the stores: the waker the window hands before is the one a
// later change wakes.
TEST(CastStoresWatch, TheStoresAreWatchedFromTheServicesStart) {
  vektest::offscreen_gui("windowed_tests");
  vektest::CastRoot root;
  const std::string local = cast::own_display_id();
  const std::size_t before = vektest::open_folder_watches();
  auto centre = windowed::make_cast_centre(root.cast(), windowed::cast_page_renderer());
  std::atomic<int> wakes{0};
  centre->set_waker([&wakes] { ++wakes; });
  EXPECT_EQ(vektest::open_folder_watches(), before) << "a watch opened before the stores were looked at";
  EXPECT_TRUE(centre->take_reports());  // the stores as they were at the start
  centre->check_receiver_window();
  EXPECT_EQ(vektest::open_folder_watches(), before) << "the first look opened a watch";
  vektest::start_now(*centre, 0);
  centre->check_receiver_window();
  EXPECT_EQ(vektest::open_folder_watches(), before + 1);

  veknative::base::ProcessSpec spec;
  spec.program = vektest::test_binary_dir() + "/tests/cast/cast_store_worker";
  spec.args = {"grant-for", root.cast().string(), "1", local};
  auto worker = veknative::base::Process::spawn(spec);
  ASSERT_TRUE(worker.ok());
  EXPECT_EQ(veknative::base::exit_code_of(worker->wait()), 0);
  EXPECT_TRUE(eventually([&] { return wakes.load() > 0; }));
  EXPECT_TRUE(centre->take_reports());
  centre->set_waker(nullptr);
  centre.reset();
  EXPECT_EQ(vektest::open_folder_watches(), before);
}

}  // namespace

#include "lan_gateway/lan_gateway.hpp"
#include "windowed/cast_routes.hpp"

namespace {

// The HTTP status of `curl` from `source` (a loopback address of its own) with extra headers.
std::string status_of(std::uint16_t port, const std::string& source, std::vector<std::string> headers) {
  veknative::base::ProcessSpec spec;
  spec.program = "curl";
  spec.args = {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--interface", source};
  for (auto& h : headers) {
    spec.args.push_back("-H");
    spec.args.push_back(h);
  }
  spec.args.push_back("http://127.0.0.1:" + std::to_string(port) + "/api/cast/sessions");
  auto out = veknative::base::run_process(spec, 20s);
  return out ? out->out : std::string();
}

TEST(CastGatewayRoutes, TheOwnerTokenGoesOnlyInPlaceOfTheHostsCredential) {
  vektest::offscreen_gui("windowed_tests");
  vektest::CastRoot root;
  auto routes = std::make_shared<windowed::CastRoutes>();
  auto centre = windowed::make_cast_centre(root.cast(), windowed::cast_page_renderer(), windowed::spawn_cast_display, routes);
  vektest::start_now(*centre, 3);
  ASSERT_EQ(routes->routes().size(), 2u);
  EXPECT_EQ(routes->routes()[0].prefix, "/api/cast");
  EXPECT_EQ(routes->routes()[1].prefix, "/api/devices");
  const std::string token = routes->routes()[0].bearer_token;

  veknative::lan_gateway::LanGatewayConfig config;
  config.port = 0;
  config.bind_address = "127.0.0.1";
  config.upstream_url = "http://127.0.0.1:9";
  config.host_token = "host-token-for-phones";
  auto gateway = veknative::lan_gateway::LanGateway::start(std::move(config));
  ASSERT_TRUE(gateway.ok());
  routes->attach(*gateway);
  const std::uint16_t port = (*gateway)->port();

  EXPECT_EQ(status_of(port, "127.0.0.1", {}), "401");  // a process on this computer brings its own
  EXPECT_EQ(status_of(port, "127.0.0.2", {}), "401");  // another machine without a credential
  EXPECT_EQ(status_of(port, "127.0.0.2", {"Authorization: Bearer host-token-for-phones"}), "200");
  EXPECT_EQ(status_of(port, "127.0.0.2", {"Authorization: Bearer host-token-for-phone"}), "401");
  EXPECT_EQ(status_of(port, "127.0.0.2", {"Authorization: Bearer host-token-for-phoness"}), "401");
  // No Host answers here: a session cookie cannot be vouched for.
  EXPECT_EQ(status_of(port, "127.0.0.2", {"Cookie: vek_session=1234"}), "401");
  EXPECT_EQ(status_of(port, "127.0.0.1", {"Authorization: Bearer " + token}), "200");
  EXPECT_EQ(status_of(port, "127.0.0.2", {"Authorization: Bearer not-the-token"}), "401");
  // Relay mode: the gateway has no cast routes any more.
  vektest::start_now(*centre, 2);
  EXPECT_TRUE(routes->routes().empty());
  EXPECT_NE(status_of(port, "127.0.0.2", {"Authorization: Bearer host-token-for-phones"}), "200");
  (*gateway)->stop();
  EXPECT_EQ(windowed::make_gateway_route("http://127.0.0.1:8080", "/api/cast/", "t")->prefix, "/api/cast");
  EXPECT_FALSE(windowed::make_gateway_route("not a url", "/x", "t").ok());
}

}  // namespace

namespace {

// The cast centre page's copy of the stores: this computer's display first, online before offline,
// then by name whatever the case; the live sessions and the lock counters once the service runs;
// grants opened and revoked; a session ended; the mode saved in config.json.
TEST_F(CastCentreTest, ThePageReadsTheStoresAndItsControlsChangeThem) {
  const std::uint64_t now = cast::now_secs();
  auto d = [&](std::string id, std::string name, bool online) {
    cast::DisplayInfo info;
    info.id = std::move(id);
    info.device_id = info.id.substr(0, info.id.find('/'));
    info.name = std::move(name);
    info.online = online;
    info.last_seen = now;
    return info;
  };
  ASSERT_TRUE(cast::save_registry(dir / "displays.json",
                                  cast::RegistryFile{1, {d("tv/b", "b", false), d("tv/A", "A", false), d(local, "Here", false),
                                                         d("tv/z", "z", true)}})
                  .ok());
  auto ids = [](const app::CastSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& x : s.displays) out.push_back(x.id);
    return out;
  };
  app::CastSnapshot before = centre->load_cast_snapshot();
  EXPECT_TRUE(before.service_available);
  EXPECT_EQ(ids(before), (std::vector<std::string>{local, "tv/z", "tv/A", "tv/b"}));
  EXPECT_TRUE(before.sessions.empty());
  EXPECT_EQ(before.allowed_until, 0u);

  vektest::start_now(*centre, 3);
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red}), "tv/z", std::nullopt));
  auto snapshot = centre->load_cast_snapshot();
  ASSERT_EQ(snapshot.sessions.size(), 1u);
  const std::string id = snapshot.sessions[0].id;
  EXPECT_EQ(snapshot.sessions[0].targets, (std::vector<std::string>{"tv/z"}));

  centre->open_grant("tv/z");
  snapshot = centre->load_cast_snapshot();
  ASSERT_EQ(snapshot.grants.size(), 1u);
  EXPECT_EQ(snapshot.grants[0].display_id, "tv/z");
  EXPECT_GE(snapshot.grants[0].expires_at, now + 15 * 60);
  centre->revoke_grant(snapshot.grants[0].id);
  EXPECT_TRUE(centre->load_cast_snapshot().grants.empty());

  centre->allow_casts_while_locked();
  snapshot = centre->load_cast_snapshot();
  EXPECT_GE(snapshot.allowed_until, now + 15 * 60);
  EXPECT_EQ(snapshot.locked_refusals, 0u);

  ASSERT_EQ(display("tv/z")->current_session, id);
  centre->end_cast_session(id);
  EXPECT_EQ(cast::get_session(store(), id).value()->state, cast::SessionState::Ended);
  EXPECT_TRUE(centre->load_cast_snapshot().sessions.empty());
  // The display it showed on is free again.
  EXPECT_FALSE(display("tv/z")->current_session);
  EXPECT_FALSE(display("tv/z")->busy);

  vektest::start_now(*centre, 0);
  EXPECT_EQ(centre->save_service_mode(0), app::CastModeSave{});
  EXPECT_EQ(cast::load_cast_config_at(dir / "config.json").service, cast::CastServiceMode::Off);
  EXPECT_FALSE(fs::exists(dir / "control.json"));
  vektest::start_now(*centre, 1);
  EXPECT_EQ(centre->save_service_mode(1), app::CastModeSave{});
  EXPECT_EQ(cast::load_cast_config_at(dir / "config.json").service, cast::CastServiceMode::Lan);
  EXPECT_TRUE(fs::exists(dir / "control.json"));

  // Over settings that do not read, the switch keeps the damaged bytes beside them and says where.
  const std::string damaged = R"({"version":1,"service":)";
  std::ofstream(dir / "config.json", std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EQ(centre->save_service_mode(2).damaged_kept_as, (dir / "config.json.damaged").string());
  EXPECT_EQ(vektest::read_text(dir / "config.json.damaged"), damaged);
  EXPECT_EQ(cast::load_cast_config_at(dir / "config.json").service, cast::CastServiceMode::Relay);
}

// The window's own cast as the remote sees it: the page's picture at its size (read again for
// another page), the pen's strokes with this computer as their author, a stroke past the store's
// limit refused with its reason, undo and clear; the end forgets the cast, and a second end does
// nothing. The standby receiver starts once.
TEST_F(CastCentreTest, TheWindowsOwnCastUnderTheRemote) {
  EXPECT_FALSE(centre->cast_session());
  ASSERT_FALSE(vektest::cast_now(*centre, pictures({Qt::red, Qt::green}), "tv/main", std::nullopt));
  const auto id = centre->cast_session();
  ASSERT_TRUE(id);
  auto view = centre->open_deck_for_app(*id);
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->page_image);
  EXPECT_TRUE(view->page_image->valid());
  EXPECT_EQ(view->image_size, (veknative::toolkit::Size{800, 450}));
  const auto first_image = view->page_image->id();
  EXPECT_EQ(centre->open_deck_for_app(*id)->page_image->id(), first_image);  // kept while nothing changed
  centre->control_cast_session(*id, app::RemoteGoToPage{2});
  EXPECT_NE(centre->open_deck_for_app(*id)->page_image->id(), first_image);

  EXPECT_FALSE(centre->add_remote_stroke(*id, 2, {{0.1, 0.1}, {0.5, 0.5}}));
  view = centre->open_deck_for_app(*id);
  ASSERT_EQ(view->strokes.size(), 1u);
  EXPECT_EQ(view->strokes[0].points.size(), 2u);
  EXPECT_TRUE(view->strokes[0].author && !view->strokes[0].author->empty());
  std::vector<std::pair<double, double>> long_stroke(cast::kMaxStrokePoints + 1, {0.5, 0.5});
  auto refused = centre->add_remote_stroke(*id, 2, long_stroke);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->empty());
  EXPECT_FALSE(centre->add_remote_stroke(*id, 2, {{0.2, 0.2}, {0.3, 0.3}}));
  view = centre->open_deck_for_app(*id);
  ASSERT_EQ(view->strokes.size(), 2u);
  centre->remove_remote_stroke(*id, view->strokes.back().id);
  EXPECT_EQ(centre->open_deck_for_app(*id)->strokes.size(), 1u);
  centre->clear_remote_page(*id, 2);
  EXPECT_TRUE(centre->open_deck_for_app(*id)->strokes.empty());

  end_own_cast(*centre);
  EXPECT_EQ(cast::get_session(store(), *id).value()->state, cast::SessionState::Ended);
  EXPECT_FALSE(centre->cast_session());
  EXPECT_FALSE(centre->open_deck_for_app(*id));  // an ended session has no remote
  const auto rev = cast::get_session(store(), *id).value()->rev;
  end_own_cast(*centre);
  EXPECT_EQ(cast::get_session(store(), *id).value()->rev, rev);

  EXPECT_FALSE(centre->open_cast_display(local));
  EXPECT_FALSE(centre->open_cast_display(local));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"--display", "--display-id", local, "--display-windowed"}));
}

}  // namespace

namespace {

// A device's QR sign-in as the page shows and answers it: pending ones listed with their code,
// Approve through the server's own route (the device's poll then carries its token), Refuse
// marking it denied; without a running service nothing is approved.
TEST_F(CastCentreTest, APendingSignInIsListedAndApprovedOrRefusedFromThePage) {
  EXPECT_EQ(centre->approve_sign_in("123456"), std::optional<std::string>("no cast service"));
  vektest::start_now(*centre, 3);
  auto tv = cast::login_device_qr(dir / "devices.json", "Living room TV", "tv");
  auto box = cast::login_device_qr(dir / "devices.json", "Box", "android");
  ASSERT_TRUE(tv && box);
  auto snapshot = centre->load_cast_snapshot();
  ASSERT_EQ(snapshot.sign_ins.size(), 2u);
  EXPECT_EQ(snapshot.sign_ins[0].name, "Living room TV");
  EXPECT_EQ(snapshot.sign_ins[0].platform, "tv");
  EXPECT_EQ(snapshot.sign_ins[0].user_code, tv->user_code);

  EXPECT_EQ(centre->approve_sign_in(tv->user_code), std::nullopt);
  auto polled = cast::poll_device_login(dir / "devices.json", tv->device_code);
  ASSERT_TRUE(polled && *polled);
  EXPECT_EQ((*polled)->state, cast::LoginState::Approved);
  ASSERT_TRUE((*polled)->device);
  EXPECT_FALSE((*polled)->device->token.empty());

  centre->refuse_sign_in(box->user_code);
  polled = cast::poll_device_login(dir / "devices.json", box->device_code);
  ASSERT_TRUE(polled && *polled);
  EXPECT_EQ((*polled)->state, cast::LoginState::Denied);
  EXPECT_TRUE(centre->load_cast_snapshot().sign_ins.empty());
  // A code no device shows: the route's refusal comes back.
  std::string other = "000000";
  while (other == tv->user_code || other == box->user_code) other[5] = static_cast<char>(other[5] + 1);
  EXPECT_EQ(centre->approve_sign_in(other), std::optional<std::string>("unknown_code"));
}

}  // namespace
