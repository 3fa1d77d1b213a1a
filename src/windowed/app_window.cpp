#include "windowed/app_window.hpp"
#include "windowed/desktop_preview.hpp"

#include <cstdlib>

#include "windowed/phone_services.hpp"
#include "cast/store_file.hpp"
#include "windowed/cast_centre.hpp"
#include "windowed/cast_pages.hpp"

#include "app/export/reply_exporter.hpp"
#include "app/git/update.hpp"
#include "app/models/tasks.hpp"
#include "app/relay/links.hpp"
#include "app/relay/update.hpp"
#include "app/window/view_root.hpp"
#include "app/slices.hpp"
#include "base/config_root.hpp"
#include "base/log.hpp"
#include "setup/actions.hpp"
#include "startup/cli.hpp"
#include "startup/relay_startup.hpp"
#include "windowed/update_port.hpp"

namespace veknative::windowed {

toolkit::Task AppWindow::update(toolkit::Msg message) {
  const auto* m = message.get<app::Message>();
  if (!m) {
    if (!message.empty()) app_->log_foreign_message(message.type());
    return {};
  }
  return app_->update(*m);
}

std::optional<toolkit::Task> AppWindow::switch_to_pending_host() {
  if (!app_->pending_relay_host || !app_->quiet_for_host_switch()) return std::nullopt;
  app::HostEndpoint endpoint = std::move(*app_->pending_relay_host);
  app_->pending_relay_host.reset();
  return app_->switch_to_relay_host(std::move(endpoint));
}

bool AppWindow::content_shown() const {
  const auto& model = app_->session_model;
  return app_->transcript.transcript_ready && model.selected_session_id && model.open_session &&
         model.open_session->session_id == *model.selected_session_id && !model.open_session->items.empty();
}

bool AppWindow::connected() const { return app_->session_model.connection == model::Connection::Connected; }

std::optional<std::string> AppWindow::default_focus() const { return app_->default_focus(); }

toolkit::Theme AppWindow::theme() const { return app_->theme(); }

void AppWindow::request_stop() { app_->request_stop_services(); }

void set_host_runtime_info(app::App& app, bool relay_given, const host::HostProcess* launched) {
  if (launched) {
    app.host_runtime = launched->record();
    return;
  }
  if (app.relay.relay_startup && app.relay.relay_startup->host_runtime) {
    app.host_runtime = *app.relay.relay_startup->host_runtime;
    return;
  }
  app::HostRuntimeInfo info;
  info.source = relay_given ? host::HostSource::Relay : host::HostSource::Url;
  app.host_runtime = info;
}

app::AppEnvironment system_environment() {
  app::AppEnvironment env;
  env.config_root = base::config_root();
  env.services.exporter = app::make_reply_exporter();
  auto cast_routes = std::make_shared<CastRoutes>();
  connect_relay_cast_control(cast_routes);
  env.services.cast =
      make_cast_centre(cast::cast_dir(), headless_cast_page_renderer(), spawn_cast_display, cast_routes);
  env.services.updater = make_system_updater();
  env.services.relay = app::make_relay_access();
  env.services.catalog = app::models_feature::make_model_catalog_source();
  env.services.git = app::git::make_git_info();
  env.services.preview = make_desktop_preview();
  PhoneServiceOptions phone_options;
  phone_options.cast_routes = cast_routes;
  phone_options.system_shortcuts = true;
  env.services.window = std::make_shared<PhoneServices>(
      [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      phone_options);
  return env;
}

app::AppInputs app_inputs_from_cli(const startup::CliOptions& cli, app::HostEndpoint endpoint) {
  app::AppInputs in;
  in.host_endpoint = std::move(endpoint);
  in.session = cli.session;
  in.cwd = cli.cwd;
  in.language = app::ui_language_for(cli.chinese);
  in.light = cli.light;
  in.open_files = cli.open_files;
  in.open_settings = cli.open_settings;
  in.pick_image = cli.pick_image;
  in.trajectory = cli.trajectory;
  in.virtualized = cli.virtualized;
  in.auto_session = cli.auto_session;
  in.open_terminal = cli.open_terminal;
  in.open_jobs = cli.open_jobs;
  in.open_schedules = cli.open_schedules;
  in.new_model = cli.new_model;
  in.window_width = cli.window_width;
  in.window_height = cli.window_height;
  in.relay_given = cli.relay.has_value();
  in.host_given = cli.url_check.url && cli.url_check.url->base == in.host_endpoint.base;
  in.relay_url = cli.relay;
  in.relay_account = cli.relay_account;
  in.relay_password = cli.relay_password;
  in.invite = cli.invite;
  in.update_server = cli.update_server;
  in.update_source = cli.update_source;
  in.update_manifest = cli.update_manifest;
  in.update_channel = cli.update_channel;
  return in;
}

setup::MainWindowFactory app_window_factory(EnvironmentMaker environment) {
  return [environment = std::move(environment)](
             setup::MainWindowRequest request) -> std::pair<std::unique_ptr<setup::MainWindow>, toolkit::Task> {
    bool relay_given = request.options.relay.has_value();
    app::AppInputs inputs = app_inputs_from_cli(request.options, request.endpoint);
    if (request.launched) inputs.launched_host_pid = static_cast<std::uint32_t>(request.launched->pid());
    inputs.language = app::ui_language_for(request.chinese);  // the setup screen's language carries over
    inputs.services_after_first_frame = true;                 // the window's first frame does not wait for them
    app::AppEnvironment env = environment ? environment() : system_environment();
    auto [created, task] = app::App::create(std::move(inputs), std::move(env));
    app::App& a = *created;
    a.root_view = app::view_root;
    a.ui_language = app::ui_language_for(request.chinese);
    a.window.window_maximized = request.maximized;  // the setup screen's flag carries over
    if (a.translations.chinese != request.chinese) {
      a.translations.chinese = request.chinese;
      ++a.translations.revision;
    }
    a.relay.relay_startup = startup::take_relay_startup();
    // The relay that started before the window carries on as the window's relay link.
    if (app::relay_panel::adopt_relay_startup(a.relay, request.endpoint.base))
      base::logger("VEKNative::relay::gui")->info("relay gui: the window took over the relay started before it");
    a.relay.relay_trusted_host = std::move(request.trusted_host);
    set_host_runtime_info(a, relay_given, request.launched);
    base::logger("VEKNative::windowed")->info("main window opened for {}", request.endpoint.base);
    return {std::make_unique<AppWindow>(std::move(created)), std::move(task)};
  };
}

}  // namespace veknative::windowed
