// The setup screen's actions, the root update and the first state.
#pragma once

#include "setup/state.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::setup {

// The first state: the application when a Host URL is known, else the setup screen.
RootState boot_root_state(BootInputs inputs, const SetupServices& services);
// The setup screen's first work: the look for the tools when the first state left it to the
// blocking pool (SetupServices::discover_in_background), else nothing.
toolkit::Task setup_start_task(const SetupState& state, const SetupServices& services);

// The top-level update for one message. Returns the toolkit's work (window operations, exit).
toolkit::Task root_update(RootState& state, const RootMessage& message, const SetupServices& services);

// The id of the Host address field, and whether the screen shows it now.
inline constexpr std::string_view kUrlFieldId = "setup-url";
bool url_field_shown(const SetupState& s);

// What the screen's default (gold) button does now, the one Enter presses when no field or button
// has the keyboard: connect to the address given, prepare the runtime (again, after a failure),
// start the Host; none while nothing is to be pressed (a launch or a download running).
std::optional<SetupMessage::Kind> default_action(const SetupState& s);

// The top-level timers for the state, and Enter for the default button.
toolkit::Subscription root_subscription(const RootState& state);

// The given method when it is available, else the first available of Checkout, Managed, Npx.
std::optional<host::LaunchMethod> pick_launch_method(std::optional<host::LaunchMethod> current,
                                                     const host::HostTools& tools);

// The application's Host record: the launched process's, else one of source Relay or Url.
void set_host_runtime_info(AppState& app, bool relay_given, const host::HostProcess* launched);

// Folds one launch progress event into the state.
void apply_launch_progress(SetupState& s, const host::LaunchProgress& event);

// The setup actions (each returns at once; the jobs report through the state's queues).
void start_host_install(SetupState& s, const SetupServices& services);
void install_managed_host(SetupState& s, const SetupServices& services);
void poll_host_install(SetupState& s, const SetupServices& services);
void download_runtime(SetupState& s, const SetupServices& services);
void poll_runtime_download(SetupState& s, const SetupServices& services);
void stop_setup_host(SetupState& s);

// Whether the start would install the managed Host first.
bool install_rule_holds(const SetupState& s);
// The method the screen shows as selected.
std::optional<host::LaunchMethod> effective_method(const SetupState& s);

// What the command line asks of every Host this program starts: the Host version and strategy.
host::LaunchOptions launch_options_for(const startup::CliOptions& options);

// The launch thread's body: launches and reports Launched or Failed.
void run_setup_launch(LaunchJob job);

}  // namespace veknative::setup
