// Reading and writing `preview.json`.
#include "phone_preview/config.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/strict_json.hpp"
#include "phone_preview/files.hpp"

namespace veknative::phone_preview {

namespace {

using nlohmann::json;

// One field read into its slot; false when the value does not fit it.
bool read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

template <class Unsigned>
bool read_unsigned(const json& v, Unsigned& out) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<Unsigned>::max()) return false;
    out = static_cast<Unsigned>(n);
    return true;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<Unsigned>::max()) return false;
    out = static_cast<Unsigned>(n);
    return true;
  }
  return false;
}

bool read_double(const json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool read_text(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_optional_text(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!read_text(v, text)) return false;
  out = std::move(text);
  return true;
}

// Reads an object by its keys or an array by position: `fields` names the fields in order and
// `read(index, value)` stores one. Unknown keys are skipped; `required` fields must be present.
template <class Read>
bool read_record(const json& v, std::initializer_list<const char*> fields, std::size_t required, Read read) {
  std::vector<bool> seen(fields.size(), false);
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::size_t i = 0;
      for (const char* name : fields) {
        if (it.key() == name) break;
        ++i;
      }
      if (i == fields.size()) continue;
      if (!read(i, it.value())) return false;
      seen[i] = true;
    }
  } else if (v.is_array()) {
    if (v.size() > fields.size()) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!read(i, v[i])) return false;
      seen[i] = true;
    }
  } else {
    return false;
  }
  for (std::size_t i = 0; i < required; ++i)
    if (!seen[i]) return false;
  return true;
}

bool read_viewport(const json& v, ViewportConfig& out) {
  return read_record(v, {"url", "width", "height", "dpr"}, 1, [&](std::size_t i, const json& f) {
    switch (i) {
      case 0: return read_text(f, out.url);
      case 1: return read_unsigned(f, out.width);
      case 2: return read_unsigned(f, out.height);
      default: return read_double(f, out.dpr);
    }
  });
}

bool read_display(const json& v, DisplayOptions& out) {
  return read_record(v, {"phone_control", "off", "keep_awake", "restore_on_leave"}, 0,
                     [&](std::size_t i, const json& f) {
                       bool* slots[] = {&out.phone_control, &out.off, &out.keep_awake, &out.restore_on_leave};
                       return read_bool(f, *slots[i]);
                     });
}

bool read_config(const json& v, PreviewConfig& out) {
  return read_record(
      v, {"enabled", "fps", "width", "quality", "control", "cdp", "window", "insetTop", "viewport", "display"}, 0,
      [&](std::size_t i, const json& f) {
        switch (i) {
          case 0: return read_bool(f, out.enabled);
          case 1: return read_unsigned(f, out.fps);
          case 2: return read_unsigned(f, out.width);
          case 3: return read_unsigned(f, out.quality);
          case 4: return read_bool(f, out.control);
          case 5: return read_optional_text(f, out.cdp);
          case 6: return read_optional_text(f, out.window);
          case 7: return read_double(f, out.inset_top);
          case 8: {
            if (f.is_null()) {
              out.viewport.reset();
              return true;
            }
            ViewportConfig viewport;
            if (!read_viewport(f, viewport)) return false;
            out.viewport = std::move(viewport);
            return true;
          }
          default: return read_display(f, out.display);
        }
      });
}

nlohmann::ordered_json number_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace

ClampedViewport clamp_viewport(const ViewportConfig& viewport) {
  ClampedViewport out;
  out.width = std::clamp<std::uint32_t>(viewport.width, 240, 1920);
  out.height = std::clamp<std::uint32_t>(viewport.height, 320, 3840);
  out.dpr = std::isfinite(viewport.dpr) ? std::clamp(viewport.dpr, 1.0, 4.0) : 1.0;
  return out;
}

std::uint32_t display_flags(const DisplayOptions& o) {
  return static_cast<std::uint32_t>(o.phone_control) | static_cast<std::uint32_t>(o.off) << 8 |
         static_cast<std::uint32_t>(o.keep_awake) << 16 | static_cast<std::uint32_t>(o.restore_on_leave) << 24;
}

DisplayOptions display_options_of(std::uint32_t flags) {
  DisplayOptions o;
  o.phone_control = (flags & 0xff) != 0;
  o.off = (flags >> 8 & 0xff) != 0;
  o.keep_awake = !o.off && (flags >> 16 & 0xff) != 0;
  o.restore_on_leave = (flags >> 24 & 0xff) != 0;
  return o;
}

std::optional<PreviewConfig> parse_preview_config(std::string_view text) {
  auto parsed = base::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  PreviewConfig config;
  if (!read_config(*parsed, config)) return std::nullopt;
  config.fps = std::min<std::uint8_t>(std::max<std::uint8_t>(config.fps, 1), 30);
  if (config.width != 0) config.width = std::clamp<std::uint32_t>(config.width, 320, 4096);
  config.quality = std::clamp<std::uint8_t>(config.quality, 30, 95);
  return config;
}

std::optional<PreviewConfig> load_preview_config(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  return parse_preview_config(*text);
}

std::string preview_config_json(const PreviewConfig& c) {
  nlohmann::ordered_json doc;
  doc["enabled"] = c.enabled;
  doc["fps"] = c.fps;
  doc["width"] = c.width;
  doc["quality"] = c.quality;
  doc["control"] = c.control;
  doc["cdp"] = c.cdp ? nlohmann::ordered_json(*c.cdp) : nlohmann::ordered_json(nullptr);
  doc["window"] = c.window ? nlohmann::ordered_json(*c.window) : nlohmann::ordered_json(nullptr);
  doc["insetTop"] = number_or_null(c.inset_top);
  if (c.viewport) {
    nlohmann::ordered_json v;
    v["url"] = c.viewport->url;
    v["width"] = c.viewport->width;
    v["height"] = c.viewport->height;
    v["dpr"] = number_or_null(c.viewport->dpr);
    doc["viewport"] = std::move(v);
  } else {
    doc["viewport"] = nullptr;
  }
  nlohmann::ordered_json d;
  d["phone_control"] = c.display.phone_control;
  d["off"] = c.display.off;
  d["keep_awake"] = c.display.keep_awake;
  d["restore_on_leave"] = c.display.restore_on_leave;
  doc["display"] = std::move(d);
  // Texts from the file may hold bytes that are not UTF-8: they are written replaced, not refused.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status save_preview_display(PreviewConfig& config, const std::filesystem::path& path, std::uint32_t flags) {
  const DisplayOptions before = config.display;
  config.display = display_options_of(flags);
  auto restore = [&](std::string error) -> Status {
    config.display = before;
    return err(std::move(error));
  };
  const std::string text = preview_config_json(config);
  if (path.has_parent_path())
    if (auto made = create_exchange_dir(path.parent_path()); !made) return restore(made.error());
  if (auto written = write_file_replace(path, text); !written) return restore(written.error());
  return {};
}

}  // namespace veknative::phone_preview
