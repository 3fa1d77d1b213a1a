// Display power for the phone preview: the policy of the phone-preview settings, the phone's
// request file, the applied mode and the state file for the Host's phone-preview bridge.
#include "app/phone_preview/display_power.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/state.hpp"
#include "app/phone_preview/payloads.hpp"
#include "app/phone_preview/texts.hpp"
#include "phone_preview/config.hpp"
#include "ui/text_keys/collab.hpp"
#include "ui/text_keys/preview.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"

namespace veknative::app {

namespace fs = std::filesystem;
using platform::DisplayMode;
using std::chrono::steady_clock;
using std::chrono::system_clock;

namespace {

constexpr const char* kRequestFile = "display.json";
constexpr const char* kStateFile = "display-state.json";

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// The standard library of this compiler offers either conversion.
system_clock::time_point to_system_time(fs::file_time_type t) {
#if defined(_MSC_VER)
  return std::chrono::time_point_cast<system_clock::duration>(std::chrono::clock_cast<system_clock>(t));
#else
  return std::chrono::time_point_cast<system_clock::duration>(std::chrono::file_clock::to_sys(t));
#endif
}

// The request file's modification time on the system clock, or none when it cannot be read.
struct RequestFileInfo {
  system_clock::time_point modified;
  std::uint64_t size = 0;
};
std::optional<RequestFileInfo> request_file_info(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  RequestFileInfo info;
  info.modified = to_system_time(written);
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(file, ec);
    if (!ec) info.size = size;
  }
  return info;
}

DisplayRequestStamp stamp_of(const RequestFileInfo& info) {
  DisplayRequestStamp stamp;
  stamp.size = info.size;
  const auto since_epoch = info.modified.time_since_epoch();
  if (since_epoch.count() < 0) return stamp;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  stamp.seconds = secs.count();
  stamp.nanoseconds =
      static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs).count());
  return stamp;
}

bool fresh(const DisplayRequest& request) { return request.age && *request.age <= kDisplayRequestLifetime; }

// The mode of the policy alone: "off" wins, then keep the screen on, else leave it.
DisplayMode policy_mode(const DisplayPowerState& s) {
  if (s.off) return DisplayMode::Off;
  return s.keep_awake ? DisplayMode::Awake : DisplayMode::Leave;
}

// Stores the new report; true when it differs from the last one in what the phone sees.
bool take_report(DisplayPowerState& s, platform::PowerReport report) {
  const bool changed = !s.last_report || s.last_report->woken != report.woken || s.last_report->mode != report.mode ||
                       s.last_report->method != report.method || s.last_report->detail != report.detail;
  s.last_report = std::move(report);
  return changed;
}

}  // namespace

DisplayConfig read_display_config(const fs::path& settings_file) {
  DisplayConfig config;
  auto text = read_text(settings_file);
  if (!text) return config;
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    // The defaults stand in; the file is named once and kept as it is.
    if (base::first_report(settings_file.string(), "not a JSON object"))
      base::logger("VEKNative::preview")
          ->warn(
              "preview: cannot read {}: not a JSON object; the display settings' defaults are used and the file is "
              "kept",
              base::log_escape(settings_file.string()));
    return config;
  }
  base::forget_report(settings_file.string());
  auto it = json.find("display");
  if (it == json.end()) return config;
  const char* keys[] = {"phone_control", "off", "keep_awake", "restore_on_leave"};
  DisplayConfig read = config;
  bool* fields[] = {&read.phone_control, &read.off, &read.keep_awake, &read.restore_on_leave};
  if (it->is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      auto field = it->find(keys[i]);
      if (field == it->end()) continue;
      if (!field->is_boolean()) return config;
      *fields[i] = field->get<bool>();
    }
  } else if (it->is_array() && it->size() <= 4) {
    for (std::size_t i = 0; i < it->size(); ++i) {
      if (!(*it)[i].is_boolean()) return config;
      *fields[i] = (*it)[i].get<bool>();
    }
  } else {
    return config;
  }
  return read;
}

Result<std::string, NoticeText> display_config_text(const fs::path& settings_file, const DisplayConfig& config) {
  // The whole record is written again, every key in its order: the file's other settings as it
  // holds them, the defaults where there is no file. A file that does not read is left as it is.
  phone_preview::PreviewConfig settings;
  std::error_code ec;
  if (fs::exists(settings_file, ec)) {
    auto text = read_text(settings_file);
    if (!text) return err(NoticeText(ui::text_key::ReadPathCannotOpen, {{"path", settings_file.string()}}));
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
      return err(NoticeText(ui::text_key::PathNotJSONObject, {{"path", settings_file.string()}}));
    auto read = phone_preview::parse_preview_config(*text);
    if (!read) return err(NoticeText(ui::text_key::PreviewSettingsUnreadable, {{"path", settings_file.string()}}));
    settings = std::move(*read);
  }
  settings.display.phone_control = config.phone_control;
  settings.display.off = config.off;
  settings.display.keep_awake = config.keep_awake && !config.off;
  settings.display.restore_on_leave = config.restore_on_leave;
  return phone_preview::preview_config_json(settings);
}

DisplayRequest read_display_request(const fs::path& folder, system_clock::time_point system_now) {
  DisplayRequest request;
  const fs::path file = folder / kRequestFile;
  auto info = request_file_info(file);
  if (!info) return request;
  if (info->modified <= system_now)
    request.age = std::chrono::duration_cast<std::chrono::nanoseconds>(system_now - info->modified);
  auto text = read_text(file);
  if (!text) return request;
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return request;
  if (auto state = json.find("state"); state != json.end() && state->is_string()) {
    const auto& word = state->get_ref<const std::string&>();
    if (equals_ascii_nocase(word, "awake"))
      request.state = DisplayMode::Awake;
    else if (equals_ascii_nocase(word, "off"))
      request.state = DisplayMode::Off;
  }
  if (auto seq = json.find("seq"); seq != json.end() && seq->is_number_unsigned())
    request.seq = seq->get<std::uint64_t>();
  return request;
}

bool copy_display_policy(DisplayPowerState& s, const DisplayConfig& config) {
  const bool keep_awake = config.keep_awake && !config.off;
  if (s.phone_control == config.phone_control && s.off == config.off && s.keep_awake == keep_awake &&
      s.restore_on_leave == config.restore_on_leave)
    return false;
  s.phone_control = config.phone_control;
  s.off = config.off;
  s.keep_awake = keep_awake;
  s.restore_on_leave = config.restore_on_leave;
  return true;
}

bool set_power_flags(PreviewSlice& preview, const DisplayConfig& config) {
  auto& s = preview.display_power;
  if (!copy_display_policy(s, config)) return false;
  s.applied_mode = policy_mode(s);
  // A phone request in force is not re-applied here: the next poll or re-check decides again.
  return take_report(
      s, platform::display_power_set(s.display_required, s.screen_off, s.applied_mode, display_power_calls(preview)));
}

platform::PowerCalls& display_power_calls(PreviewSlice& preview) {
  if (!preview.power_calls) preview.power_calls = platform::system_power_calls(preview.search_path);
  return *preview.power_calls;
}

bool apply_display_request(PreviewSlice& preview, std::optional<DisplayMode> request, steady_clock::time_point now) {
  auto& s = preview.display_power;
  const bool change_asked = request && static_cast<std::uint8_t>(*request) != 0;
  DisplayMode mode;
  if (change_asked) {
    s.refused = !s.phone_control;
    if (s.off)
      mode = DisplayMode::Off;
    else if (s.phone_control)
      mode = static_cast<std::uint8_t>(*request) > 1 ? DisplayMode::Off : DisplayMode::Awake;
    else
      mode = policy_mode(s);
  } else {
    // "leave", or no request; restore_on_leave does not change the mode.
    s.refused = false;
    mode = policy_mode(s);
  }
  s.applied_mode = mode;
  auto report = platform::display_power_set(s.display_required, s.screen_off, mode, display_power_calls(preview));
  s.last_check = now;
  return take_report(s, std::move(report));
}

bool poll_display_request(PreviewSlice& preview, const fs::path& folder, steady_clock::time_point now,
                          system_clock::time_point system_now) {
  auto& s = preview.display_power;
  auto info = request_file_info(folder / kRequestFile);
  if (!info) {
    if (!s.request_stamp) return false;
    s.request_stamp.reset();
    return apply_display_request(preview, std::nullopt, now);
  }
  const DisplayRequestStamp stamp = stamp_of(*info);
  if (s.request_stamp && *s.request_stamp == stamp) {
    // The same request: only a screen kept off needs to notice that it has expired.
    if (s.applied_mode != DisplayMode::Off) return false;
    if (s.last_check && now - *s.last_check < kScreenOffRecheck) return false;
    s.last_check = now;
    if (!fresh(read_display_request(folder, system_now))) return apply_display_request(preview, std::nullopt, now);
    return false;
  }
  s.request_stamp = stamp;
  const DisplayRequest request = read_display_request(folder, system_now);
  s.seq = request.seq;
  return apply_display_request(preview, fresh(request) ? std::optional<DisplayMode>(request.state) : std::nullopt, now);
}

std::string display_state_json(const DisplayPowerState& s, system_clock::time_point at) {
  nlohmann::json state = nlohmann::json::object();
  const auto& report = s.last_report;
  state["applied"] = report && report->method != platform::DisplayMethod::Unsupported &&
                     report->method != platform::DisplayMethod::Failed;
  state["backend"] = "SetThreadExecutionState / SC_MONITORPOWER";
  state["detail"] = report ? report->detail : std::string("no request yet");
  state["method"] = report ? std::string(platform::display_method_name(report->method)) : std::string("idle");
  state["policy"] = {{"keepAwake", s.keep_awake && !s.off},
                     {"off", s.off},
                     {"phoneControl", s.phone_control},
                     {"restoreOnLeave", s.restore_on_leave}};
  state["refused"] = s.refused;
  state["seq"] = s.seq;
  state["state"] = std::string(platform::display_mode_name(s.applied_mode));
  state["supported"] = true;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  state["updatedAt"] = static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  state["woken"] = report ? report->woken : false;
  return state.dump();
}

effect::WriteFile display_state_write(const PreviewSlice& preview, const fs::path& folder,
                                      system_clock::time_point at) {
  // A failed write is tried again with the next changed report: it answers nothing.
  return {(folder / kStateFile).string(),
          display_state_json(preview.display_power, at),
          effect::FileWriteKind::InFolder,
          {}};
}

namespace {

void write_display_state(const PreviewSlice& preview, EffectSink& effects) {
  auto write = display_state_write(preview, *preview.preview_dir);
  effects.write_file(std::move(write.path), std::move(write.bytes), write.how, std::move(write.answer));
}

}  // namespace

bool display_power_tick(PreviewSlice& preview, steady_clock::time_point now, EffectSink& effects) {
  if (!preview.preview_dir) return false;
  if (preview.display_power_ticked_at && now - *preview.display_power_ticked_at < std::chrono::seconds(1)) return false;
  preview.display_power_ticked_at = now;
  const bool policy_changed = set_power_flags(preview, preview.display_config);
  const bool request_changed = poll_display_request(preview, *preview.preview_dir, now);
  if (policy_changed || request_changed) write_display_state(preview, effects);
  return policy_changed || request_changed;
}

// The settings toggle: flips one policy flag (0 off, 1 keep_awake, 2 phone_control,
// 3 restore_on_leave) and asks for the settings file's write; the answer applies it.
std::optional<NoticeText> toggle_display_power(PreviewSlice& preview, std::uint8_t selector, EffectSink& effects) {
  DisplayConfig next = preview.display_config;
  switch (selector) {
    case 0:
      next.off = !next.off;
      if (next.off) next.keep_awake = false;
      break;
    case 1:
      next.keep_awake = !next.keep_awake;
      if (next.keep_awake) next.off = false;
      break;
    case 2: next.phone_control = !next.phone_control; break;
    case 3: next.restore_on_leave = !next.restore_on_leave; break;
    default: return std::nullopt;
  }
  if (!preview.preview_dir) return std::nullopt;
  const fs::path settings_file = *preview.preview_dir / "preview.json";
  auto text = display_config_text(settings_file, next);
  if (!text) return text.error();
  effects.write_file(settings_file.string(), std::move(*text), effect::FileWriteKind::Settings,
                     [next, path = settings_file.string()](std::optional<std::string> error) {
                       return msg::DisplayConfigSaved(DisplayConfigWritten{next, std::move(path), std::move(error)});
                     });
  return std::nullopt;
}

std::optional<NoticeText> apply_saved_display_config(PreviewSlice& preview, DisplayConfigWritten written,
                                                     EffectSink& effects) {
  if (written.error) {
    // The system's words name the file already ("write <path>: <cause>"): the cause is kept.
    std::string_view cause = *written.error;
    if (const std::string head = fmt::format("write {}: ", written.path); cause.starts_with(head))
      cause.remove_prefix(head.size());
    return NoticeText(ui::text_key::CannotWritePathReason, {{"path", written.path}, {"reason", std::string(cause)}});
  }
  preview.display_config = written.config;
  if (preview.preview_dir && set_power_flags(preview, preview.display_config)) write_display_state(preview, effects);
  return std::nullopt;
}

}  // namespace veknative::app
