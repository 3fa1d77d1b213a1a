// Sharing a project in a real window under the virtual X server, the program started as a desktop
// launcher does (this program again, under the launcher's environment), against the fake Host run
// here. The session lives in a real git repository; the guest server listens on loopback, as the
// collaboration settings file of the launcher's home says. The workspace's sharing panel opens, a
// click on its Start button shares the project read-write on an isolated branch: the session is
// forked, a worktree is added under the repository and the Host enters it, and the room goes live.
// The QR code in the window's picture decodes to the link the panel copied, a plain HTTP client
// gets the guest page from that link. Stop is refused while the branch is neither merged nor
// discarded; discarding it ends the room and takes the worktree away. Pictures
// of the panel before, live and stopped go to artefacts/collab-walk.
//
//   e2e_walks collab_walk <fake_host program> <screenshot folder>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/collab/parts.hpp"
#include "app/collab/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/sharing.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "fake_server.hpp"
#include "fakes/fake_host.hpp"
#include "setup/app.hpp"
#include "startup/cli.hpp"
#include "test_paths.hpp"
#include "windowed/app_window.hpp"

namespace collab_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Kind = app::CollabPanelMsg::Kind;
using Phase = app::SharePanelPhase;

int fail(const std::string& what) { return e2e::fail("collab_walk", what); }

toolkit::Task panel(Kind k, std::string text = {}, std::uint8_t a = 0) { return e2e::share_panel(k, std::move(text), a); }

// The room worktrees under the repository (folders of .agents/worktrees, beside its .gitignore).
int worktree_count(const fs::path& repo) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(repo / ".agents" / "worktrees", ec))
    if (e.is_directory()) ++n;
  return n;
}

// The window's run under the launcher's environment: empty when every stage held.
int run_window(const std::string& url, const fs::path& repo, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-notes"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const app::SharePanelState* open = nullptr;
  auto panel_now = [&a, &open] { return open = e2e::open_share_panel(a); };
  auto room = [&a] { return a.services.collab->room_for_workspace("w1"); };
  const fs::path live_shot = shots / "collab_panel_live_en_dark.png";
  std::string link, passcode;

  std::vector<e2e::Stage> stages = e2e::start_sharing_notes(a, "collab_panel_before_en_dark.png");
  stages.insert(stages.end(), {
      {"collab_panel_live_en_dark.png", "the room did not go live with a link, a passcode and its QR code",
       [&] { return e2e::notes_room_live(a, open); },
       [&](std::string& error) {
         link = *open->invite_link;
         passcode = *open->passcode;
         const std::string decoded = e2e::output_of("zbarimg", {"--raw", "-q", live_shot.string()});
         if (decoded != link + "\n") error = "the QR code in the window reads \"" + decoded + "\", the link is " + link;
         // The guest server listens on loopback: no other machine reaches it, so no LAN address is offered.
         if (open->lan_address) error = "the panel offers the LAN address " + *open->lan_address + " of a server on loopback";
         return panel(Kind::CopyInvite);
       }},
      {"", "the invite was not copied",
       [] { return !QGuiApplication::clipboard()->text().isEmpty(); },
       [&](std::string& error) {
         const std::string copied = QGuiApplication::clipboard()->text().toStdString();
         if (copied.find(link) == std::string::npos || copied.find(passcode) == std::string::npos)
           error = "the copied invite \"" + copied + "\" lacks the link " + link + " or its passcode";
         if (!link.starts_with("http://127.0.0.1:")) error = "the link leaves loopback: " + link;
         if (std::string problem; error.empty() && !(problem = e2e::guest_page_problem(link)).empty())
           error = "the link did not answer with the guest page: " + problem;
         if (error.empty() && worktree_count(repo) != 1) error = "no worktree was added under the repository's .agents/worktrees";
         return panel(Kind::StopSharing);
       }},
      {"", "Stop did not refuse to end a room whose branch is neither merged nor discarded",
       [&] {
         return panel_now() && !open->busy && open->notice && open->notice->error &&
                open->notice->error->code == collab::CollabFailure::StopUnmerged;
       },
       [&](std::string& error) {
         if (worktree_count(repo) != 1) error = "the refused Stop took the worktree away";
         if (!room()) error = "the refused Stop ended the room";
         return panel(Kind::DiscardBranch);
       }},
      {"", "the first click on Discard branch did not ask for a second", [&] { return panel_now() && open->discard_armed; },
       [](std::string&) { return panel(Kind::DiscardBranch); }},
      {"collab_panel_stopped_en_dark.png", "discarding the branch did not end the room",
       [&] { return !room() && !a.services.collab->collab_has_rooms() && panel_now() && open->phase == Phase::NotShared && !open->busy; },
       [&](std::string& error) {
         if (worktree_count(repo) != 0) error = "the room's worktree is still there after the discard";
         if (open->notice) error = "the panel still says \"" + app::collab_feature::notice_text(ui::UiLanguage::English, *open->notice) + "\" after the discard";
         return toolkit::Task{};
       }},
  });
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size); !failure.empty())
    return fail(failure +
                (a.collab_panel.last_error
                     ? " (last error: " + app::collab_feature::notice_text(ui::UiLanguage::English, *a.collab_panel.last_error) + ")"
                     : "") +
                (open && open->notice ? " (the panel said: " + app::collab_feature::notice_text(ui::UiLanguage::English, *open->notice) + ")" : ""));
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks collab_walk <fake_host> <screenshot folder>");
  if (argc >= 6 && std::string(argv[3]) == "run") return run_window(argv[4], argv[5], argv[2], argc, argv);
  // Beside the other walks' pictures, in a folder of its own.
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "collab-walk");
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("collab-walk");
  fs::remove_all(root);
  const fs::path repo = root / "notes";
  if (!e2e::make_notes_repository(repo)) return fail("could not make the project's repository");

  fakes::FakeHost host;
  if (auto bad = host.load_script(e2e::notes_workspace_script(repo.string()))) return fail("the fake Host's script was refused: " + *bad);
  std::mutex calls_mutex;
  std::vector<json> worktree_calls;
  // The Host enters the worktree it was named: .agents/worktrees/<name> of the repository.
  host.on_rpc("collab/worktree", [&](const json& args) {
    std::lock_guard lock(calls_mutex);
    worktree_calls.push_back(args);
    return e2e::enter_worktree_reply(repo, args);
  });

  const e2e::LauncherHome home{root / "launcher"};
  std::uint16_t guest_port = 0;
  std::string program;
  if (const std::string failure = e2e::prepare_sharing_launch(home, guest_port, program); !failure.empty()) return fail(failure);
  const int code = e2e::run_as_launcher(program, {"collab_walk", argv[1], shots.string(), "run", host.url(), repo.string()}, home);
  if (code != 0) return fail("the window's run ended with " + std::to_string(code));
  if (host.requests_to("/api/session/fork").empty()) return fail("the room's session was not forked from the owner's");
  {
    std::lock_guard lock(calls_mutex);
    if (worktree_calls.size() != 1) return fail("the Host was asked to enter a worktree " + std::to_string(worktree_calls.size()) + " times");
  }
  if (e2e::output_of("git", {"-C", repo.string(), "status", "--porcelain"}) != "") return fail("the owner's checkout was changed");
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "collab_walk e2e: started as a launcher does, the sharing panel forked the session into a worktree, "
               "the room went live, its QR code read as the copied link, the link served the guest page on loopback, "
               "Stop was refused with the branch unmerged, and discarding it ended the room and removed the worktree\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("collab_walk", run);

}  // namespace collab_walk
