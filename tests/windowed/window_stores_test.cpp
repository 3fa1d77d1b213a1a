// The window over the real cast centre, the real collaboration service and the real pairing
// service: a change of their stores is written on its lane after the handler (never in it), and a
// store that cannot take it (its lock or its file made a folder) is told in the window's notice
// line, in both languages.
#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <thread>

#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/core/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/relay/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "base/process.hpp"
#include "cast/cast_test_support.hpp"
#include "cast/display.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "protocol/host_event.hpp"
#include "collab/owner/service.hpp"
#include "collab/owner/store.hpp"
#include "collab/support.hpp"
#include "fakes/fake_host.hpp"
#include "offscreen_gui.hpp"
#include "png_bytes.hpp"
#include "windowed/cast_centre.hpp"
#include "windowed/cast_centre_calls.hpp"
#include "windowed/cast_pages.hpp"
#include "windowed/collab_port.hpp"
#include "windowed/phone_services.hpp"
#include "vek/wire/rpc.hpp"

namespace {

namespace fs = std::filesystem;
namespace cast = veknative::cast;
namespace app = veknative::app;
namespace windowed = veknative::windowed;
using app::Message;

// A path made a folder with a file in it (the file there first removed): no file can be opened,
// written or removed there.
void block(const fs::path& path) {
  fs::remove(path);
  fs::create_directories(path);
  std::ofstream(path / "kept") << "x";
}

std::optional<std::string> notice(app::testing::Harness& h, veknative::ui::UiLanguage language) {
  const auto& line = h.app().window.notice_line;
  return line ? std::optional(line->render(language)) : std::nullopt;
}

// The message handled, then what its handler asked run as the window's loop runs it, the answers
// handled in turn. The handler's own part is over before any of that runs: `between` looks at it.
void handle(app::testing::Harness& h, Message message, const std::function<void()>& between = [] {}) {
  veknative::toolkit::Task task = h.dispatch(std::move(message));
  between();
  for (auto& m : h.runner.run(task)) h.deliver(std::move(m));
}

void expect_store_failure(app::testing::Harness& h) {
  const auto english = notice(h, veknative::ui::UiLanguage::English);
  ASSERT_TRUE(english);
  EXPECT_EQ(english->rfind("The change could not be saved: ", 0), 0u) << *english;
  const auto chinese = notice(h, veknative::ui::UiLanguage::Chinese);
  ASSERT_TRUE(chinese);
  EXPECT_EQ(chinese->rfind("无法保存这项更改：", 0), 0u) << *chinese;
}

// The window's real cast centre over a cast folder of the test's own; a receiver is a process
// that only waits (`receivers`), else none starts.
struct CastWindow {
  vektest::CastRoot root;
  std::shared_ptr<app::CastCentre> centre;
  std::unique_ptr<app::testing::Harness> h;
  explicit CastWindow(bool receivers = false) {
    vektest::offscreen_gui("windowed_tests");
    fs::create_directories(root.cast());
    centre = windowed::make_cast_centre(
        root.cast(), windowed::cast_page_renderer(),
        [receivers](const std::optional<std::string>&, const std::string&,
                    const std::optional<std::pair<std::int32_t, std::int32_t>>&)
            -> veknative::Result<veknative::base::Process, std::string> {
          if (!receivers) return veknative::err(std::string("no receivers here"));
          veknative::base::ProcessSpec spec;
          spec.program = "/bin/sleep";
          spec.args = {"60"};
          auto p = veknative::base::Process::spawn(spec);
          if (!p) return veknative::err(std::string("spawn failed"));
          return std::move(*p);
        });
    app::testing::HarnessOptions o = app::testing::english();
    o.prepare_services = [this](app::testing::Harness& harness) { harness.cast = centre; };
    h = std::make_unique<app::testing::Harness>(o);
    h->tick();
  }
  cast::SessionStore store() const { return cast::session_store_in(root.cast()); }
  // A cast of this window, to a display of another device: it is recorded, no receiver starts here.
  std::string cast_elsewhere() {
    app::CastContent content;
    const std::string png = vektest::png_bytes(80, 45, QColor(Qt::red));
    content.pictures.push_back(app::CastPage{"p", std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end()), "png"});
    EXPECT_FALSE(vektest::cast_now(*centre, content, "elsewhere/main", std::nullopt));
    return centre->cast_session().value_or("");
  }
  cast::SessionState state_of(const std::string& id) const {
    auto found = cast::get_session(store(), id);
    return found && *found ? (*found)->state : cast::SessionState::Ended;
  }
};

// The window's End of its own cast ends the session in the store only after the handler; a store
// that cannot be locked keeps the session and says why.
TEST(WindowStores, TheWindowsOwnCastEndsOnTheSessionsLane) {
  {
    CastWindow w;
    const std::string id = w.cast_elsewhere();
    ASSERT_FALSE(id.empty());
    handle(*w.h, app::msg::CastSessionEnd(id), [&] { EXPECT_NE(w.state_of(id), cast::SessionState::Ended); });
    EXPECT_EQ(w.state_of(id), cast::SessionState::Ended);
    EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
  }
  CastWindow w;
  const std::string id = w.cast_elsewhere();
  ASSERT_FALSE(id.empty());
  block(cast::lock_path_for(w.store().path));
  handle(*w.h, app::msg::CastSessionEnd(id));
  EXPECT_NE(w.state_of(id), cast::SessionState::Ended);
  expect_store_failure(*w.h);
}

// A display not heard from for long shows offline on the page at once; the registry is marked so
// only after the handler, and a registry that cannot be locked is told on the user's refresh.
TEST(WindowStores, DisplaysGoneOfflineAreMarkedInTheRegistryOnItsLane) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the registry's lock is a folder" : "marked");
    CastWindow w;
    const fs::path registry = w.root.cast() / "displays.json";
    cast::DisplayInfo phone = cast::new_display_info("phone", "main", "Phone", cast::DisplayKind::PcWindow);
    phone.last_seen = cast::now_secs() - 1000;
    ASSERT_TRUE(cast::save_registry(registry, cast::RegistryFile{1, {phone}}));
    if (blocked) block(cast::lock_path_for(registry));
    auto stored_online = [&] {
      auto d = cast::find_display(registry, phone.id);
      return d && *d && (*d)->online;
    };
    handle(*w.h, app::msg::CastCentreRefresh(), [&] {
      ASSERT_TRUE(w.h->app().cast.cast_snapshot);
      const auto& shown = w.h->app().cast.cast_snapshot->displays;
      auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& d) { return d.id == phone.id; });
      ASSERT_NE(it, shown.end());
      EXPECT_FALSE(it->online);
      EXPECT_TRUE(stored_online());
    });
    EXPECT_EQ(stored_online(), blocked);
    if (blocked)
      expect_store_failure(*w.h);
    else
      EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
  }
}

// A receiver of this screen that the window ended cannot say so itself: the registry is told that
// the display shows nothing on the displays' lane, after the handler.
TEST(WindowStores, AnEndedReceiversDisplayIsClearedOnTheDisplaysLane) {
  CastWindow w(/*receivers=*/true);
  const std::string local = cast::own_display_id();
  const fs::path registry = w.root.cast() / "displays.json";
  const auto slash = local.find('/');
  ASSERT_TRUE(cast::register_display(registry, cast::new_display_info(local.substr(0, slash), local.substr(slash + 1),
                                                                      "This computer", cast::DisplayKind::PcWindow)));
  ASSERT_TRUE(cast::heartbeat_display(registry, local, std::string("s-old")));
  ASSERT_FALSE(w.centre->open_cast_display(local));  // a receiver of this screen
  // Nothing is left for it to show: the service's report ends it.
  w.centre->check_receiver_window();
  auto rendering = [&] {
    auto d = cast::find_display(registry, local);
    return d && *d ? (*d)->rendering_session : std::nullopt;
  };
  handle(*w.h, app::msg::CastStoresChanged(), [&] { EXPECT_EQ(rendering(), std::optional<std::string>("s-old")); });
  EXPECT_FALSE(rendering());
}

// Where the notice line starts in each language, or that it is empty.
void expect_notice(app::testing::Harness& h, const char* english, const char* chinese) {
  const auto en = notice(h, veknative::ui::UiLanguage::English);
  const auto zh = notice(h, veknative::ui::UiLanguage::Chinese);
  ASSERT_TRUE(en && zh) << "no notice";
  EXPECT_EQ(en->rfind(english, 0), 0u) << *en;
  EXPECT_EQ(zh->rfind(chinese, 0), 0u) << *zh;
}

// A switch to off ends the service's live sessions and takes its control handshake back only
// after the handler; a start registers this computer's display and writes the handshake the same
// way. A handshake that cannot be written is told on the page.
TEST(WindowStores, TheServicesStopAndStartAreWrittenOnItsLane) {
  {
    CastWindow w;  // the service runs in its stored mode, both
    const fs::path control = w.root.cast() / "control.json";
    const fs::path registry = w.root.cast() / "displays.json";
    ASSERT_TRUE(fs::is_regular_file(control));
    const std::string id = w.cast_elsewhere();
    ASSERT_EQ(w.state_of(id), cast::SessionState::Preparing);
    handle(*w.h, app::msg::CastServiceModeSet(0), [&] {
      EXPECT_TRUE(fs::exists(control));
      EXPECT_EQ(w.state_of(id), cast::SessionState::Preparing);
    });
    EXPECT_FALSE(fs::exists(control));
    EXPECT_EQ(w.state_of(id), cast::SessionState::Ended);

    ASSERT_TRUE(cast::save_registry(registry, cast::RegistryFile{1, {}}));
    auto registered = [&] {
      auto d = cast::find_display(registry, cast::own_display_id());
      return d && *d;
    };
    handle(*w.h, app::msg::CastServiceModeSet(2), [&] {
      EXPECT_FALSE(fs::exists(control));
      EXPECT_FALSE(registered());
    });
    EXPECT_TRUE(fs::is_regular_file(control));
    EXPECT_TRUE(registered());
    EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
  }
  CastWindow w;
  handle(*w.h, app::msg::CastServiceModeSet(0));
  block(w.root.cast() / "control.json");
  handle(*w.h, app::msg::CastServiceModeSet(2));
  EXPECT_EQ(w.h->app().cast.cast_service_mode, 2);  // the service runs: only its handshake is missing
  expect_store_failure(*w.h);
}

// A display chosen: the deck and the session are written after the handler, and the cast is the
// window's only once they were; a session that cannot be recorded is no cast and says why.
TEST(WindowStores, ACastIsTheWindowsOnceItsFilesAreWritten) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the sessions' lock is a folder" : "written");
    CastWindow w;
    if (blocked) block(cast::lock_path_for(w.store().path));
    app::CastChoice choice;
    choice.targets = {cast::new_display_info("elsewhere", "main", "TV", cast::DisplayKind::PcWindow)};
    choice.selected = "elsewhere/main";
    choice.content.document = app::CastContent::Document{"# Notes\n\nOne page.\n", "notes.md"};
    w.h->app().cast.cast_choice = std::move(choice);
    auto sessions = [&] {
      auto file = cast::load_sessions(w.store());
      return file ? file->sessions.size() : 0u;
    };
    handle(*w.h, app::msg::CastChoiceStart(), [&] {
      EXPECT_EQ(sessions(), 0u);
      EXPECT_FALSE(w.centre->cast_session());
    });
    if (blocked) {
      EXPECT_FALSE(w.centre->cast_session());
      expect_notice(*w.h, "Cast failed: ", "投屏失败：");
      continue;
    }
    const auto id = w.centre->cast_session();
    ASSERT_TRUE(id);
    EXPECT_EQ(sessions(), 1u);
    EXPECT_EQ(w.state_of(*id), cast::SessionState::Preparing);
    auto d = cast::find_display(w.root.cast() / "displays.json", "elsewhere/main");
    ASSERT_TRUE(d && *d);
    EXPECT_EQ((*d)->current_session, id);
    EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
  }
}

// Approve on the page goes through the server's route after the handler; a sign-ins file that
// cannot be read or written is told, and the sign-in stays pending.
TEST(WindowStores, ASignInIsApprovedOnItsLane) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "devices.json's lock is a folder" : "approved");
    CastWindow w;
    vektest::start_now(*w.centre, 3);
    const fs::path devices = w.root.cast() / "devices.json";
    auto tv = cast::login_device_qr(devices, "Living room TV", "tv");
    ASSERT_TRUE(tv);
    auto state = [&] {
      auto polled = cast::poll_device_login(devices, tv->device_code);
      return polled && *polled ? (*polled)->state : cast::LoginState::Expired;
    };
    if (blocked) block(cast::lock_path_for(devices));
    handle(*w.h, app::msg::CastSignInApprove(tv->user_code),
           [&] { EXPECT_EQ(state(), cast::LoginState::Pending); });
    if (blocked) {
      expect_notice(*w.h, "Could not approve the sign-in: ", "无法批准此登录：");
      fs::remove_all(cast::lock_path_for(devices));
      EXPECT_EQ(state(), cast::LoginState::Pending);
      continue;
    }
    EXPECT_EQ(state(), cast::LoginState::Approved);
    EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
  }
}

// A document page the remote shows without its picture is drawn and shown at once, and kept in the
// deck after the handler; a page that cannot be kept still shows, as the deck's reader draws it.
TEST(WindowStores, ADrawnDocumentPageIsKeptOnTheSessionsLane) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the page's file is a folder" : "kept");
    CastWindow w;
    app::CastContent content;
    content.document = app::CastContent::Document{"# Notes\n\nOne page.\n", "notes.md"};
    ASSERT_FALSE(vektest::cast_now(*w.centre, content, "elsewhere/main", std::nullopt));
    const auto id = w.centre->cast_session();
    ASSERT_TRUE(id);
    const fs::path page = w.root.cast() / *id / "pages" / "0001.png";
    ASSERT_FALSE(fs::exists(page));
    if (blocked) block(page);
    handle(*w.h, app::msg::CastCentreRefresh(), [&] {
      ASSERT_TRUE(w.h->app().cast.cast_remote);
      EXPECT_TRUE(w.h->app().cast.cast_remote->page_image);
      EXPECT_EQ(fs::is_regular_file(page), false);
    });
    ASSERT_TRUE(w.h->app().cast.cast_remote);
    EXPECT_TRUE(w.h->app().cast.cast_remote->page_image);
    EXPECT_EQ(fs::is_regular_file(page), !blocked);
    EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
  }
}

// The collaboration service under a configuration folder of the test's own.
struct CollabWindow {
  vektest::CastRoot root;  // HOME and VEK_CONFIG_ROOT of its own
  std::shared_ptr<veknative::collab::CollabService> service = veknative::collab::CollabService::start(std::nullopt);
  std::shared_ptr<app::CollabRooms> port = windowed::collab_rooms_port(service);
};

// The phone bridge's state written after an owner's action: a bridge folder that cannot be made is
// told in the notice line (the service says why).
TEST(WindowStores, APhoneBridgeStateThatCannotBeWrittenIsTold) {
  CollabWindow c;
  fs::create_directories(c.service->config_root());
  std::ofstream(c.service->config_root() / "pc-collab") << "not a folder";
  app::testing::HarnessOptions o = app::testing::english();
  o.prepare_services = [&c](app::testing::Harness& h) { h.collab_port = c.port; };
  app::testing::Harness h(o);
  h.tick();
  h.app().host_endpoint = app::HostEndpoint{"http://127.0.0.1:4820", {}};  // the bridge follows a Host
  using Kind = app::CollabPanelMsg::Kind;
  h.deliver(app::msg::CollabPanel(app::CollabPanelMsg::of(Kind::SetDefaultTier, {}, 1)));
  const auto english = notice(h, veknative::ui::UiLanguage::English);
  ASSERT_TRUE(english);
  EXPECT_NE(english->find("pc-collab"), std::string::npos) << *english;
}

// An approval a room's guests cannot give is refused and kept in the audit trail; a trail that
// cannot be written is told in the notice line.
TEST(WindowStores, AnAuditRecordThatCannotBeWrittenIsTold) {
  CollabWindow c;
  // The room's session, as the real service's port keeps the trail of it.
  struct RoomSession : app::CollabRooms {
    std::shared_ptr<app::CollabRooms> real;
    bool has_room(std::string_view session) const override { return session == "room-session"; }
    std::optional<std::string> record_audit_event(std::string_view session, std::string_view kind) override {
      return real->record_audit_event(session, kind);
    }
  };
  auto rooms = std::make_shared<RoomSession>();
  rooms->real = c.port;
  const fs::path trail = c.service->config_root() / "collab-audit.jsonl";
  ASSERT_TRUE(c.service->has_audit_trail());
  block(trail);
  app::testing::HarnessOptions o = app::testing::english();
  o.prepare_services = [&rooms](app::testing::Harness& h) { h.collab_port = rooms; };
  app::testing::Harness h(o);
  h.tick();
  veknative::protocol::ev::Waterfall request;
  request.event = "approval/request";
  request.event_id = "e1";
  request.agent_id = "room-session";
  request.client_id = "c1";
  request.request = nlohmann::json::object();
  h.inject(veknative::protocol::HostEvent(std::move(request)));
  h.tick();
  const auto english = notice(h, veknative::ui::UiLanguage::English);
  ASSERT_TRUE(english);
  EXPECT_NE(english->find("collab-audit.jsonl"), std::string::npos) << *english;
}

// The collaboration service over a store its first write makes (state.db under the test's own
// configuration folder, `blocked`: a folder there, so it cannot be made), the rooms' Host the
// scripted fake, and the window over it.
struct RoomsWindow {
  vektest::CastRoot root;
  veknative::fakes::FakeHost host;
  fs::path db = veknative::collab::collab_store_path();
  fs::path project = root.tmp.path / "proj";
  std::shared_ptr<veknative::collab::CollabService> service;
  std::shared_ptr<app::CollabRooms> port;
  std::unique_ptr<app::testing::Harness> h;
  explicit RoomsWindow(bool blocked = false) {
    host.on_rpc("session/create", veknative::fakes::RpcReply::ok({{"sessionId", "room-1"}}));
    host.on_rpc("commands/execute", veknative::fakes::RpcReply::ok({{"matched", true}}));
    fs::create_directories(project);
    if (blocked) block(db);
    open();
  }
  // The service started (again) over the store, and a window of its own over it.
  void open() {
    h.reset();
    port.reset();
    service.reset();
    veknative::collab::CollabSeams seams;
    seams.room_session_wait = std::chrono::milliseconds(3000);
    seams.lan = [] { return std::optional<std::pair<std::string, std::string>>({"lo", "127.0.0.1"}); };
    service = veknative::collab::CollabService::start_at(db, seams);
    service->set_listener_factory([](const std::string&, std::uint16_t, veknative::collab::RoomAccess&)
                                      -> veknative::Result<std::unique_ptr<veknative::collab::GuestListener>, std::string> {
      return std::unique_ptr<veknative::collab::GuestListener>(new collabtest::FixedPortListener(47125));
    });
    port = windowed::collab_rooms_port(service);
    app::testing::HarnessOptions o = app::testing::english();
    o.prepare_services = [this](app::testing::Harness& harness) { harness.collab_port = port; };
    h = std::make_unique<app::testing::Harness>(o);
    h->tick();
  }
  app::HostEndpoint endpoint() const { return *vek::wire::parse_host_url(host.url()); }
  // A room for the project, as the sharing panel's job asks for it, once its start-up finished.
  void share() {
    ASSERT_TRUE(port->start_sharing(endpoint(), {"ws-1", "Proj", project.string(), false, false, 1, std::string("o-1")}));
    for (int i = 0; i < 200 && !port->rooms_started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(port->rooms_started());
  }
  app::CollabRoomInfo::State state() const {
    auto room = port->room_for_workspace("ws-1");
    return room ? room->state : app::CollabRoomInfo::State::Stopping;
  }
  // What the store holds, read as another program would.
  veknative::collab::StoredCollabState stored() const {
    auto store = veknative::collab::CollabStore::open_at(db);
    if (!store) return {};
    auto state = veknative::collab::collab_store_load(*store);
    return state ? *state : veknative::collab::StoredCollabState{};
  }
  std::string stored_space_state() const {
    auto s = stored();
    return s.spaces.empty() ? std::string("none") : s.spaces[0].state;
  }
};

// A room whose start-up finished is taken in on the collaboration's lane, after the handler of the
// service's wake: the store shows it live then; a store that cannot be made is told, and the room
// runs.
TEST(WindowStores, AFinishedRoomStartIsStoredOnTheCollaborationLane) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the store is a folder" : "stored");
    RoomsWindow w(blocked);
    w.share();
    const std::string before = w.stored_space_state();
    handle(*w.h, app::msg::CollabPanel(app::CollabPanelMsg::of(app::CollabPanelMsg::Kind::RoomsReported)), [&] {
      EXPECT_TRUE(w.port->rooms_started()) << "taken in inside the handler";
      EXPECT_EQ(w.stored_space_state(), before);
    });
    EXPECT_FALSE(w.port->rooms_started());
    EXPECT_EQ(w.state(), app::CollabRoomInfo::State::Live);
    if (blocked) {
      EXPECT_EQ(before, "none");
      const auto english = notice(*w.h, veknative::ui::UiLanguage::English);
      ASSERT_TRUE(english);
      EXPECT_FALSE(english->empty());
    } else {
      EXPECT_EQ(w.stored_space_state(), "live");
      EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English)) << *notice(*w.h, veknative::ui::UiLanguage::English);
    }
  }
}

// The rooms a run before stored come back when the window moves onto a Host, once: the window's
// lane and the phone bridge's pass both resume them, and the store ends with the one new link.
TEST(WindowStores, StoredRoomsComeBackOnceAfterAHostSwitch) {
  RoomsWindow w;
  w.share();
  ASSERT_EQ(w.port->apply_started_rooms().finished, 1u);
  const auto links_before = w.stored().links;
  ASSERT_EQ(links_before.size(), 1u);
  w.open();
  ASSERT_EQ(w.state(), app::CollabRoomInfo::State::Degraded);
  handle(*w.h, app::msg::HostSwitch(w.endpoint()));
  EXPECT_EQ(w.state(), app::CollabRoomInfo::State::Live);
  const auto links_after = w.stored().links;
  ASSERT_EQ(links_after.size(), 1u);
  EXPECT_NE(links_after[0].token_hash, links_before[0].token_hash);
  EXPECT_FALSE(notice(*w.h, veknative::ui::UiLanguage::English));
}

// The pairing service reads or makes this computer's identity as it starts: on the pairing lane
// after the handler that starts the window's services; an identity its folder cannot take (a file
// there) is told, in both languages, and the service runs.
TEST(WindowStores, ThePairingServiceStartsWithItsIdentityOnItsLane) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "the identity's folder is a file" : "saved");
    vektest::CastRoot root;
    root.env.set("VEK_MACHINE_ID", std::nullopt);
    const fs::path folder = root.tmp.path / "pairing";
    if (blocked)
      std::ofstream(folder) << "not a folder";
    else
      fs::create_directories(folder);
    const std::map<std::string, std::string> vars = {
        {"VEK_PAIRING_PORT", "0"}, {"VEK_PAIRING_DISCOVERY_PORT", "0"}, {"VEK_LAN_HOST_PORT", "0"}};
    auto window = std::make_shared<windowed::PhoneServices>(
        [vars](const char* name) -> std::optional<std::string> {
          auto it = vars.find(name);
          return it == vars.end() ? std::nullopt : std::optional(it->second);
        },
        windowed::PhoneServiceOptions{"127.0.0.1", folder / "pairing.json"});
    app::testing::HarnessOptions o = app::testing::english();
    o.inputs.services_after_first_frame = true;
    o.prepare_services = [&window](app::testing::Harness& harness) { harness.window = window; };
    app::testing::Harness h(o);
    handle(h, app::msg::WindowServicesDue(), [&] {
      EXPECT_FALSE(h.app().relay.pairing_service);
      EXPECT_FALSE(fs::exists(folder / "pairing.json"));
      EXPECT_FALSE(fs::exists(folder / "machine-id"));
    });
    ASSERT_TRUE(h.app().relay.pairing_service);
    EXPECT_TRUE(h.app().relay.pairing_service->snapshot().running);
    const auto& shown = h.app().window.status_notice;
    if (!blocked) {
      EXPECT_TRUE(fs::exists(folder / "pairing.json"));
      EXPECT_TRUE(fs::exists(folder / "machine-id"));
      EXPECT_FALSE(shown && shown->error) << shown->text.render(veknative::ui::UiLanguage::English);
      continue;
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->error);
    EXPECT_EQ(shown->text.render(veknative::ui::UiLanguage::English).rfind("This computer's pairing identity could not be saved: ", 0), 0u)
        << shown->text.render(veknative::ui::UiLanguage::English);
    EXPECT_EQ(shown->text.render(veknative::ui::UiLanguage::Chinese).rfind("无法保存本机的配对身份：", 0), 0u);
  }
}

}  // namespace
