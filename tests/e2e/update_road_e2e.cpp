// The program's own update, as a user meets it. The scripted release server, on loopback, offers a
// newer release; the program is started as a desktop launcher does (nothing in its environment but
// HOME, DISPLAY, PATH, LANG and fresh XDG folders, this program again under that environment
// booting the window as the program does) and is pointed at the server only by its
// `--update-manifest` option. About 2 s after the start its check finds the release and the window
// shows the update dialog with the running and the offered version. A click on "Update now"
// downloads the installer into ~/Downloads; its SHA-256 is checked:
// - a release whose file does not match is refused, in English and in Chinese, and nothing of the
//   file is left in Downloads;
// - a matching one is saved, and the installer is not run until the user confirms "Quit and
//   install": then the program ends, and only after it has gone does the update helper run the
//   installer (a harmless script from the server) the way it runs an AppImage, without arguments;
// - a saved installer the user deleted before installing fails the install in the dialog and on
//   the status line, and the window stays.
// Without the option the check finds the built-in address unset (a name that never resolves), asks
// nobody, and the window shows nothing of it. Last the program itself (veknative) is started by a
// launcher with the option: it asks the server, and its window's offer answers Enter by downloading
// the release's file. Pictures of each dialog go to artefacts/update-road.
//
//   e2e_walks update_road <fake_host program> <screenshot folder>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/update_checks.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/self_update/view.hpp"
#include "app/window/state.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"
#include "e2e/support/window_pictures.hpp"
#include "startup/update_overrides.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/palette_fwd.hpp"
#include "test_paths.hpp"
#include "self_update/release_server.hpp"

namespace update_road_walk {

namespace {

using namespace veknative;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using State = app::InstallerDownload::State;

constexpr const char* kVersion = "0.3.0";
constexpr const char* kInstallerName = "VEKNative-0.3.0.AppImage";
// What the installer did, written where the user's home is; the helper runs it without a terminal.
constexpr const char* kRanFile = "installer-ran";
// A stand-in installer: it notes how it was called and does nothing else.
constexpr const char* kInstaller =
    "#!/bin/sh\n"
    "{ echo \"self=$0\"; echo \"args=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > \"$HOME/installer-ran.part\"\n"
    "mv \"$HOME/installer-ran.part\" \"$HOME/installer-ran\"\n";

int fail(const std::string& what) { return e2e::fail("update_road", what); }

using e2e::drawn_words;
bool shows(const app::App& a, std::string_view text) { return e2e::window_shows(a, text); }

std::string status_line(const app::App& a) { return a.session_model.status_line; }

bool is_message(const app::Message& m, app::MessageKind kind) { return m.kind() == kind; }

// The window's part of one start: `mode` is "install" (the file matches), "gone" (it matches and
// is deleted before the install), "refuse" (it does not) or "default" (no option: the built-in
// address).
int run_window(int argc, char** argv, const std::string& mode, const std::string& url, const fs::path& shots,
               const std::string& manifest) {
  QGuiApplication qapp(argc, argv);
  std::vector<std::string> args = {"--url", url, "--session", "s-main"};
  if (!manifest.empty()) args.insert(args.end(), {"--update-manifest", manifest});
  // As the program's main does before the window starts.
  if (auto parsed = startup::parse_cli(args); parsed.ok())
    startup::remember_update_overrides(startup::UpdateOverrides{parsed.value().options.update_source,
                                                                parsed.value().options.update_manifest,
                                                                parsed.value().options.update_channel});
  const auto started = std::chrono::steady_clock::now();
  e2e::BootedWindow booted = e2e::boot_main_window(args);
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto& u = a.updates.updater;
  const bool chinese = a.ui_language == ui::UiLanguage::Chinese;
  const std::string lang = chinese ? "zh" : "en";
  const char* lang_variable = std::getenv("LANG");
  if (chinese != std::string_view(lang_variable ? lang_variable : "").starts_with("zh"))
    return fail("the window did not speak the language LANG names");
  const fs::path downloads = fs::path(std::getenv("HOME")) / "Downloads";
  const fs::path ran = fs::path(std::getenv("HOME")) / kRanFile;
  auto whole_window = [&a] {
    return QRect(0, 0, static_cast<int>(a.window_size.width), static_cast<int>(a.window_size.height));
  };
  auto click = [&a, whole_window](app::MessageKind kind, const char* what) {
    return e2e::click_on(a, [kind](const app::Message& m) { return is_message(m, kind); }, whole_window, what);
  };
  auto nothing = [](std::string&) { return toolkit::Task{}; };
  std::string problem;
  auto downloads_empty = [&downloads] {
    std::error_code ec;
    return !fs::exists(downloads, ec) || fs::is_empty(downloads, ec);
  };

  std::vector<e2e::Stage> stages;
  if (mode == "default") {
    stages.push_back({"", "the check against the built-in address did not end",
                      [&] { return u.status == app::CheckStatus::Failed || u.status == app::CheckStatus::UpToDate || u.offer; },
                      nothing});
  } else {
    const std::string offered = std::string("Update available: v") + u.current_version + " → v" + kVersion;
    const std::string offered_zh = std::string("发现新版本：v") + u.current_version + " → v" + kVersion;
    stages.push_back({"update_road_offer_" + lang + ".png", "the window never offered the release",
                      [&] {
                        if (!app::self_update::update_dialog_shown(a) || !u.offer || u.offer->version != kVersion) return false;
                        if (std::chrono::steady_clock::now() - started < 1900ms) problem = "the release was offered before the check at 2 s";
                        return true;
                      },
                      [&, offered, offered_zh, chinese](std::string& error) {
                        if (!problem.empty()) error = problem;
                        else if (!shows(a, chinese ? offered_zh : offered))
                          error = "the dialog did not say \"" + (chinese ? offered_zh : offered) + "\"; it drew: " + drawn_words(a);
                        else if (!shows(a, chinese ? "立即更新" : "Update now"))
                          error = "the dialog offered no \"Update now\"";
                        if (!error.empty()) return toolkit::Task{};
                        return click(app::kind::UpdateDownload, "\"Update now\" button")(error);
                      }});
    if (mode == "refuse") {
      const std::string refused = chinese ? "下载的文件与该版本不符，已丢弃。" : "The download did not match the release and was discarded.";
      stages.push_back({"update_road_refused_" + lang + ".png", "the download did not end",
                        [&] { return u.download.state != State::Idle && u.download.state != State::Downloading; },
                        [&, refused](std::string& error) {
                          if (u.download.state != State::DownloadFailed)
                            error = "a file that does not match the release's digest was not refused";
                          else if (!shows(a, refused))
                            error = "the dialog did not say \"" + refused + "\"; it drew: " + drawn_words(a);
                          else if (status_line(a) != refused)
                            error = "the status line did not say \"" + refused + "\" but \"" + status_line(a) + "\"";
                          else if (!downloads_empty())
                            error = "the refused file was left in " + downloads.string();
                          return toolkit::Task{};
                        }});
    } else {
      // "gone": the user deletes the saved installer before installing.
      const bool gone = mode == "gone";
      stages.push_back({gone ? "" : "update_road_downloaded_en.png", "the download did not end",
                        [&] { return u.download.state != State::Idle && u.download.state != State::Downloading; },
                        [&](std::string& error) {
                          const fs::path saved = downloads / kInstallerName;
                          if (u.download.state != State::Downloaded)
                            error = "the matching installer was not saved: " + u.download.error;
                          else if (u.download.installer != saved)
                            error = "the installer went to " + u.download.installer.string() + ", not " + saved.string();
                          else if (!shows(a, std::string("Installer downloaded: ~/Downloads/") + kInstallerName +
                                                 ". Click Install to continue; your system will ask for authorization."))
                            error = "the dialog did not say where the installer was saved; it drew: " + drawn_words(a);
                          else if (fs::exists(ran))
                            error = "the installer ran before the user asked for it";
                          if (!error.empty()) return toolkit::Task{};
                          if (gone) fs::remove(saved);
                          return click(app::kind::UpdateInstallConfirmOpen, "\"Install\" button")(error);
                        }});
      stages.push_back({gone ? "" : "update_road_confirm_en.png", "\"Install\" did not ask to quit first",
                        [&] { return u.confirm_quit; },
                        [&](std::string& error) {
                          if (!shows(a, "Quit this version before installing") || !shows(a, "Quit and install"))
                            error = "the confirmation did not ask to quit before installing; it drew: " + drawn_words(a);
                          else if (fs::exists(ran))
                            error = "the installer ran before the user confirmed";
                          if (!error.empty()) return toolkit::Task{};
                          return click(app::kind::UpdateInstallAndRestart, "\"Quit and install\" button")(error);
                        }});
      if (gone) {
        // Nothing to hand over: the window stays, says why where the user clicked and on the
        // status line, and nothing runs.
        const std::string missing = "installer not found: " + (downloads / kInstallerName).string();
        stages.push_back({"update_road_install_failed_en.png", "\"Quit and install\" without the installer did nothing",
                          [&] { return u.download.state != State::Downloaded; },
                          [&, missing](std::string& error) {
                            if (u.download.state != State::InstallFailed)
                              error = "a missing installer did not fail the install";
                            else if (!shows(a, "Could not open it with the system installer: " + missing))
                              error = "the dialog did not say the install failed; it drew: " + drawn_words(a);
                            else if (status_line(a) != "Could not start the installer: " + missing)
                              error = "the status line did not say the installer could not start";
                            else if (fs::exists(ran))
                              error = "something ran in place of the missing installer";
                            return toolkit::Task{};
                          }});
      } else {
        // The program ends as soon as the helper runs: this stage is met only when it did not.
        stages.push_back({"", "the program did not end after \"Quit and install\"", [] { return false; }, nothing});
      }
    }
  }
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(40));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
  if (mode == "install" && failure == "the window closed early: the program did not end after \"Quit and install\"") {
    if (u.download.state != State::InstallStarted) return fail("the window closed without starting the installer: " + u.download.error);
    failure.clear();
    // The helper waits for this process to be gone: while it lives on, the installer stays put
    // (the helper looks once a second).
    if (e2e::wait_for([&] { return fs::exists(ran); }, 2500ms)) return fail("the installer ran while the program still lived");
  }
  if (!failure.empty()) return fail(failure + " (the status line said: " + status_line(a) + ")");
  if (mode == "default") {
    // Nothing to offer and nothing to say: an automatic check that fails stays out of the user's way.
    if (u.status != app::CheckStatus::Failed) return fail("the check against the built-in address did not fail");
    // The built-in address is a reserved name that never resolves: the check asks nobody.
    if (!u.no_server || u.error != "no update server is configured for this build")
      return fail("the check did not find the built-in address unset: " + u.error);
    if (app::self_update::update_dialog_shown(a)) return fail("a failed check opened the update dialog");
    if (status_line(a).find("update") != std::string::npos)
      return fail("the automatic check's failure reached the status line: " + status_line(a));
  }
  return 0;
}

// One start of the program as a launcher does, in a fresh home: empty when it ran to its end.
std::string launch(const std::string& self, const std::string& fake_program, const fs::path& shots, const std::string& host_url,
                   const e2e::LauncherHome& home, const std::string& lang, const std::string& mode,
                   const std::string& manifest, pid_t& pid) {
  home.create();
  std::vector<std::string> args = {self, "update_road", fake_program, shots.string(), "run", mode, host_url};
  if (!manifest.empty()) args.push_back(manifest);
  const fs::path log = home.root / "window.log";
  pid = e2e::spawn_with_env(args, home.environment(lang), log);
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return "the window could not be started";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the window's " + mode + " run in " + lang + " failed; it wrote:\n" + e2e::read_text_or_empty(log);
  return {};
}

void put_release(const vektest::ReleaseServer& server, const std::string& digest) {
  nlohmann::json rel = {{"version", kVersion},
                        {"download_url", server.base_url() + "/files/" + kInstallerName},
                        {"sha256", digest},
                        {"changelog", "Faster start.\nFewer surprises."}};
  server.put("manifests/stable.json",
             nlohmann::json({{"schema", 1}, {"app", "vek-native"}, {"channel", "stable"}, {"platforms", {{"linux", rel}}}}).dump());
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks update_road <fake_host> <screenshot folder>");
  if (argc >= 6 && std::string(argv[3]) == "run")
    return run_window(argc, argv, argv[4], argv[5], argv[2], argc >= 7 ? argv[6] : "");
  if (!std::getenv("DISPLAY")) return fail("no DISPLAY");
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "update-road");
  fs::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("update-road", argv[1], e2e::one_session_script("Update"), host);
      !failure.empty())
    return fail(failure);
  char self_path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self_path, sizeof self_path - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string self(self_path, static_cast<std::size_t>(n));

  vektest::ReleaseServer server;
  server.put(std::string("files/") + kInstallerName, kInstaller);
  const std::string manifest = server.base_url() + "/vek-native/update/stable.json";
  pid_t pid = -1;

  // A file that is not the release's, refused in each language.
  put_release(server, std::string(64, '0'));
  for (const char* lang : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
    const e2e::LauncherHome home{host.root / (std::string("refuse-") + lang)};
    if (std::string problem = launch(self, argv[1], shots, host.fake.url, home, lang, "refuse", manifest, pid); !problem.empty())
      return fail(problem);
  }

  // The release's own file: saved, and run by the helper once the program has gone; deleted before
  // the install, it is missed and nothing runs.
  // The digest from coreutils, not from the program (nor from a library the walks would map).
  const std::string digest =
      e2e::command_output("sha256sum '" + (server.root() / "files" / kInstallerName).string() + "' | cut -d ' ' -f 1");
  if (digest.size() != 64) return fail("sha256sum gave no digest of the installer");
  put_release(server, digest);
  const e2e::LauncherHome deleted{host.root / "gone"};
  if (std::string problem = launch(self, argv[1], shots, host.fake.url, deleted, "en_US.UTF-8", "gone", manifest, pid); !problem.empty())
    return fail(problem);
  const e2e::LauncherHome home{host.root / "install"};
  if (std::string problem = launch(self, argv[1], shots, host.fake.url, home, "en_US.UTF-8", "install", manifest, pid); !problem.empty())
    return fail(problem);
  // The program's process is gone (reaped just now) and the installer has not run while it lived:
  // the window checked that at each step.
  const fs::path ran = home.home() / kRanFile;
  if (!e2e::wait_for([&] { return fs::exists(ran); }, 20s))
    return fail("the installer did not run after the program ended; the window wrote:\n" +
                e2e::read_text_or_empty(home.root / "window.log"));
  // It ran from the helper's own folder (where the helper checked it once more), without arguments.
  const std::string said = e2e::read_text_or_empty(ran);
  const auto self_end = said.find('\n');
  const fs::path run_copy = said.starts_with("self=") ? fs::path(said.substr(5, self_end - 5)) : fs::path();
  if (run_copy.filename() != kInstallerName || run_copy.parent_path() == home.home() / "Downloads")
    return fail("the installer was not run from the helper's own copy: " + said);
  if (said.substr(self_end + 1) != "args=0\n")
    return fail("the installer was not run as an AppImage is, without arguments: " + said);
  if (vektest::read_file(home.home() / "Downloads" / kInstallerName) != kInstaller)
    return fail("the saved installer is not the release's file");
  // The helper ends with the walk: it removes its own folder as it ends (after starting this
  // program again, which with no walk named only says how it is used).
  if (!e2e::wait_for([&] { return !fs::exists(run_copy.parent_path()); }, 20s))
    return fail("the update helper did not end and remove " + run_copy.parent_path().string());

  // No option: the built-in address, and the release server is never asked.
  const std::size_t asked = server.requests().size();
  const e2e::LauncherHome plain{host.root / "default"};
  if (std::string problem = launch(self, argv[1], shots, host.fake.url, plain, "en_US.UTF-8", "default", "", pid); !problem.empty())
    return fail(problem);
  if (server.requests().size() != asked) return fail("without the option the check still went to the release server");

  // The program itself, started by a launcher with the option: its own reading of the command line
  // carries the address to the check, and the check's offer to the window, whose default answer
  // (Enter, with nothing clicked) downloads the release's file.
  const e2e::LauncherHome real{host.root / "program"};
  real.create();
  const std::size_t earlier = server.requests().size();
  auto asked_for = [&](std::string_view path) {
    const std::vector<std::string> requests = server.requests();
    return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(earlier), requests.end(),
                       [path](const std::string& r) { return r.find(path) != std::string::npos; });
  };
  e2e::LaunchedWindow program;
  program.pid = e2e::spawn_with_env(
      {vektest::veknative_bin(), "--url", host.fake.url, "--session", "s-main", "--update-manifest", manifest},
      real.environment("en_US.UTF-8"), real.root / "window.log");
  auto program_says = [&] { return e2e::read_text_or_empty(real.root / "window.log").substr(0, 2000); };
  if (!e2e::wait_for([&] { return asked_for("/vek-native/update/stable.json"); }, 30s))
    return fail("the program started with --update-manifest never asked the release server; it said: " + program_says());
  const std::optional<e2e::ShownWindow> shown = e2e::find_shown_window(program.pid);
  if (!shown) return fail("the program's window was not found on the display");
  if (!e2e::pointer_to_the_corner()) return fail("xdotool could not move the pointer off the window");
  QGuiApplication pictures_app(argc, argv);
  e2e::WalkPictures taken("update_road", shots);
  const std::optional<QImage> offer = e2e::rested_picture(shown->window, std::nullopt, 30s);
  if (!offer) return taken.fail("the program's window never drew the offer and rested");
  taken.keep("program-offer", *offer);
  offer->save(QString::fromStdString((shots / "update_road_program_offer_en.png").string()));
  if (!e2e::press_keys(*shown, "Return")) return taken.fail("xdotool could not press Enter at the program's window");
  const fs::path fetched = real.home() / "Downloads" / kInstallerName;
  if (!e2e::wait_for([&] { return fs::exists(fetched) && vektest::read_file(fetched) == kInstaller; }, 30s)) {
    if (const auto after = e2e::rested_picture(shown->window, std::nullopt, 10s)) taken.keep("program-after-enter", *after);
    return taken.fail("Enter at the program's window did not download the offered release (" +
                      std::string(asked_for("/files/") ? "asked for" : "never asked for") +
                      " the file): the offer never reached the window; it said: " + program_says());
  }

  std::cout << "update_road e2e: started as a launcher does, the check 2 s after start offered the release, a file "
               "not matching its digest was refused in English and Chinese and left nothing behind, the matching "
               "installer was saved and run without arguments only after \"Quit and install\" ended the program "
               "(and, deleted first, failed the install in the window), "
               "without the option the check found the built-in address unset and stayed quiet, and the program itself, "
               "given the option by a launcher, offered the release in its window and Enter downloaded it\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("update_road", run);

}  // namespace update_road_walk
