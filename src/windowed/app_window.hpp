// The main window over the App: what the setup screen hands a known Host to.
#pragma once

#include <memory>

#include "app/app.hpp"
#include "setup/main_window.hpp"
#include "startup/cli.hpp"

namespace veknative::windowed {

class AppWindow final : public setup::MainWindow {
 public:
  explicit AppWindow(std::unique_ptr<app::App> app) : app_(std::move(app)) {}
  toolkit::Task update(toolkit::Msg message) override;
  toolkit::Element view() const override { return app_->view(); }
  toolkit::Subscription subscription() const override { return app_->subscription(); }
  toolkit::Theme theme() const override;
  void request_stop() override;
  // Applies the App's pending move onto the relay's Host once the App is quiet.
  std::optional<toolkit::Task> switch_to_pending_host() override;
  // The selected session's transcript is on screen with its items.
  bool content_shown() const override;
  bool connected() const override;
  std::optional<std::string> default_focus() const override;
  void attach_layout(const toolkit::LayoutQuery* query) override { app_->attach_layout(query); }
  void attach_view_times(const toolkit::ViewTimes* times) override { app_->attach_view_times(times); }

  app::App& app() { return *app_; }
  const app::App& app() const { return *app_; }

 private:
  std::unique_ptr<app::App> app_;
};

// Records which Host the App works with: the launch record's when one is given, else the one
// the relay start-up carries, else a Host of source Relay (a relay URL was given) or Url.
void set_host_runtime_info(app::App& app, bool relay_given, const host::HostProcess* launched);

// How the App is built: the environment (configuration root, services, the Host link); the
// real program uses `system_environment`.
using EnvironmentMaker = std::function<app::AppEnvironment()>;
app::AppEnvironment system_environment();

// The factory the setup screen calls at the hand-over (and the boot with a known Host): builds
// the App from the options and the endpoint, with the root view installed, takes the relay
// start-up record out of its slot, and records the Host's runtime information. Without a maker
// the App gets `system_environment` and registers the screenshot chords with the desktop.
// The App's inputs from the command line and the Host it works with.
app::AppInputs app_inputs_from_cli(const startup::CliOptions& cli, app::HostEndpoint endpoint);

setup::MainWindowFactory app_window_factory(EnvironmentMaker environment = {});

}  // namespace veknative::windowed
