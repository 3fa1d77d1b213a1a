// Joining someone else's room in two real windows under the virtual X server, each program started
// as a desktop launcher does (this program again, under a launcher's environment of its own: its own
// home and XDG folders). The owner's window, against the fake Host run here, shares a project that
// lives in a real git repository and copies the invite; the guest's window (with a fake Host of its
// own, only to pass the setup) opens "Join collaboration", pastes the owner's copied invite from the
// system clipboard into the invite field, types a name and joins. It sees the room's transcript,
// pastes a picture into its composer, types a prompt and sends it with Enter: the owner's fake Host
// receives it. Then the guest leaves. Pictures of both windows go to artefacts/guest-join.
//
//   e2e_walks guest_join <fake_host program> <screenshot folder>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/core/apps_page.hpp"
#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/collab/parts.hpp"
#include "app/collab/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "app/guest_room/payloads.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/sharing.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fakes/fake_host.hpp"
#include "setup/app.hpp"
#include "startup/cli.hpp"
#include "test_paths.hpp"
#include "windowed/app_window.hpp"

namespace guest_join {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Kind = app::CollabPanelMsg::Kind;
using Phase = app::SharePanelPhase;

int fail(const std::string& what) { return e2e::fail("guest_join", what); }

toolkit::Task send(app::Message m) { return e2e::send_message(std::move(m)); }
toolkit::Task panel(Kind k, std::string text = {}, std::uint8_t a = 0) { return e2e::share_panel(k, std::move(text), a); }

// The exchange folder the two windows share: the owner writes the invite it copied there, the
// guest writes "left" there when it is done.
fs::path invite_file(const fs::path& exchange) { return exchange / "invite.txt"; }
fs::path left_file(const fs::path& exchange) { return exchange / "left"; }

// Ctrl+V pressed in the window as the system delivers it, once the current update is done.
void paste_keys() {
  QTimer::singleShot(0, [] {
    QWindow* w = e2e::main_window();
    if (!w) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QGuiApplication::sendEvent(w, &press);
    QGuiApplication::sendEvent(w, &release);
  });
}

// A stage's step that clicks the text field where typing publishes a message `edited` accepts
// and then presses Ctrl+V there.
std::function<toolkit::Task(std::string&)> paste_into(const app::App& a, e2e::MessageTest edited, std::string what) {
  return [&a, edited = std::move(edited), what = std::move(what)](std::string& error) {
    const std::vector<toolkit::Event> probe_key = {toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::None, "x"}, 0, "x"}};
    const QRect whole(0, 0, static_cast<int>(a.window_size.width), static_cast<int>(a.window_size.height));
    if (auto at = e2e::find_point(a, edited, whole, 6, toolkit::MouseButton::Left, probe_key)) {
      e2e::click(*at);
      paste_keys();
    } else {
      error = "found no " + what + " in the window";
    }
    return toolkit::Task{};
  };
}

// The shared project's script; the guest's prompts are taken.
json owner_script(const std::string& repo) {
  json script = e2e::notes_workspace_script(repo);
  script["rpc"]["session/prompt"] = {{"value", {{"accepted", true}}}};
  return script;
}

// The owner's window: shares the project, copies the invite, waits for the guest to be done.
int run_owner(const std::string& url, const fs::path& shots, const fs::path& exchange, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow b = e2e::boot_main_window({"--url", url, "--session", "s-notes"});
  if (!b.window) return fail("owner: " + b.error);
  app::App& a = b.window->app();
  const app::SharePanelState* open = nullptr;
  auto panel_now = [&a, &open] { return open = e2e::open_share_panel(a); };
  auto room = [&a] { return a.services.collab->room_for_workspace("w1"); };
  std::vector<e2e::Stage> stages = e2e::start_sharing_notes(a, "");
  stages.insert(stages.end(), {
      {"owner_live_en_dark.png", "the owner's room did not go live",
       [&] {
         auto r = room();
         return panel_now() && open->phase == Phase::Sharing && open->invite_link && open->passcode && r &&
                r->state == app::CollabRoomInfo::State::Live;
       },
       [](std::string&) { return panel(Kind::CopyInvite); }},
      {"", "the owner's invite was not copied", [] { return !QGuiApplication::clipboard()->text().isEmpty(); },
       [&](std::string& error) {
         const std::string copied = QGuiApplication::clipboard()->text().toStdString();
         if (copied.find(*open->invite_link) == std::string::npos || copied.find(*open->passcode) == std::string::npos)
           error = "the copied invite \"" + copied + "\" lacks the link or the passcode";
         // Written under a name the guest does not read, then renamed: the guest never reads half of it.
         std::ofstream(exchange / "invite.part") << copied;
         fs::rename(exchange / "invite.part", invite_file(exchange));
         return toolkit::Task{};
       }},
      // The room keeps its guest while the guest's window works; the owner's window, with the
      // clipboard it owns, stays up until the guest has left.
      {"owner_after_guest_en_dark.png", "the guest's window did not finish", [&] { return fs::exists(left_file(exchange)); },
       [](std::string&) { return toolkit::Task{}; }},
  });
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(150));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(b.handed->start_task), walk, size); !failure.empty())
    return fail("owner: " + failure + (a.collab_panel.last_error ? " (last error: " + app::collab_feature::notice_text(ui::UiLanguage::English, *a.collab_panel.last_error) + ")" : "") +
                (open && open->notice ? " (the panel said: " + app::collab_feature::notice_text(ui::UiLanguage::English, *open->notice) + ")" : ""));
  return 0;
}

bool is(const app::Message& m, app::MessageKind k) { return m.kind() == k; }

// The guest's window: joins from the pasted invite, reads the transcript, sends a prompt, leaves.
int run_guest(const std::string& url, const fs::path& shots, const fs::path& exchange, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow b = e2e::boot_main_window({"--url", url});
  if (!b.window) return fail("guest: " + b.error);
  app::App& a = b.window->app();
  const app::CollabRoomsState& s = a.collab_rooms;
  const QRect whole(0, 0, static_cast<int>(a.window_size.width), static_cast<int>(a.window_size.height));
  std::string invite;
  auto transcript_has = [&s](std::string_view text) {
    for (const auto& item : s.room.items)
      if (item.text.find(text) != std::string::npos) return true;
    return false;
  };
  auto room_said = [&s] {
    return " (room error: " + (s.room_error ? s.room_error->render(ui::kEnglish) : std::string("none")) + "; notice: " + (s.composer_notice ? s.composer_notice->render(ui::kEnglish) : std::string("none")) + ")";
  };
  std::vector<e2e::Stage> stages = {
      {"", "the guest's window did not connect to its own Host", [&a] { return a.session_model.connection == model::Connection::Connected; },
       [](std::string&) { return send(app::msg::RoomPageOpen()); }},
      {"", "the owner's window did not write its invite", [&] { return fs::exists(invite_file(exchange)); },
       [&](std::string&) {
         invite = veknative::e2e::read_text_or_empty(invite_file(exchange));
         return toolkit::Task{};
       }},
      // The invite field takes what the owner's window copied to the system clipboard.
      {"guest_form_en_dark.png", "the Join collaboration page did not open",
       [&] { return a.apps.apps_page == app::AppsPage::GuestRoom && !s.joined_room; },
       paste_into(a, [](const app::Message& m) { return is(m, app::kind::RoomInviteEdited); }, "invite field")},
      {"", "the invite field did not take the pasted invite",
       [&] { return !s.invite_text.empty() && s.invite_text.find("口令") != std::string::npos; },
       e2e::type_into(a, [](const app::Message& m) { return is(m, app::kind::RoomNameEdited); }, [whole] { return whole; },
                      "name field", QStringLiteral("Lin"))},
      {"guest_form_filled_en_dark.png", "the name field did not take the typed name", [&] { return s.guest_name == "Lin"; },
       e2e::click_on(a, [](const app::Message& m) { return is(m, app::kind::RoomJoin); }, [whole] { return whole; },
                     "Join button", 4)},
      {"guest_chat_en_dark.png", "the guest did not join the room and see its transcript",
       [&] { return s.joined_room && !s.joining && transcript_has("The notes are tidy."); },
       [&](std::string& error) {
         if (s.joined_room->bootstrap.me.name != "Lin") error = "the room knows the guest as " + s.joined_room->bootstrap.me.name;
         // A picture on the system clipboard, pasted into the guest composer.
         QImage picture(24, 16, QImage::Format_RGB32);
         picture.fill(Qt::darkCyan);
         QGuiApplication::clipboard()->setImage(picture);
         return toolkit::Task{};
       }},
      {"", "the clipboard did not take the picture", [] { return !QGuiApplication::clipboard()->image().isNull(); },
       paste_into(a, [](const app::Message& m) { return is(m, app::kind::RoomComposerEdit); }, "guest composer")},
      {"", "the pasted picture did not land in the guest composer",
       [&] { return s.guest_attachments.size() == 1 && s.guest_attachments[0].name == "pasted-image.png"; },
       e2e::type_into(a, [](const app::Message& m) { return is(m, app::kind::RoomComposerEdit); }, [whole] { return whole; },
                      "guest composer", QStringLiteral("Add a summary line."), Qt::Key_Return)},
      {"guest_sent_en_dark.png", "Enter in the guest composer did not send the prompt",
       [&] { return !s.sending && s.guest_attachments.empty() && s.guest_composer.text().find("summary") == std::string::npos &&
                    !s.prompt_in_flight; },
       [&](std::string& error) {
         if (s.room_error) error = "the room refused the prompt" + room_said();
         return toolkit::Task{};
       }},
      {"", "the guest's Leave chip was not found", [] { return true; },
       e2e::click_on(a, [](const app::Message& m) { return is(m, app::kind::RoomLeave); }, [whole] { return whole; },
                     "Leave chip", 4)},
      {"guest_left_en_dark.png", "the guest did not leave the room", [&] { return !s.joined_room && s.rooms.empty(); },
       [&](std::string&) {
         std::ofstream(left_file(exchange)) << "left\n";
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(90));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(b.handed->start_task), walk, size); !failure.empty()) {
    std::ofstream(left_file(exchange)) << "failed\n";  // the owner's window need not wait
    return fail("guest: " + failure + room_said());
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks guest_join <fake_host> <screenshot folder>");
  if (argc >= 6 && std::string(argv[3]) == "owner") return run_owner(argv[4], argv[2], argv[5], argc, argv);
  if (argc >= 6 && std::string(argv[3]) == "guest") return run_guest(argv[4], argv[2], argv[5], argc, argv);
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "guest-join");
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("guest-join");
  fs::remove_all(root);
  const fs::path repo = root / "notes", exchange = root / "exchange";
  fs::create_directories(exchange);
  if (!e2e::make_notes_repository(repo)) return fail("could not make the project's repository");

  fakes::FakeHost host;
  if (auto bad = host.load_script(owner_script(repo.string()))) return fail("the owner's fake Host's script was refused: " + *bad);
  host.on_rpc("collab/worktree", [&](const json& args) { return e2e::enter_worktree_reply(repo, args); });
  fakes::FakeHost guest_host;
  if (auto bad = guest_host.load_script({{"rpc", {{"session/list", {{"value", {{"items", json::array()}}}}}}}}))
    return fail("the guest's fake Host's script was refused: " + *bad);

  e2e::LauncherHome owner_home{root / "owner"}, guest_home{root / "guest"};
  owner_home.create();
  guest_home.create();
  const std::uint16_t guest_port = vektest::free_loopback_port(SOCK_STREAM);
  if (!guest_port) return fail("no free loopback port");
  e2e::serve_guests_on_loopback(owner_home, guest_port);
  const std::string program = e2e::own_program();
  if (program.empty()) return fail("this program's own path is unknown");
  const pid_t owner = e2e::start_as_launcher(program, {"guest_join", argv[1], shots.string(), "owner", host.url(), exchange.string()}, owner_home);
  if (owner < 0) return fail("the owner's window did not start");
  const int guest_code = e2e::run_as_launcher(program, {"guest_join", argv[1], shots.string(), "guest", guest_host.url(), exchange.string()}, guest_home);
  if (guest_code != 0 && !fs::exists(left_file(exchange))) std::ofstream(left_file(exchange)) << "failed\n";
  const int owner_code = e2e::wait_for_launched(owner);
  if (guest_code != 0) return fail("the guest's window ended with " + std::to_string(guest_code));
  if (owner_code != 0) return fail("the owner's window ended with " + std::to_string(owner_code));

  // The prompt the guest sent reached the owner's Host, with its picture, for the room's session.
  bool prompted = false;
  std::string seen;
  for (const auto& r : host.requests_to("/api/session/prompt")) {
    const json body = r.json_body();
    seen += body.dump() + "\n";
    if (body.dump().find("Add a summary line.") != std::string::npos) prompted = true;
  }
  if (!prompted) return fail("the owner's Host never received the guest's prompt; it received:\n" + seen);
  // The owner's audit trail tells of the guest's join from this program's client.
  bool audited = false;
  const std::string audit = veknative::e2e::read_text_or_empty(owner_home.config() / "veknative" / "collab-audit.jsonl");
  std::istringstream lines(audit);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"guest_join\"") != std::string::npos && line.find("veknative/pc") != std::string::npos) audited = true;
  if (!audited) return fail("the owner's audit trail has no guest_join from veknative/pc:\n" + audit);
  const std::string saved = veknative::e2e::read_text_or_empty(guest_home.config() / "veknative" / "collab-guest.json");
  const json saved_doc = json::parse(saved, nullptr, false);
  if (!saved_doc.is_object() || saved_doc.value("rooms", json::array()).size() != 0)
    return fail("the guest's collab-guest.json still holds the room it left: " + saved);
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "guest_join e2e: two windows started as a launcher does; the owner shared a git project and copied "
               "its invite, the guest pasted it, joined, read the room's transcript, pasted a picture, sent a prompt "
               "with Enter that the owner's Host received, and left; the owner's audit tells of the join\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("guest_join", run);

}  // namespace guest_join
