// The main window that takes over from the setup screen once a Host is known. The setup module
// only routes messages, frames and timers to it; the program's windowed start supplies the
// factory that builds it (the application module lies further down the chain of modules).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "host/launch.hpp"
#include "startup/cli.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::setup {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // One message of the main window (a message its own views, tasks or timers produced).
  virtual toolkit::Task update(toolkit::Msg message) = 0;
  virtual toolkit::Element view() const = 0;
  virtual toolkit::Subscription subscription() const = 0;
  virtual toolkit::Theme theme() const = 0;
  // After every update of the main window: moves to a pending other Host when the window is quiet.
  // The move's task when it did so (the Host the setup screen had started is then no longer
  // needed); none when it did not.
  virtual std::optional<toolkit::Task> switch_to_pending_host() { return std::nullopt; }
  // Whether the window shows its main content, the open session's transcript (start-up
  // measurements).
  virtual bool content_shown() const { return false; }
  // Whether the window is connected to its Host now.
  virtual bool connected() const { return false; }
  // The text field typed text goes to when no widget has the keyboard (none: no such field).
  virtual std::optional<std::string> default_focus() const { return std::nullopt; }
  // Hands the window the runtime's layout query (null when the runtime goes).
  virtual void attach_layout(const toolkit::LayoutQuery* query) { (void)query; }
  // Hands the window the runtime's timing of view builds (null when the runtime goes).
  virtual void attach_view_times(const toolkit::ViewTimes* times) { (void)times; }
  // The window's loop has ended: its services are asked to stop (not waited for) while the
  // window itself is torn down.
  virtual void request_stop() {}
};

// What the main window is built from at the hand-over (or at start with a known Host).
struct MainWindowRequest {
  startup::CliOptions options;  // an independent copy of the command line
  vek::wire::HostEndpoint endpoint;
  bool chinese = false;
  bool maximized = false;
  std::optional<std::string> trusted_host;
  const host::HostProcess* launched = nullptr;  // the Host the setup screen or --launch started
};

// Builds the main window and the task it starts with.
using MainWindowFactory =
    std::function<std::pair<std::unique_ptr<MainWindow>, toolkit::Task>(MainWindowRequest request)>;

}  // namespace veknative::setup
