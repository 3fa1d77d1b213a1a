// The windowed start: the application settings and the loop over the setup screen and the main
// window.
#pragma once

#include <cstdint>
#include <span>

#include "startup/cli.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace veknative::windowed {

// The window icon compiled into the program (PNG bytes).
std::span<const std::uint8_t> window_icon_png();

// The settings the toolkit opens the window with: application id "VEKNative", the Inter font
// at 16 px with antialiasing, the options' window size, minimum 960 × 640, no system frame, and
// the icon decoded from `icon_png` (no icon when it does not decode).
toolkit::Settings application_settings(const startup::CliOptions& options,
                                       std::span<const std::uint8_t> icon_png = window_icon_png());

// Prepares the first state (with --launch: starts the Host first; a failure shows on the setup
// screen) and runs the window until it closes. 0 on a normal close, 1 with the toolkit's error.
int run_app(const startup::CliOptions& options);

}  // namespace veknative::windowed
