// The windowed application: the root program over the setup screen and the hand-over window.
#pragma once

#include "setup/actions.hpp"
#include "setup/view.hpp"
#include "toolkit/runtime.hpp"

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

// Builds the context: with --launch starts the Host now (a failure becomes the notice), else
// takes the URL and the URL error of the options.
GuiBootContext prepare_boot_context(const startup::CliOptions& options);

// The first state from the context; may be called more than once, the launched Host reaches
// only the first state.
RootState gui_boot_callback(const GuiBootContext& context, const SetupServices& services);

class RootApp {
 public:
  using Message = RootMessage;
  RootApp(RootState state, SetupServices services);

  toolkit::Task update(const RootMessage& m);
  toolkit::Element view() const { return root_view(state_); }
  toolkit::Subscription subscription() const { return root_subscription(state_); }
  toolkit::Theme theme() const;
  std::string title() const { return "VEKNative"; }

  RootState& state() { return state_; }
  const RootState& state() const { return state_; }
  // Called once when the state has become the application (tests use it to end the loop).
  std::function<toolkit::Task(const AppState&)> on_handover;

 private:
  SetupServices services_;
  RootState state_;
};

// Runs the windowed application until its window closes; returns the exit status. With
// `--launch` the Host is started before the window opens; a failure shows on the setup screen.
int run_windowed(const startup::CliOptions& options);
// The same with chosen services and an optional first task (tests).
int run_windowed_with(const startup::CliOptions& options, SetupServices services,
                      std::function<toolkit::Task(const AppState&)> on_handover = nullptr,
                      toolkit::Task boot = {});

}  // namespace veknative::setup
