// The windowed application: the root program over the setup screen and the main window.
#pragma once

#include "cloud/host_start.hpp"
#include "setup/actions.hpp"
#include "setup/view.hpp"
#include "startup/relay_startup.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace veknative::setup {

// What the windowed start prepares before the toolkit runs: copied afresh into every first state,
// except the Host started for --launch, which a one-shot slot hands over exactly once.
struct GuiBootContext {
  startup::CliOptions options;
  std::optional<vek::wire::HostEndpoint> host_address;
  std::optional<std::string> trusted_host;
  std::optional<std::string> notice;
  std::shared_ptr<LaunchSlot> launched_host_slot = std::make_shared<LaunchSlot>();
};

// Builds the context. With --launch or a relay URL, the trusted host remembered in the relay
// window preferences (when not blank). With --launch starts the Host now, as the setup screen
// would, with that trusted host and the options' Host version (a failure, with its causes,
// becomes the notice); else takes the URL and the URL error of the options. `launch` replaces
// the Host start (tests).
using LocalLauncher = std::function<Result<host::HostLaunch, host::LaunchError>(cloud::HostStart start)>;
GuiBootContext prepare_boot_context(const startup::CliOptions& options,
                                    const std::filesystem::path& relay_prefs = startup::relay_gui_prefs_path(),
                                    const LocalLauncher& launch = cloud::start_host);

// The first state from the context; may be called more than once, the launched Host reaches
// only the first state.
RootState gui_boot_callback(const GuiBootContext& context, const SetupServices& services);

class RootApp {
 public:
  using Message = RootMessage;
  RootApp(RootState state, SetupServices services);

  toolkit::Task update(const RootMessage& m);
  // Any message of the window: root messages go to `update`, every other message is the main
  // window's own (its views, tasks and timers yield them unwrapped).
  toolkit::Task route(toolkit::Msg m);
  // The toolkit program over this object.
  toolkit::Program program();
  toolkit::Element view() const { return root_view(state_); }
  toolkit::Subscription subscription() const { return root_subscription(state_); }
  // The first task: the main window's when the first state already holds one, else the setup
  // screen's (the look for the tools); taken once.
  toolkit::Task take_start_task();
  toolkit::Theme theme() const;
  std::string title() const { return "VEKNative"; }

  RootState& state() { return state_; }
  const RootState& state() const { return state_; }
  // Called once when the state has become the application (tests use it to end the loop).
  std::function<toolkit::Task(const AppState&)> on_handover;

 private:
  // Hands the main window the runtime's layout query and view timing once it is there.
  void attach_window_layout();
  SetupServices services_;
  bool setup_task_taken_ = false;
  RootState state_;
  const toolkit::LayoutQuery* layout_ = nullptr;
  const toolkit::ViewTimes* view_times_ = nullptr;
};

// The window settings of the program: application id, size from the options, minimum size
// 960 × 640, no system frame, the default text and the icon.
toolkit::Settings window_settings(const startup::CliOptions& options);

// Runs the windowed application until its window closes; returns the exit status. With
// `--launch` the Host is started before the window opens; a failure shows on the setup screen.
// `services.main_window` builds the main window at the hand-over; `on_handover` (tests) runs
// once when the state has become the application, `boot` is a first task (tests).
int run_windowed_with(const startup::CliOptions& options, SetupServices services, toolkit::Settings settings,
                      std::function<toolkit::Task(const AppState&)> on_handover = nullptr, toolkit::Task boot = {});

}  // namespace veknative::setup
