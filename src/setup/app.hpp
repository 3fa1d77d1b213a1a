// The windowed application: the root program over the setup screen and the hand-over window.
#pragma once

#include "setup/actions.hpp"
#include "setup/view.hpp"
#include "toolkit/runtime.hpp"

namespace veknative::setup {

class RootApp {
 public:
  using Message = RootMessage;
  RootApp(BootInputs inputs, SetupServices services);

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
