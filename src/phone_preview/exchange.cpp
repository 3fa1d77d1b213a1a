// The exchange folder's state, pacing and published lists.
#include "phone_preview/exchange.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "phone_preview/files.hpp"

namespace veknative::phone_preview {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::optional<std::string> trimmed(std::string_view text) {
  const auto t = base::trim_unicode(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return trimmed(v);
}

void reload_from_disk(PreviewState& state, bool keep_on_failure) {
  auto loaded = load_preview_config(state.config_path);
  if (loaded)
    state.config = std::move(*loaded);
  else if (!keep_on_failure)
    state.config = PreviewConfig{};
  state.config_file_mtime = modified_at(state.config_path);
  state.config_file_present = state.config_file_mtime.has_value();
}

std::string dump(const nlohmann::json& doc) {
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string window_label(const ScreenWindow& window) {
  const auto title = base::trim_unicode(window.title);
  if (title.empty()) return window.app_name;
  return fmt::format("{} \u2014 {}", window.app_name, title);
}

std::string web_target_label(const std::string& url) {
  const auto cut = url.rfind(':');
  return "Dev server :" + (cut == std::string::npos ? url : url.substr(cut + 1));
}

PreviewState open_preview_state(const fs::path& dir, SteadyTime now) {
  PreviewState state;
  state.dir = dir;
  state.config_path = dir / "preview.json";
  auto loaded = load_preview_config(state.config_path);
  state.config_loaded_at_start = loaded.has_value();
  if (loaded) state.config = std::move(*loaded);
  state.config_file_mtime = modified_at(state.config_path);
  state.config_file_present = state.config_file_mtime.has_value();
  state.selected = read_target_file(dir / "target.json");
  // The first frame is due at once; a clock younger than a minute starts at its earliest instant.
  state.capture_started_at = now.time_since_epoch() > 60s ? now - 60s : SteadyTime{};
  return state;
}

void hot_reload_preview_config(PreviewState& state) {
  const auto mtime = modified_at(state.config_path);
  if (!mtime) {
    if (!state.config_file_present) return;
  } else if (state.config_file_present && state.config_file_mtime == mtime) {
    return;
  }
  reload_from_disk(state, false);
}

void reload_preview_config(PreviewState& state) { reload_from_disk(state, true); }

bool phone_preview_on(const PreviewState& state) {
  if (std::getenv("VEK_PHONE_PREVIEW") != nullptr) return true;
  if (state.config.enabled) return true;
  return !state.config_loaded_at_start && state.pairing_service_running;
}

std::chrono::milliseconds frame_interval(std::uint8_t fps) {
  if (fps < 2) return 1000ms;
  return std::chrono::milliseconds(1000 / fps);
}

bool phone_watching(const PreviewState& state, WallTime wall_now) {
  return fresh(state.dir / "watch.json", wall_now, 5000ms, true);
}

bool preview_capture_due(PreviewState& state, SteadyTime now, WallTime wall_now) {
  hot_reload_preview_config(state);
  if (!phone_preview_on(state)) return false;
  if (state.capture_in_flight) return false;
  if (!phone_watching(state, wall_now)) return false;
  return now - state.capture_started_at >= frame_interval(state.config.fps);
}

void record_capture_result(PreviewState& state, const Status& result, SteadyTime now) {
  state.capture_in_flight = false;
  if (result) {
    state.frames_captured += 1;
    state.last_error.reset();
    state.last_frame_at = now;
  } else {
    state.last_error = result.error();
  }
}

Status write_preview_targets(const PreviewState& state, const std::vector<ScreenWindow>& windows,
                             bool screen_capture_allowed, const std::optional<WindowListUnsupported>& unsupported) {
  if (auto made = create_exchange_dir(state.dir); !made) return made;
  nlohmann::json doc;
  doc["self"] = {{"label", "VEKNative"}};
  doc["selected"] = state.selected ? target_json(*state.selected) : nlohmann::json{{"kind", "selfApp"}};
  doc["screenCaptureAllowed"] = screen_capture_allowed;
  doc["windowListSupported"] = !unsupported.has_value();
  doc["windowListUnsupportedReason"] = unsupported ? nlohmann::json(unsupported->reason) : nlohmann::json(nullptr);
  doc["windowListUnsupportedKind"] =
      unsupported ? nlohmann::json(unsupported->kind == UnsupportedKind::Platform ? "platform" : "permission")
                  : nlohmann::json(nullptr);
  auto list = nlohmann::json::array();
  for (const auto& w : windows) {
    nlohmann::json o;
    o["id"] = w.id;
    o["pid"] = static_cast<std::int32_t>(w.pid);
    o["owner"] = w.app_name;
    o["title"] = w.title;
    o["label"] = window_label(w);
    if (w.client_width > 0 && w.client_height > 0) {
      o["width"] = w.client_width;
      o["height"] = w.client_height;
    } else {
      o["width"] = std::llround(w.width);
      o["height"] = std::llround(std::max(w.height - static_cast<double>(w.client_inset_y), 1.0));
    }
    list.push_back(std::move(o));
  }
  doc["windows"] = std::move(list);
  auto web = nlohmann::json::array();
  for (const auto& url : state.web_targets)
    web.push_back({{"label", web_target_label(url)}, {"url", url}, {"hot", true}});
  doc["web"] = std::move(web);
  return write_file_if_changed(state.dir / "targets.json", dump(doc));
}

Status write_web_targets(const PreviewState& state) {
  if (auto made = create_exchange_dir(state.dir); !made) return made;
  auto list = nlohmann::json::array();
  for (const auto& url : state.web_targets)
    list.push_back({{"label", web_target_label(url)}, {"url", url}, {"requiresAuth", false}, {"hot", true}});
  return write_file_if_changed(state.dir / "web.json", dump(nlohmann::json{{"targets", std::move(list)}}));
}

std::optional<std::string> preview_window_from_env(const PreviewState& state) {
  if (state.config.window)
    if (auto t = trimmed(*state.config.window)) return t;
  return env_text("VEK_PREVIEW_WINDOW");
}

std::optional<std::string> preview_cdp_from_env(const PreviewState& state) {
  if (state.config.cdp)
    if (auto t = trimmed(*state.config.cdp)) return t;
  return env_text("VEK_PREVIEW_CDP");
}

}  // namespace veknative::phone_preview
