// `veknative --launch` as a desktop launcher starts it: nothing in its environment but HOME, DISPLAY,
// PATH, LANG and fresh XDG folders, with a Node.js and an npx on PATH that stand in for the real
// ones. The npx records the command line and the environment it was started with and runs the fake
// Host, which (like the real Host) has the cloud artifact route only when it was started with an
// overlay that inserts the plugin and with the cloud storage variable. The window must start the
// Host with the bridge plugins' overlay and that variable, and the Cloud storage page's connection
// test must then pass through the Host.
//
//   e2e_walks launch_bridges <fake_host program> <screenshot folder>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/kit/view_parts.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/window/messages.hpp"
#include "base/atomic_file.hpp"
#include "cloud/form.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"
#include "text_lines.hpp"

namespace launch_bridges_walk {

namespace {

using namespace veknative;
namespace fs = std::filesystem;
using json = nlohmann::json;
using e2e::Stage;

int fail(const std::string& what) { return e2e::fail("launch_bridges", what); }

toolkit::Task send(app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); }
toolkit::Task cloud_event(cloud::CloudFormMessage m) { return send(app::msg::CloudSettingsEvent(std::move(m))); }

// The tools a user's PATH holds: a Node.js new enough for the Host, and an npx that records how it
// was started and then runs the fake Host in the Host's place.
void write_tools(const fs::path& bin, const fs::path& root, const std::string& fake_host) {
  e2e::write_npm_tools(bin,
                       "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + (root / "npx.argv").string() + "'\n"
                       "printf '%s\\n' \"${VEK_CLOUD_ARTIFACT_CONFIG-<unset>}\" > '" + (root / "npx.env").string() + "'\n"
                       "exec '" + fake_host + "' \"$@\" --script '" + (root / "script.json").string() + "' --request-log '" +
                           (root / "requests.jsonl").string() + "'\n");
}

using vektest::file_lines;

// The window started with --launch, in this process under the launcher's environment.
int run_window(const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--launch"});
  if (!booted.window) {
    const auto* setup = booted.state ? std::get_if<setup::SetupState>(booted.state.get()) : nullptr;
    return fail("--launch did not reach the main window: " + booted.error + "; the setup screen says: " +
                (setup ? setup->status_message.value_or("nothing") : std::string("-")));
  }
  app::App& a = booted.window->app();
  using Tag = cloud::CloudFormMessage::Tag;
  std::vector<Stage> stages;
  stages.push_back({"", "the window did not connect to the Host it launched",
                    [&a] { return a.session_model.connection == model::Connection::Connected; },
                    [](std::string&) {
                      return toolkit::Task::batch({
                          send(app::msg::SettingsOpen()),
                          cloud_event({Tag::ToggleEnabled, 0, {}, {}}),
                          cloud_event({Tag::SetProvider, 2, {}, {}}),
                          cloud_event({Tag::SetField, static_cast<std::uint8_t>(cloud::CloudFormField::HttpUploadUrl),
                                       "https://uploads.example/put/{key}", {}}),
                          cloud_event({Tag::SetField, static_cast<std::uint8_t>(cloud::CloudFormField::HttpDownloadUrl),
                                       "https://uploads.example/get/{key}", {}}),
                          cloud_event({Tag::Test, 0, {}, {}}),
                      });
                    }});
  stages.push_back({"launch_bridges_cloud_test.png", "the Cloud storage page's connection test did not end",
                    [&a] {
                      auto kind = a.settings.cloud_page.status.kind;
                      return kind == cloud::CloudFormStatusKind::TestPassed || kind == cloud::CloudFormStatusKind::TestFailed ||
                             kind == cloud::CloudFormStatusKind::Invalid || kind == cloud::CloudFormStatusKind::HostMissing;
                    },
                    [&a](std::string& error) {
                      const auto& status = a.settings.cloud_page.status;
                      if (status.kind != cloud::CloudFormStatusKind::TestPassed)
                        error = "the connection test did not pass (status " + std::to_string(static_cast<int>(status.kind)) +
                                ", " + std::to_string(status.issues.size()) + " issues): " + status.text;
                      return toolkit::Task{};
                    }});
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(60));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail(failure);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks launch_bridges <fake_host> <screenshot folder>");
  const fs::path shots = argv[2];
  if (argc >= 4 && std::string(argv[3]) == "run") return run_window(shots, argc, argv);

  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("launch-bridges");
  e2e::LauncherHome home{root};
  home.create();
  std::ofstream(root / "script.json") << e2e::one_session_script("Bridges").dump();
  write_tools(root / "tools", root, fs::absolute(argv[1]).string());
  // The user's PATH: the tools first, then the system's (whose own Node.js is too old for the Host).
  const char* path = std::getenv("PATH");
  ::setenv("PATH", ((root / "tools").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  const int code = e2e::run_as_launcher(program, {"launch_bridges", argv[1], fs::absolute(shots).string(), "run"}, home);

  // What the Host was started with, as its npx saw it.
  const fs::path config = home.config() / "veknative";
  const fs::path overlay = config / "cloud-artifact-plugin" / "patch.yml";
  const auto args = file_lines(root / "npx.argv");
  if (args.empty()) return fail("the window never started the Host (no npx run); the window ended with " + std::to_string(code));
  std::string joined;
  for (const auto& a : args) joined += " " + a;
  const std::vector<std::string> expected_head = {"@norvale-ai/vek@latest", "--profile", "web", "--patch", overlay.string(), "--no-open"};
  if (args.size() < expected_head.size() || !std::equal(expected_head.begin(), expected_head.end(), args.begin()))
    return fail("the Host was not started with the bridge plugins' overlay:" + joined);
  const auto env = file_lines(root / "npx.env");
  if (env.empty() || env[0] != (config / "cloud-storage.json").string())
    return fail("the Host's VEK_CLOUD_ARTIFACT_CONFIG is " + (env.empty() ? std::string("missing") : env[0]));
  const std::string overlay_text = e2e::read_text_or_empty(overlay);
  for (const char* id : {"cloud-artifact", "phone-preview", "phone-collab", "collab-worktree", "collab-worktree-service"})
    if (overlay_text.find(std::string("{ id: ") + id + ",") == std::string::npos)
      return fail(std::string("the overlay does not insert ") + id + ": " + overlay_text);
  for (const char* folder : {"cloud-artifact-plugin", "phone-preview-plugin", "phone-collab-plugin", "collab-worktree-plugin"})
    if (!fs::is_regular_file(config / folder / "plugin.mjs")) return fail(std::string("no plugin module in ") + folder);
  if (code != 0) return fail("the window's run ended with " + std::to_string(code));
  if (!e2e::has_request(root / "requests.jsonl", "/api/cloud-artifact/test", "uploads.example"))
    return fail("the connection test never reached the Host's cloud artifact route");

  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "launch_bridges e2e: started with --launch as a launcher does, the Host got the bridge plugins' overlay "
               "and the cloud storage variable, and the Cloud storage page's connection test passed through it\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("launch_bridges", run);

}  // namespace launch_bridges_walk
