#include "setup/app.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include "base/log.hpp"

namespace veknative::setup {

RootApp::RootApp(BootInputs inputs, SetupServices services)
    : services_(std::move(services)), state_(boot_root_state(std::move(inputs), services_)) {}

toolkit::Task RootApp::update(const RootMessage& m) {
  bool was_setup = std::holds_alternative<SetupState>(state_);
  toolkit::Task t = root_update(state_, m, services_);
  if (was_setup && std::holds_alternative<AppState>(state_) && on_handover) {
    return toolkit::Task::batch({std::move(t), on_handover(std::get<AppState>(state_))});
  }
  return t;
}

toolkit::Theme RootApp::theme() const {
  bool light = std::visit([](const auto& s) { return s.light; }, state_);
  return light ? toolkit::Theme::light() : toolkit::Theme::dark();
}

int run_windowed_with(const startup::CliOptions& options, SetupServices services,
                      std::function<toolkit::Task(const AppState&)> on_handover, toolkit::Task boot) {
  std::unique_ptr<QApplication> qapp;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "veknative";
    static char* argv[] = {name, nullptr};
    qapp = std::make_unique<QApplication>(argc, argv);
  }
  BootInputs in;
  in.options = options;
  if (options.launch) {
    auto launched = host::launch_local_host(std::nullopt);
    if (launched) {
      in.url = launched->url;
      in.host = std::move(launched->host);
    } else {
      in.error = launched.error().text();
    }
  } else {
    in.url = options.url_check.url;
    in.error = options.url_check.error;
  }
  RootApp app(std::move(in), std::move(services));
  app.on_handover = std::move(on_handover);
  toolkit::Settings settings;
  settings.app_id = "VEKNative";
  settings.title = "VEKNative";
  settings.size = {options.window_width, options.window_height};
  settings.min_size = {960, 640};
  settings.decorations = false;
  std::string err = toolkit::run(settings, toolkit::program_of(app), std::move(boot));
  if (!err.empty()) {
    std::fprintf(stderr, "Error: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

int run_windowed(const startup::CliOptions& options) {
  return run_windowed_with(options, SetupServices::system());
}

}  // namespace veknative::setup
