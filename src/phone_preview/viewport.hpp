// A page rendered headless at a phone's viewport: a Chromium-family browser found on this
// computer, run once with a screenshot option, its PNG returned. The browser runs at most 20 s
// and is ended with its children; its screenshot goes into a private temporary folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "phone_preview/config.hpp"

namespace veknative::phone_preview {

struct ViewportPng {
  std::string png;
  double width = 0;  // the clamped viewport, in CSS pixels
  double height = 0;
};

// VEK_CHROME (trimmed, a regular file), the usual application paths, then google-chrome,
// google-chrome-stable, chromium, chromium-browser, msedge, microsoft-edge on PATH (names outer).
Result<std::filesystem::path> find_browser();
// The device pixel ratio as the browser's command line takes it: the shortest text that reads
// back the same, without exponent or trailing zeros (1, 1.5, 2.625).
std::string dpr_text(double dpr);
Result<ViewportPng> capture_viewport_png(const ViewportConfig& viewport,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace veknative::phone_preview
