// The window takes what the collaboration service reports as it comes: the App runs in its event
// loop over the real service (a real repository, the room's Host client against the scripted fake
// Host) with any collaboration re-read held back, and a room's finished start-up, a guest's
// answer, a guest coming or going and a guest whose login ran out while its socket was open still
// reach it, through the service's wake. An idle room with nothing of it on screen keeps no timer;
// the sharing panel over it re-reads the LAN address, which changes unannounced, each second.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QEventLoop>
#include <QTimer>

#include "app/app.hpp"
#include "app/collab/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"
#include "app/relay/update.hpp"
#include "app_harness.hpp"
#include "collab/guest_server/guest_routes.hpp"
#include "collab/owner/service.hpp"
#include "collab/support.hpp"
#include "event_loop.hpp"
#include "fakes/fake_host.hpp"
#include "git/git_scratch.hpp"
#include "offscreen_gui.hpp"
#include "net/service_thread.hpp"
#include "relay/client.hpp"
#include "relay/gui.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "windowed/collab_port.hpp"

namespace veknative::collab {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using fakes::RpcReply;
using Kind = app::CollabPanelMsg::Kind;

// Rooms start on threads of their own: a loaded machine may take a while.
template <class F>
bool loop_until(F done, std::chrono::milliseconds limit = 10s) {
  return vektest::loop_until(std::move(done), limit);
}

// Runs the event loop for `d` whatever comes, as a window at rest does.
void rest_for(std::chrono::milliseconds d) {
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

std::optional<Kind> collab_kind(const toolkit::Msg& m) {
  const auto* message = m.get<app::Message>();
  if (!message) return std::nullopt;
  if (const auto* c = message->get_if<app::kind::CollabPanel>()) return c->kind;
  return std::nullopt;
}

// Remote invitations follow the relay link: while it is online the window hands the relay's
// public address to the collaboration service, and the sharing panel's remote access is taken;
// when the link goes offline or is disconnected the address is taken back and invitations are LAN
// ones again. The relay client's status is the one its cycle records (registration, phase).
TEST(CollabRelayAddress, TheRelaysPublicAddressOpensRemoteInvitationsWhileTheLinkIsOnline) {
  collabtest::ConfigRoot root;
  std::shared_ptr<CollabService> svc = CollabService::start(collab_store_open(), CollabSeams{});
  std::shared_ptr<app::CollabRooms> port = windowed::collab_rooms_port(svc);
  app::testing::HarnessOptions options = app::testing::english();
  options.prepare_services = [port](app::testing::Harness& h) { h.collab_port = port; };
  app::testing::Harness h(std::move(options));
  app::App& a = h.app();
  const auto set_access = [&](bool remote) {
    a.session_model.status_line.clear();
    h.deliver(app::msg::CollabPanel(app::CollabPanelMsg::of(Kind::SetAccess, {}, remote ? 1 : 0)));
    return a.session_model.status_line.empty();  // refused: the status line says the relay is needed
  };
  EXPECT_FALSE(set_access(true)) << "remote access without a relay";

  auto shared = std::make_shared<relay::RelayShared>("https://relay.example", std::nullopt);
  relay::RelayConnection connection;
  connection.base_url = "https://relay.example";
  connection.request.account = "ada";
  connection.worker.emplace(shared, std::unique_ptr<net::ServiceThread>{});  // no cycle runs: the test records its status
  app::relay_panel::links_of(a.relay).connection = std::move(connection);
  relay::RegisterReply registered;
  registered.host_id = "host-1";
  registered.public_host = "ada-laptop.relay.example/";
  shared->record_registration(registered);
  h.deliver(app::msg::RelayStatusTick());
  EXPECT_FALSE(svc->relay_address()) << "registered is not yet online";

  shared->set_phase(relay::RelayPhase::Online);
  h.deliver(app::msg::RelayStatusTick());
  EXPECT_EQ(a.relay.relay_public_address, "https://ada-laptop.relay.example");
  EXPECT_EQ(svc->relay_address(), "https://ada-laptop.relay.example");
  EXPECT_TRUE(set_access(true)) << a.session_model.status_line;
  EXPECT_TRUE(svc->invite_remote());

  // The link drops: no address, LAN invitations.
  shared->set_phase(relay::RelayPhase::Registering);
  h.deliver(app::msg::RelayStatusTick());
  EXPECT_FALSE(svc->relay_address());
  EXPECT_FALSE(svc->invite_remote());
  EXPECT_FALSE(set_access(true));

  // Back online, then disconnected by the user.
  shared->set_phase(relay::RelayPhase::Online);
  h.deliver(app::msg::RelayStatusTick());
  EXPECT_TRUE(set_access(true));
  h.deliver(app::msg::RelayDisconnect());
  EXPECT_FALSE(a.relay.relay_public_address);
  EXPECT_FALSE(svc->relay_address());
  EXPECT_FALSE(svc->invite_remote());
}

TEST(CollabWindowWake, ARoomsStartAGuestsAnswerAndGuestsComingOrGoingReachTheWindowWithoutTheTimer) {
  vektest::GitScratch git;
  collabtest::ConfigRoot root;
  fakes::FakeHost host;
  const fs::path repo = git.repo("proj");
  host.on_rpc("session/create", RpcReply::ok({{"sessionId", "room-1"}}));
  host.on_rpc("commands/execute", RpcReply::ok({{"matched", true}}));
  CollabSeams seams;
  seams.room_session_wait = 3000ms;
  seams.room_worktree_wait = 3000ms;
  // The system's LAN interface, which the test changes under the window once.
  auto moved = std::make_shared<std::atomic<bool>>(false);
  seams.lan = [moved] {
    return std::optional<std::pair<std::string, std::string>>(
        moved->load() ? std::pair<std::string, std::string>{"eth0", "192.0.2.10"} : std::pair<std::string, std::string>{"lo", "127.0.0.1"});
  };
  std::shared_ptr<CollabService> svc = CollabService::start(collab_store_open(), seams);
  svc->set_listener_factory([](const std::string&, std::uint16_t, RoomAccess&) -> Result<std::unique_ptr<GuestListener>, std::string> {
    return std::unique_ptr<GuestListener>(new collabtest::FixedPortListener(47125));
  });
  std::shared_ptr<app::CollabRooms> port = windowed::collab_rooms_port(svc);
  const vek::wire::HostEndpoint endpoint = *vek::wire::parse_host_url(host.url());

  app::testing::HarnessOptions options = app::testing::english();
  options.inputs.host_endpoint = endpoint;
  options.prepare_services = [port](app::testing::Harness& h) { h.collab_port = port; };
  app::testing::Harness h(std::move(options));
  app::App& a = h.app();
  vektest::offscreen_gui("collab_rooms_tests");
  bool hold_timer = true;
  int ticks = 0, wakes = 0, views = 0, frame_ticks = 0;
  toolkit::Program program = toolkit::program_of(a);
  program.update = [inner = program.update, &hold_timer, &ticks, &wakes, &frame_ticks](toolkit::Msg m) -> toolkit::Task {
    if (const auto* message = m.get<app::Message>(); message && message->kind() == app::kind::Tick) ++frame_ticks;
    const auto kind = collab_kind(m);
    if (kind == Kind::WorkerTick && hold_timer) return toolkit::Task::unchanged();
    if (kind == Kind::WorkerTick) ++ticks;
    if (kind == Kind::RoomsReported) ++wakes;
    return inner(std::move(m));
  };
  program.view = [view = program.view, &views] {
    ++views;
    return view();
  };
  toolkit::Runtime rt(std::move(program));
  rt.resize({1280, 800}, 1);
  rt.start();
  h.inject(app::testing::connected());
  ASSERT_TRUE(loop_until([&] { return a.session_model.connection == model::Connection::Connected; }));

  // The sharing panel's job starts the room; its worker makes the room session on a thread of its own.
  const app::CollabShareRequest request{"ws-1", "Proj", repo.string(), true, false, 2, std::string("owner-1")};
  ASSERT_TRUE(port->start_sharing(endpoint, request));
  ASSERT_TRUE(loop_until([&] { return !a.collab_panel.seen_rooms.empty() && a.collab_panel.seen_rooms[0].room_session_id; }));
  EXPECT_GT(wakes, 0);
  const auto live = port->room_for_workspace("ws-1");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->state, app::CollabRoomInfo::State::Live) << "the window's drain made the space live";
  EXPECT_EQ(live->room_session_id, "room-1");

  // The room session asks a question: the Host's request goes to the room, and a guest's answer
  // (given on the guest server's thread, here the test's) goes back to the Host at once.
  const json question = {{"questions", json::array({{{"id", "q"}, {"question", "Which?"}, {"options", json::array({{{"label", "A"}}})}}})}};
  h.inject(protocol::ev::Waterfall{"user-questions/request", "ev-1", "room-1", question, "cl-1"});
  ASSERT_TRUE(loop_until([&] {
    const auto snap = svc->room_snapshot(live->space_id);
    return snap && !snap->questions.empty();
  }));
  (void)h.take_commands();
  ASSERT_EQ(svc->answer_room_question(live->space_id, "ev-1#0", {"A"}, "Guest"), std::nullopt);
  std::vector<protocol::cmd::AnswerEvent> answers;
  ASSERT_TRUE(loop_until([&] {
    for (auto& c : app::testing::commands_of<protocol::cmd::AnswerEvent>(h.take_commands())) answers.push_back(c);
    return !answers.empty();
  }));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].event_id, "ev-1");
  EXPECT_EQ(answers[0].client_id, "cl-1");
  EXPECT_EQ(answers[0].outcome["value"]["answers"][0]["selected"], json::array({"A"})) << answers[0].outcome.dump();

  // A guest's socket opens and closes on the guest server's thread (here the test's): the window
  // sees the guest come and go without the timer.
  GuestRoutes routes(*svc);
  const auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::optional<GuestSession> guest;
  svc->with_sessions([&](GuestSessionStore& st) {
    const std::string token = st.create_guest_session(live->space_id, "link", "Ada", false, false, now_ms + 3'600'000, "127.0.0.1", now_ms);
    if (const auto* g = st.session(token)) guest = *g;
  });
  ASSERT_TRUE(guest);
  const auto guests_seen = [&a] { return a.collab_panel.seen_rooms.empty() ? 0u : a.collab_panel.seen_rooms[0].guests.size(); };
  const int wakes_before_guest = wakes, views_before_guest = views;
  routes.socket_opened(*guest);
  ASSERT_TRUE(loop_until([&] { return guests_seen() == 1; })) << "the guest's arrival woke the window";
  EXPECT_EQ(a.collab_panel.seen_rooms[0].guests[0].name, "Ada");
  EXPECT_GT(wakes, wakes_before_guest);
  EXPECT_TRUE(loop_until([&] { return views > views_before_guest; })) << "the guest's arrival is drawn";
  routes.socket_opened(*guest);  // a second tab of the same guest changes no list
  routes.socket_closed(*guest);
  routes.socket_closed(*guest);
  ASSERT_TRUE(loop_until([&] { return guests_seen() == 0; })) << "the guest's going woke the window";

  // A guest whose login runs out while its socket is open: the next request it makes finds the
  // login expired and removes it, and the window sees the guest go without the timer.
  std::optional<GuestSession> brief;
  std::string brief_token;
  svc->with_sessions([&](GuestSessionStore& st) {
    brief_token = st.create_guest_session(live->space_id, "link", "Bea", false, false, now_ms + 60'000, "127.0.0.1", now_ms);
    if (const auto* g = st.session(brief_token)) brief = *g;
  });
  ASSERT_TRUE(brief);
  routes.socket_opened(*brief);
  ASSERT_TRUE(loop_until([&] { return guests_seen() == 1; }));
  GuestRoutes later(*svc, GuestSeams{[now_ms] { return now_ms + 60'000; }});
  net::Request page;
  page.method = "GET";
  page.target = "/c/" + live->space_id + "/";
  page.headers.emplace_back("Cookie", "vekn_collab=" + brief_token);
  const int wakes_before_expiry = wakes;
  (void)later.handle(page);
  ASSERT_TRUE(loop_until([&] { return guests_seen() == 0; })) << "the expired login's removal woke the window";
  EXPECT_GT(wakes, wakes_before_expiry);
  routes.socket_closed(*brief);  // the socket ends after its login: nothing more goes

  // The room is idle now and nothing of it is on screen: the window keeps no collaboration timer,
  // and nothing runs.
  ASSERT_TRUE(loop_until([&] { return !a.wants_frame_ticks(); }));
  rest_for(100ms);  // a frame tick already on its way lands
  hold_timer = false;
  int views_before = views;
  const int frame_ticks_before = frame_ticks;
  rest_for(1200ms);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(views, views_before);
  EXPECT_EQ(frame_ticks, frame_ticks_before);

  // The sharing panel over the room shows its LAN address and link, which change with the system's
  // interfaces unannounced: the panel reads them again each second, drawing nothing while they stay,
  // and shows the new ones when the interface changes.
  h.inject(app::testing::workspace_baseline({"ws-1"}));
  ASSERT_TRUE(loop_until([&] { return !a.session_model.workspaces.empty(); }));
  rt.send(toolkit::Msg(app::msg::CollabPanel(app::CollabPanelMsg::of(Kind::ShareWorkspace, "ws-1"))));
  const auto panel = [&a] { return a.collab_panel.panel ? &*a.collab_panel.panel : nullptr; };
  ASSERT_TRUE(loop_until([&] { return panel() && panel()->phase == app::SharePanelPhase::Sharing; }));
  EXPECT_EQ(panel()->lan_address, "127.0.0.1");
  ASSERT_TRUE(loop_until([&] { return !a.wants_frame_ticks(); }));
  views_before = views;
  ASSERT_TRUE(loop_until([&] { return ticks >= 1; }, 3s));
  EXPECT_EQ(views, views_before) << "a re-read that found nothing draws nothing";
  moved->store(true);
  ASSERT_TRUE(loop_until([&] { return panel() && panel()->lan_address == "192.0.2.10"; }, 3s));
  ASSERT_TRUE(panel()->invite_link);
  EXPECT_EQ(panel()->invite_link->rfind("http://192.0.2.10:", 0), 0u) << *panel()->invite_link;
  EXPECT_TRUE(loop_until([&] { return views > views_before; }));
  rt.send(toolkit::Msg(app::msg::CollabPanel(app::CollabPanelMsg::of(Kind::Close))));
  ASSERT_TRUE(loop_until([&] { return !panel(); }));

  ASSERT_TRUE(port->stop_sharing("ws-1"));
}

}  // namespace
}  // namespace veknative::collab
