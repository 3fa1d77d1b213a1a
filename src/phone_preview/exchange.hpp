// The program's side of the phone-preview exchange folder `pc-preview`: the preview's state, the
// settings with their hot reload, the rule that turns the preview on, the frame pacing that the
// plugin's `watch.json` drives, and the published target and web-server lists.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/screen.hpp"
#include "phone_preview/config.hpp"
#include "phone_preview/target.hpp"

namespace veknative::phone_preview {

using platform::ScreenWindow;

// "owner — trimmed title", or the owner alone for a blank title.
std::string window_label(const ScreenWindow& window);

enum class UnsupportedKind { Platform, Permission };
struct WindowListUnsupported {
  UnsupportedKind kind = UnsupportedKind::Platform;
  std::string reason;
};

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct PreviewState {
  std::filesystem::path dir;
  std::filesystem::path config_path;
  std::vector<std::string> web_targets;
  PreviewConfig config;
  std::optional<std::string> last_error;
  std::optional<std::string> detected_cdp_endpoint;
  std::optional<SelectedTarget> selected;
  bool frame_source_known = false;
  std::uint32_t frame_source_width = 0;
  std::uint32_t frame_source_height = 0;
  float frame_source_scale = 1.0f;
  SteadyTime capture_started_at{};
  std::optional<SteadyTime> last_frame_at;
  std::uint64_t frames_captured = 0;
  float app_window_x = 0, app_window_y = 0;
  bool config_file_present = false;
  std::optional<WallTime> config_file_mtime;
  bool capture_in_flight = false;
  bool config_loaded_at_start = false;
  bool pairing_service_running = false;
};

// The state for the exchange folder `dir`: settings from its `preview.json` (else the defaults),
// the phone's last choice from `target.json`, a first frame due at once. Creates nothing.
PreviewState open_preview_state(const std::filesystem::path& dir, SteadyTime now = std::chrono::steady_clock::now());

// Re-reads `preview.json` when its modification time changed (a deleted or broken file gives the
// defaults). The first step of every pacing check.
void hot_reload_preview_config(PreviewState& state);
// Re-reads `preview.json` at once; a failed load keeps the settings in force.
void reload_preview_config(PreviewState& state);

// On when `VEK_PHONE_PREVIEW` is set (read each call), the `enabled` setting, or, without a
// settings file at start, a running LAN pairing service.
bool phone_preview_on(const PreviewState& state);

// The frame interval of an fps setting: 1000 / fps ms, 1 s below 2.
std::chrono::milliseconds frame_interval(std::uint8_t fps);

// A phone watches: `watch.json` modified at most 5 s before `wall_now` (a future time counts).
bool phone_watching(const PreviewState& state, WallTime wall_now);

// A frame is due: the settings reloaded, the preview on, no capture under way, `watch.json`
// modified at most 5 s before `wall_now` (a future time counts), and a frame interval since the
// last capture started.
bool preview_capture_due(PreviewState& state, SteadyTime now, WallTime wall_now = std::chrono::system_clock::now());

// The end of a capture: counted on success, its text kept as the last error on failure.
void record_capture_result(PreviewState& state, const Status& result,
                           SteadyTime now = std::chrono::steady_clock::now());

// Writes `targets.json`: the program itself, the choice, the windows and the web targets.
Status write_preview_targets(const PreviewState& state, const std::vector<ScreenWindow>& windows,
                             bool screen_capture_allowed, const std::optional<WindowListUnsupported>& unsupported);
// Writes `web.json`: the development servers found.
Status write_web_targets(const PreviewState& state);
// "Dev server :" and what follows the URL's last ':'.
std::string web_target_label(const std::string& url);

// The settings' `window` text, else `VEK_PREVIEW_WINDOW`, trimmed, when not empty.
std::optional<std::string> preview_window_from_env(const PreviewState& state);
// The settings' `cdp`, else `VEK_PREVIEW_CDP`, trimmed, when not empty. An endpoint only found by
// probing (`detected_cdp_endpoint`) is not among them: whatever listens on a usual port (another
// user's program, anything at all) would become the phone's picture and take its input in place
// of the program's own window; a browser is shared by naming its endpoint.
std::optional<std::string> preview_cdp_from_env(const PreviewState& state);

}  // namespace veknative::phone_preview
