// Sharing a project with guests beyond the network, through the relay, in a real window under the
// virtual X server; the program is started as a desktop launcher does (this program again, under
// the launcher's environment, its relay given on its command line), against the fake Host and the
// fake relay run here. The mobile access panel signs in to the relay, whose registration names the
// Host's public host; the link goes online with that public address. The workspace's sharing
// panel then offers remote access: a click on Remote and one on Start, and the room's invite link
// is the public address's, as its QR code in the window's picture reads and as Copy invite puts it
// on the clipboard. At the guest server, which the relay forwards to, the link's path and token open
// the guest page; Stop ends the room. Pictures go to artefacts/relay-share.
//
//   e2e_walks relay_share <fake_host program> <screenshot folder>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/collab/parts.hpp"
#include "app/collab/state.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/fake_relay.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/sharing.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "fakes/fake_host.hpp"
#include "test_paths.hpp"

namespace relay_share_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Kind = app::CollabPanelMsg::Kind;
using Phase = app::SharePanelPhase;
using Link = app::relay_panel::RelayLinkState;

// The name the fake relay publishes the Host under, and the address guests reach it by (the
// relay's data plane speaks https).
constexpr const char* kPublicHost = "ada-notes.relay-data.example";
constexpr const char* kPublicBase = "https://ada-notes.relay-data.example";

int fail(const std::string& what) { return e2e::fail("relay_share", what); }

// What follows "/c/" in an invite link: the room's name and its token.
std::string room_part(const std::string& link) {
  const auto at = link.find("/c/");
  return at == std::string::npos ? std::string() : link.substr(at);
}

bool remote_choice(const app::Message& m) {
  if (m.kind() != app::kind::CollabPanel) return false;
  const auto& p = m.get<app::kind::CollabPanel>();
  return p.kind == Kind::SetAccess && p.a == 1;
}

// The window's run under the launcher's environment: 0 when every stage held.
int run_window(const std::string& host_url, const std::string& relay_url, std::uint16_t guest_port, const fs::path& shots,
               int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", host_url, "--session", "s-notes", "--relay", relay_url});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const app::SharePanelState* open = nullptr;
  auto panel_now = [&a, &open] { return open = e2e::open_share_panel(a); };
  auto room = [&a] { return a.services.collab->room_for_workspace("w1"); };
  auto link = [&a] { return app::relay_panel::relay_link_state(a.relay); };
  const QRect window(0, 0, 1280, 820);
  const fs::path live_shot = shots / "relay_share_live_en_dark.png";
  std::string remote_link, passcode, relay_said;

  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect, list the workspace and open the session",
       [&a] { return e2e::notes_session_open(a); },
       [&](std::string&) { return e2e::send_message(app::msg::RelayPanelToggle()); }},
      {"", "the mobile access panel did not fetch a captcha",
       [&a] { return std::holds_alternative<relay::captcha::Ready>(a.relay.account_form.captcha_state); },
       [](std::string&) { return e2e::sign_in_to_fake_relay(); }},
      {"relay_share_online_en_dark.png", "the sign-in did not go online with the relay's public address",
       [&] {
         relay_said = app::relay_panel::account_form_error_line(a.relay.account_form, ui::UiLanguage::English).value_or("");
         return link() == Link::Online && a.relay.relay_public_address == std::optional<std::string>(kPublicBase);
       },
       [&](std::string&) { return toolkit::Task::batch({e2e::send_message(app::msg::RelayPanelClose()), e2e::share_panel(Kind::ShareWorkspace, "w1")}); }},
      {"", "the workspace's sharing panel did not open",
       [&] { return panel_now() && open->phase == Phase::NotShared && !open->remote; },
       e2e::click_on(a, remote_choice, [window] { return window; }, "Remote choice of the sharing panel", 6)},
      {"relay_share_remote_en_dark.png", "the panel did not take remote access",
       [&] { return panel_now() && open->remote && !open->notice; },
       e2e::click_on(a, [](const app::Message& m) {
         return m.kind() == app::kind::CollabPanel && m.get<app::kind::CollabPanel>().kind == Kind::StartSharing;
       }, [window] { return window; }, "Start button of the sharing panel", 6)},
      {"relay_share_live_en_dark.png", "the room did not go live with a link at the public address and its QR code",
       [&] { return e2e::notes_room_live(a, open); },
       [&](std::string& error) {
         remote_link = *open->invite_link;
         passcode = *open->passcode;
         const std::string expected = std::string(kPublicBase) + "/c/" + open->space_id.value_or("?") + "/?t=";
         if (!remote_link.starts_with(expected) || remote_link.size() == expected.size())
           error = "the remote invite link is " + remote_link + ", not " + expected + "<token>";
         const std::string decoded = e2e::output_of("zbarimg", {"--raw", "-q", live_shot.string()});
         if (decoded != remote_link + "\n") error = "the QR code in the window reads \"" + decoded + "\", the link is " + remote_link;
         return e2e::share_panel(Kind::CopyInvite);
       }},
      {"", "the invite was not copied",
       [] { return !QGuiApplication::clipboard()->text().isEmpty(); },
       [&](std::string& error) {
         const std::string copied = QGuiApplication::clipboard()->text().toStdString();
         if (copied.find(remote_link) == std::string::npos || copied.find(passcode) == std::string::npos)
           error = "the copied invite \"" + copied + "\" lacks the link " + remote_link + " or its passcode";
         // The relay hands what follows its public address to the guest server: there, the same
         // path and token open the guest page.
         const std::string forwarded = "http://127.0.0.1:" + std::to_string(guest_port) + room_part(remote_link);
         if (std::string problem; error.empty() && !(problem = e2e::guest_page_problem(forwarded)).empty())
           error = "the public link's path at the guest server did not answer with the guest page: " + problem;
         return e2e::share_panel(Kind::StopSharing);
       }},
      {"", "Stop did not end the read-only room",
       [&] { return !room() && !a.services.collab->collab_has_rooms() && panel_now() && open->phase == Phase::NotShared && !open->busy; },
       [](std::string&) { return toolkit::Task{}; }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size); !failure.empty())
    return fail(failure + (relay_said.empty() ? "" : " (the relay panel said: " + relay_said + ")") +
                (open && open->notice ? " (the sharing panel said: " + app::collab_feature::notice_text(ui::UiLanguage::English, *open->notice) + ")" : ""));
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks relay_share <fake_host> <screenshot folder>");
  if (argc >= 7 && std::string(argv[3]) == "run")
    return run_window(argv[4], argv[5], static_cast<std::uint16_t>(std::stoul(argv[6])), argv[2], argc, argv);
  // Beside the other walks' pictures, in a folder of its own.
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "relay-share");
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("relay-share");
  fs::remove_all(root);
  const fs::path repo = root / "notes";
  if (!e2e::make_notes_repository(repo)) return fail("could not make the project's repository");

  fakes::FakeHost host;
  // The panel opened for the workspace (not from its session) starts the room in a new session.
  json script = e2e::notes_workspace_script(repo.string());
  script["rpc"]["session/create"] = {{"value", {{"sessionId", "room-notes"}}}};
  if (auto bad = host.load_script(script)) return fail("the fake Host's script was refused: " + *bad);
  const fs::path relay_record = root / "relay-requests.jsonl";
  e2e::FakeRelay relay;
  if (const std::string failure = e2e::start_fake_relay(relay_record, relay, {"--public-host", kPublicHost}); !failure.empty())
    return fail(failure);

  const e2e::LauncherHome home{root / "launcher"};
  std::uint16_t guest_port = 0;
  std::string program;
  if (const std::string failure = e2e::prepare_sharing_launch(home, guest_port, program); !failure.empty()) return fail(failure);
  const int code = e2e::run_as_launcher(program, {"relay_share", argv[1], shots.string(), "run", host.url(), relay.url, std::to_string(guest_port)}, home);
  if (code != 0) return fail("the window's run ended with " + std::to_string(code));
  if (vektest::recorded_requests(relay_record, std::string("register")).empty()) return fail("the relay saw no registration");
  if (host.requests_to("/api/session/create").empty()) return fail("the room's session was not created");
  relay.process.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "relay_share e2e: started as a launcher does, signed in to the relay, whose registration named the "
               "Host's public host; the sharing panel's remote room invited at " << kPublicBase
            << " (QR code and copied invite alike), its path and token opened the guest page at the guest server, "
               "and Stop ended the room\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("relay_share", run);

}  // namespace relay_share_walk
