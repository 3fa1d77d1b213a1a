// The real window under a virtual X server: the setup screen starts the fake Host through a fake
// npx on a temporary PATH, reaches the hand-over window, and the Host ends with the window.
//
//   setup_window_e2e <fake_host program>
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "setup/app.hpp"
#include "setup/support.hpp"

using namespace setuptest;
namespace tk = veknative::toolkit;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: setup_window_e2e <fake_host>\n");
    return 2;
  }
  TempDir dir;
  fs::path bin = dir.path / "bin";
  write_file(bin / "node", "#!/bin/sh\necho v24.9.0\n", true);
  write_file(bin / "npm", "#!/bin/sh\nexit 1\n", true);
  write_file(bin / "npx",
             "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then echo 10.9.0; exit 0; fi\nexec \"" +
                 std::string(argv[1]) + "\" \"$@\"\n",
             true);
  fs::create_directories(dir.path / "home");
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("HOME", (dir.path / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::unsetenv("VEK_NATIVE_REPO");
  ::unsetenv("VEKNATIVE_REPO");

  QApplication qapp(argc, argv);
  QTimer::singleShot(60000, [] {
    std::fprintf(stderr, "setup_window_e2e: no hand-over within 60 s\n");
    QCoreApplication::exit(3);
  });

  bool handed_over = false;
  pid_t host_pid = 0;
  std::string base;
  auto on_handover = [&](const AppState& app) {
    handed_over = true;
    base = app.endpoint.base;
    if (app.setup_host_process) host_pid = app.setup_host_process->pid();
    // Let the hand-over window draw for a moment, then quit through its own message.
    return tk::Task::delay(std::chrono::milliseconds(700), RootMessage(AppMessage{AppMessage::Kind::Quit}));
  };
  veknative::startup::CliOptions options;
  options.window_width = 1000;
  options.window_height = 760;
  tk::Task boot = tk::Task::batch({tk::Task::done(RootMessage(SetupMessage::choose(LaunchMethod::Npx))),
                                   tk::Task::done(RootMessage(SetupMessage::of(K::Start)))});
  int status = run_windowed_with(options, SetupServices::system(), on_handover, boot);

  bool host_ended = host_pid > 0 && !alive(host_pid);
  std::printf("status=%d handed_over=%d base=%s host_pid=%d host_ended=%d\n", status, int(handed_over), base.c_str(),
              int(host_pid), int(host_ended));
  bool ok = status == 0 && handed_over && base.rfind("http://127.0.0.1:", 0) == 0 && host_ended;
  return ok ? 0 : 1;
}
