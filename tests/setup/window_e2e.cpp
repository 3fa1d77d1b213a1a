// The real window under a virtual X server: the setup screen starts the fake Host through a fake
// npx on a temporary PATH, hands it over to the main window, whose App connects to that Host;
// the Host ends with the window.
//
//   e2e_walks setup_window <fake_host program>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "setup/app.hpp"
#include "setup/support.hpp"
#include "windowed/app_window.hpp"
#include "windowed/run_app.hpp"
#include "e2e/support/walks.hpp"

namespace setup_window_walk {

using namespace setuptest;
namespace tk = veknative::toolkit;
namespace windowed = veknative::windowed;

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: e2e_walks setup_window <fake_host>\n");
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
  ::setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
  ::setenv("VEK_NATIVE_CONFIG_DIR", (dir.path / "settings").c_str(), 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::unsetenv("VEK_CONFIG_ROOT");
  ::unsetenv("VEK_NATIVE_REPO");
  ::unsetenv("VEKNATIVE_REPO");

  QGuiApplication qapp(argc, argv);
  QTimer::singleShot(60000, [] {
    std::fprintf(stderr, "setup_window_e2e: the main window did not connect within 60 s\n");
    QCoreApplication::exit(3);
  });

  bool handed_over = false;
  bool main_window = false;
  bool connected = false;
  pid_t host_pid = 0;
  std::string base, app_base;
  QTimer watch;
  auto on_handover = [&](const AppState& state) {
    handed_over = true;
    base = state.endpoint.base;
    if (state.setup_host_process) host_pid = state.setup_host_process->pid();
    auto* window = dynamic_cast<const windowed::AppWindow*>(state.window.get());
    main_window = window != nullptr;
    if (!window) {
      QCoreApplication::exit(4);
      return tk::Task{};
    }
    const veknative::app::App& app = window->app();
    if (app.host_endpoint) app_base = app.host_endpoint->base;
    // The App folds the Host's events on its own tick; end once it reports the connection.
    QObject::connect(&watch, &QTimer::timeout, [&app, &connected] {
      if (app.session_model.connection == veknative::model::Connection::Connected) {
        connected = true;
        QCoreApplication::exit(0);
      }
    });
    watch.start(50);
    return tk::Task{};
  };
  veknative::startup::CliOptions options;
  options.window_width = 1000;
  options.window_height = 760;
  SetupServices services = SetupServices::system();
  services.main_window = windowed::app_window_factory();
  tk::Task boot = tk::Task::batch({tk::Task::done(RootMessage(SetupMessage::choose(LaunchMethod::Npx))),
                                   tk::Task::done(RootMessage(SetupMessage::of(K::Start)))});
  int status = run_windowed_with(options, std::move(services), windowed::application_settings(options), on_handover,
                                 boot);

  bool host_ended = host_pid > 0 && !alive(host_pid);
  std::printf("status=%d handed_over=%d main_window=%d connected=%d base=%s app_base=%s host_pid=%d host_ended=%d\n",
              status, int(handed_over), int(main_window), int(connected), base.c_str(), app_base.c_str(),
              int(host_pid), int(host_ended));
  bool ok = status == 0 && handed_over && main_window && connected && base.rfind("http://127.0.0.1:", 0) == 0 &&
            app_base == base && host_ended;
  return ok ? 0 : 1;
}

const veknative::e2e::WalkEntry registered("setup_window", run);

}  // namespace setup_window_walk
