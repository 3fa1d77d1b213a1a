// Display power for the phone preview, the App's part: the display policy of the phone-preview
// settings, the phone's request in `display.json` of the exchange folder, the mode that results
// and the report in `display-state.json` that the Host's phone-preview bridge reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/context.hpp"
#include "app/core/display_power_records.hpp"
#include "app/core/notice.hpp"
#include "app/phone_preview/payloads.hpp"
#include "base/result.hpp"
#include "platform/display_power.hpp"

namespace veknative::app {

struct PreviewSlice;  // state.hpp

// The display section of a phone-preview settings file: an object with the four keys, or an array
// of up to four booleans in the order phone_control, off, keep_awake, restore_on_leave; what is
// missing keeps its default. A missing or unreadable file, or a section of the wrong form, gives
// the defaults.
DisplayConfig read_display_config(const std::filesystem::path& settings_file);
// The settings file's text with `config` as its display section (`keep_awake` written false while
// `off` is set), the file's other settings kept; or why not: a file that holds no JSON object is
// left alone and reported.
Result<std::string, NoticeText> display_config_text(const std::filesystem::path& settings_file,
                                                    const DisplayConfig& config);

// Copies the policy of `config` into the state (keep awake only while off is not set): false when
// the state already held it.
bool copy_display_policy(DisplayPowerState& state, const DisplayConfig& config);

// A request of the phone as read from `display.json`.
struct DisplayRequest {
  std::optional<std::chrono::nanoseconds> age;  // none: no file, or modified in the future
  platform::DisplayMode state = platform::DisplayMode::Leave;
  std::uint64_t seq = 0;
};

// A request counts for this long after its file was last written (inclusive).
inline constexpr std::chrono::seconds kDisplayRequestLifetime{30};
// While the screen is off the request file is re-read at most this often.
inline constexpr std::chrono::seconds kScreenOffRecheck{5};

// A new policy is applied at once: true when the report changed.
bool set_power_flags(PreviewSlice& preview, const DisplayConfig& config);
// The calls that change the display, made on first use (from the search path) when none was given.
platform::PowerCalls& display_power_calls(PreviewSlice& preview);
// Applies the phone's request (none counts as "leave") under the policy: true when the report
// changed.
bool apply_display_request(PreviewSlice& preview, std::optional<platform::DisplayMode> request,
                           std::chrono::steady_clock::time_point now);
// Looks at `display.json` in the exchange folder and applies what changed: true when the report
// changed. `system_now` is the wall-clock time that the request's age is measured against.
bool poll_display_request(PreviewSlice& preview, const std::filesystem::path& folder,
                          std::chrono::steady_clock::time_point now,
                          std::chrono::system_clock::time_point system_now = std::chrono::system_clock::now());
// The request in `display.json` of the folder.
DisplayRequest read_display_request(
    const std::filesystem::path& folder,
    std::chrono::system_clock::time_point system_now = std::chrono::system_clock::now());
// The report that the bridge reads: one compact JSON object with its keys in ascending order.
std::string display_state_json(const DisplayPowerState& state, std::chrono::system_clock::time_point at);
// The write of `display-state.json` in the exchange folder (which must exist): replaced whole, and
// answering nothing (a failed write is tried again with the next changed report).
effect::WriteFile display_state_write(const PreviewSlice& preview, const std::filesystem::path& folder,
                                      std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
// The tick's step: at most once a second the policy is applied again and the phone's request
// polled, and the state file's write is asked for after a changed report; true when the display
// state changed. Nothing while the App has no exchange folder.
bool display_power_tick(PreviewSlice& preview, std::chrono::steady_clock::time_point now, EffectSink& effects);
// The settings toggle: flips one flag of the policy (0 off, 1 keep_awake, 2 phone_control,
// 3 restore_on_leave) and asks for the settings file's write, whose answer (DisplayConfigSaved)
// applies it; a settings file that cannot be read leaves the policy as it was and gives its error
// for the status line.
std::optional<NoticeText> toggle_display_power(PreviewSlice& preview, std::uint8_t selector, EffectSink& effects);
// The settings file's write answered: the policy it holds is applied (the state file's write asked
// for after a changed report); a failed write leaves the policy as it was and gives its error.
std::optional<NoticeText> apply_saved_display_config(PreviewSlice& preview, DisplayConfigWritten written,
                                                     EffectSink& effects);

}  // namespace veknative::app
