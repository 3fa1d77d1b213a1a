#include "setup/app.hpp"

#include <QGuiApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include "base/log.hpp"
#include "base/config_root.hpp"
#include "base/preferences.hpp"
#include "setup/kept_address.hpp"
#include "startup/reports.hpp"
#include "toolkit/render/render_info.hpp"
#include "toolkit/text/text.hpp"

namespace veknative::setup {

GuiBootContext prepare_boot_context(const startup::CliOptions& options, const std::filesystem::path& relay_prefs,
                                    const LocalLauncher& launch) {
  GuiBootContext ctx;
  ctx.options = startup::clone_options(options);
  if (options.launch || options.relay.has_value()) ctx.trusted_host = startup::remembered_trusted_host(relay_prefs);
  if (options.launch) {
    cloud::HostStart start;
    start.options = launch_options_for(options);
    start.options.trusted_host = ctx.trusted_host;
    auto launched = launch(std::move(start));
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
  const auto kept = base::load_preferences();
  in.kept_language = kept.language;
  in.kept_appearance = kept.appearance;
  in.kept_runtime_mirror = kept.runtime_mirror;
  in.kept_url = kept_host_address(base::config_root());
  return boot_root_state(std::move(in), services);
}

RootApp::RootApp(RootState state, SetupServices services) : services_(std::move(services)), state_(std::move(state)) {}

toolkit::Task RootApp::update(const RootMessage& m) {
  bool was_setup = std::holds_alternative<SetupState>(state_);
  toolkit::Task t = root_update(state_, m, services_);
  attach_window_layout();
  if (was_setup && std::holds_alternative<AppState>(state_) && on_handover) {
    return toolkit::Task::batch({std::move(t), on_handover(std::get<AppState>(state_))});
  }
  return t;
}

void RootApp::attach_window_layout() {
  if (auto* app = std::get_if<AppState>(&state_); app && app->window) {
    app->window->attach_layout(layout_);
    app->window->attach_view_times(view_times_);
  }
}

toolkit::Task RootApp::route(toolkit::Msg m) {
  if (const auto* r = m.get<RootMessage>()) return update(*r);
  if (m.empty()) return {};
  return update(RootMessage(AppMessage::of(std::move(m))));
}

toolkit::Program RootApp::program() {
  toolkit::Program p;
  p.update = [this](toolkit::Msg m) { return route(std::move(m)); };
  p.view = [this] { return view(); };
  p.subscription = [this] { return subscription(); };
  p.theme = [this] { return theme(); };
  p.title = [this] { return title(); };
  p.attach_layout = [this](const toolkit::LayoutQuery* query) {
    layout_ = query;
    attach_window_layout();
  };
  p.loop_ended = [this] {
    if (auto* app = std::get_if<AppState>(&state_); app && app->window) app->window->request_stop();
  };
  p.attach_view_times = [this](const toolkit::ViewTimes* times) {
    view_times_ = times;
    attach_window_layout();
  };
  p.content_shown = [this] {
    const auto* app = std::get_if<AppState>(&state_);
    return app && app->window && app->window->content_shown();
  };
  // Typed text that no field has asked for goes to the setup screen's address field while it shows,
  // then to the main window's composer.
  p.default_focus = [this]() -> std::optional<std::string> {
    if (const auto* setup = std::get_if<SetupState>(&state_))
      return url_field_shown(*setup) ? std::optional<std::string>(kUrlFieldId) : std::nullopt;
    const auto* app = std::get_if<AppState>(&state_);
    return app && app->window ? app->window->default_focus() : std::nullopt;
  };
  return p;
}

toolkit::Task RootApp::take_start_task() {
  if (const auto* setup = std::get_if<SetupState>(&state_)) {
    if (setup_task_taken_) return {};
    setup_task_taken_ = true;
    return setup_start_task(*setup, services_);
  }
  auto* app = std::get_if<AppState>(&state_);
  if (!app) return {};
  toolkit::Task t = std::move(app->start_task);
  app->start_task = {};
  return t;
}

toolkit::Theme RootApp::theme() const {
  if (const auto* app = std::get_if<AppState>(&state_); app && app->window) return app->window->theme();
  bool light = std::visit([](const auto& s) { return s.light; }, state_);
  return light ? toolkit::Theme::light() : toolkit::Theme::dark();
}

toolkit::Settings window_settings(const startup::CliOptions& options) {
  toolkit::Settings settings;
  settings.app_id = "VEKNative";
  settings.title = "VEKNative";
  settings.size = {options.window_width, options.window_height};
  settings.min_size = {960, 640};
  settings.decorations = false;
  return settings;
}

int run_windowed_with(const startup::CliOptions& options, SetupServices services, toolkit::Settings settings,
                      std::function<toolkit::Task(const AppState&)> on_handover, toolkit::Task boot) {
  std::unique_ptr<QGuiApplication> qapp;
  // The fonts' lookup needs none of the display: it runs while the application connects to it;
  // then the same thread registers the faces and fills the font database while the window is
  // made. Declared after the application object, so that its thread is joined before that goes.
  toolkit::FontsAhead fonts;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "veknative";
    static char* argv[] = {name, nullptr};
    qapp = std::make_unique<QGuiApplication>(argc, argv);
  }
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) fonts.application_made();
  GuiBootContext ctx = prepare_boot_context(options);
  RootState first = gui_boot_callback(ctx, services);
  RootApp app(std::move(first), std::move(services));
  app.on_handover = std::move(on_handover);
  toolkit::Task start = app.take_start_task();
  if (!start.empty())
    boot = boot.empty() ? std::move(start) : toolkit::Task::batch({std::move(boot), std::move(start)});
  // The renderer choice asks a short child process what OpenGL is, so that a window drawn on
  // the raster path never keeps the OpenGL driver loaded.
  toolkit::set_renderer_probe(startup::probe_gl_apart);
  std::string err = toolkit::run(settings, app.program(), std::move(boot));
  if (!err.empty()) {
    std::fprintf(stderr, "Error: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace veknative::setup
