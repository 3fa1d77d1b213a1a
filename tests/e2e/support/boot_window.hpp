// The main window as the program's own boot hands it its Host: the command line parsed, the boot
// run with the system's services and the real window.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "setup/app.hpp"
#include "startup/cli.hpp"
#include "windowed/app_window.hpp"

namespace veknative::e2e {

struct BootedWindow {
  std::unique_ptr<setup::RootState> state;
  setup::AppState* handed = nullptr;      // the boot's hand-over, holding the window's first task
  windowed::AppWindow* window = nullptr;  // none when `error` says why
  std::string error;
};

// `args` as the program's command line (without its name).
inline BootedWindow boot_main_window(const std::vector<std::string>& args) {
  BootedWindow out;
  auto parsed = startup::parse_cli(args);
  if (!parsed.ok()) {
    out.error = "the command line was refused: " + parsed.error();
    return out;
  }
  setup::GuiBootContext context = setup::prepare_boot_context(parsed.value().options);
  setup::SetupServices services = setup::SetupServices::system();
  services.main_window = windowed::app_window_factory();
  out.state = std::make_unique<setup::RootState>(setup::gui_boot_callback(context, services));
  out.handed = std::get_if<setup::AppState>(out.state.get());
  out.window = out.handed ? dynamic_cast<windowed::AppWindow*>(out.handed->window.get()) : nullptr;
  if (!out.window) out.error = "the boot did not hand the Host to the main window";
  return out;
}

}  // namespace veknative::e2e
