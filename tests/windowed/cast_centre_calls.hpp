// The cast centre's calls as the window makes them, with the store writes they leave to a lane run
// at once on the test's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/services.hpp"

namespace vektest {

// Switches the service's mode and writes what goes with it.
inline void start_now(veknative::app::CastCentre& centre, std::uint8_t mode) {
  if (auto work = centre.start_service(mode)) (void)work();
}

// Casts the content to the display: its files written, then the window's part; none, or why not.
inline std::optional<veknative::app::CastFailure> cast_now(
    veknative::app::CastCentre& centre, const veknative::app::CastContent& content, const std::string& display,
    const std::optional<veknative::app::CastMonitor>& second_screen) {
  const veknative::app::CastFilesWritten written = centre.cast_files_to_display(content, display, second_screen)();
  if (written.error) return veknative::app::CastFailure{false, *written.error};
  return centre.show_cast(written);
}

}  // namespace vektest
