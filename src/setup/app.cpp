#include "setup/app.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include "base/log.hpp"

namespace veknative::setup {

GuiBootContext prepare_boot_context(const startup::CliOptions& options) {
  GuiBootContext ctx;
  ctx.options = options;
  if (options.launch) {
    auto launched = host::launch_local_host(std::nullopt);
    if (launched) {
      ctx.host_address = launched->url;
      std::lock_guard lock(ctx.launched_host_slot->mutex);
      ctx.launched_host_slot->host = std::move(launched->host);
    } else {
      ctx.notice = launched.error().text();
    }
  } else {
    ctx.host_address = options.url_check.url;
    ctx.notice = options.url_check.error;
  }
  return ctx;
}

RootState gui_boot_callback(const GuiBootContext& ctx, const SetupServices& services) {
  BootInputs in;
  {
    std::lock_guard lock(ctx.launched_host_slot->mutex);
    in.host = std::move(ctx.launched_host_slot->host);
    ctx.launched_host_slot->host.reset();
  }
  in.options = ctx.options;
  in.url = ctx.host_address;
  in.trusted_host = ctx.trusted_host;
  in.error = ctx.notice;
  return boot_root_state(std::move(in), services);
}

RootApp::RootApp(RootState state, SetupServices services)
    : services_(std::move(services)), state_(std::move(state)) {}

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
  GuiBootContext ctx = prepare_boot_context(options);
  RootState first = gui_boot_callback(ctx, services);
  RootApp app(std::move(first), std::move(services));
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
