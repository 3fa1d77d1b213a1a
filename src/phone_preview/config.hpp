// The phone preview's settings file `preview.json` in the exchange folder: its record, the strict
// reading rules with their clamps, and the save of the display options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::phone_preview {

// The page a browser started for the preview opens.
struct ViewportConfig {
  std::string url;
  std::uint32_t width = 390;
  std::uint32_t height = 844;
  double dpr = 3.0;
  friend bool operator==(const ViewportConfig&, const ViewportConfig&) = default;
};

// The viewport as a browser page is sized with it: width 240..1920, height 320..3840, dpr 1..4
// (a dpr that is not finite is 1).
struct ClampedViewport {
  std::uint32_t width = 390;
  std::uint32_t height = 844;
  double dpr = 3.0;
};
ClampedViewport clamp_viewport(const ViewportConfig& viewport);

// What happens to the computer's display while a phone watches or controls it.
struct DisplayOptions {
  bool phone_control = false;
  bool off = false;
  bool keep_awake = false;
  bool restore_on_leave = true;
  friend bool operator==(const DisplayOptions&, const DisplayOptions&) = default;
};
// The options as one 32-bit value, a byte per option: phone_control, off, keep_awake,
// restore_on_leave from the lowest byte up.
std::uint32_t display_flags(const DisplayOptions& options);
DisplayOptions display_options_of(std::uint32_t flags);

struct PreviewConfig {
  bool enabled = false;
  std::uint8_t fps = 2;
  std::uint32_t width = 1280;  // 0: the captured width
  std::uint8_t quality = 70;
  bool control = false;
  std::optional<std::string> cdp;
  std::optional<std::string> window;
  double inset_top = 0.0;  // "insetTop"
  std::optional<ViewportConfig> viewport;
  DisplayOptions display;
  friend bool operator==(const PreviewConfig&, const PreviewConfig&) = default;
};

// Reads a settings document: an object (keys matched exactly, unknown keys skipped) or an array of
// the fields in order; a repeated key, a wrong type or a number that does not fit its field makes
// it unreadable (none). The clamps are applied: fps 1..30, width 0 or 320..4096, quality 30..95.
std::optional<PreviewConfig> parse_preview_config(std::string_view text);
// The same for a file; none when it cannot be read.
std::optional<PreviewConfig> load_preview_config(const std::filesystem::path& path);

// The file's text: every key in the record's order, nulls for what is unset, two-space indentation.
std::string preview_config_json(const PreviewConfig& config);

// Stores `flags` as the display options of `config` (keep_awake false while off is set) and
// rewrites the file at `path`; on an error `config` keeps its old options and the file stays.
Status save_preview_display(PreviewConfig& config, const std::filesystem::path& path, std::uint32_t flags);

}  // namespace veknative::phone_preview
