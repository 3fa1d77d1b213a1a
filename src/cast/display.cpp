#include "cast/display.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/text.hpp"
#include "platform/host_name.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 4> kDisplayKindWords = {"pc-window", "tv-main", "phone", "pad"};

Result<DisplayCaps, std::string> read_display_caps(const Json& v) {
  FieldReader r(v, "DisplayCaps");
  DisplayCaps c{r.u32("maxWidth")};
  VEK_TRY(r.finish());
  return c;
}

std::optional<std::string> display_host_name() {
  if (auto name = platform::system_host_name()) return name;
  for (const char* var : {"HOSTNAME", "COMPUTERNAME"}) {
    if (const char* v = std::getenv(var)) {
      std::string name(base::trim_unicode(v));
      if (!name.empty()) return name;
    }
  }
  return std::nullopt;
}

std::uint64_t age_of(const DisplayInfo& d, std::uint64_t now) { return now > d.last_seen ? now - d.last_seen : 0; }

DisplayInfo* find_in(RegistryFile& f, std::string_view id) {
  auto it = std::find_if(f.displays.begin(), f.displays.end(), [&](const auto& d) { return d.id == id; });
  return it == f.displays.end() ? nullptr : &*it;
}

// Lock, load, `change` (returns whether to save), save, unlock.
template <class T, class F>
Result<T, Error> change_registry(const fs::path& path, F&& change) {
  return with_store_lock(path, [&]() -> Result<T, Error> {
    auto file = VEK_TRY(load_registry(path));
    bool save = true;
    auto out = change(file, save);
    if (!out) return out;
    if (save) VEK_TRY(save_registry(path, file));
    return out;
  });
}
}  // namespace

std::string_view display_kind_word(DisplayKind k) { return kDisplayKindWords[static_cast<std::size_t>(k)]; }
std::optional<DisplayKind> display_kind_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kDisplayKindWords.size(); ++i)
    if (kDisplayKindWords[i] == w) return static_cast<DisplayKind>(i);
  return std::nullopt;
}
std::string_view default_display_kind() { return "pc-window"; }

Result<DisplayInfo, std::string> read_display_info_value(const Json& v) {
  FieldReader r(v, "DisplayInfo");
  DisplayInfo d;
  d.id = r.text("id");
  d.device_id = r.text("deviceId");
  d.name = r.text("name");
  d.kind = static_cast<DisplayKind>(r.word("kind", kDisplayKindWords));
  d.online = r.boolean("online");
  d.busy = r.boolean("busy");
  d.current_session = r.opt_text("currentSession");
  d.generation = r.u64_or("generation", 0);
  d.rendering_session = r.opt_text("renderingSession");
  d.caps = r.nested<DisplayCaps>("caps", read_display_caps);
  d.last_seen = r.u64("lastSeen");
  VEK_TRY(r.finish());
  return d;
}

Result<DisplayInfo, std::string> read_display_info(std::string_view text) {
  return read_record_text<DisplayInfo>(text, read_display_info_value);
}

Result<RegistryFile, std::string> read_registry_file(std::string_view text) {
  return read_record_text<RegistryFile>(text, [](const Json& v) -> Result<RegistryFile, std::string> {
    FieldReader r(v, "RegistryFile");
    RegistryFile f;
    f.version = r.u32("version");
    f.displays = r.list<DisplayInfo>("displays", read_display_info_value);
    VEK_TRY(r.finish());
    return f;
  });
}

Result<RegisterDisplayBody, std::string> read_register_display_body(std::string_view text) {
  return read_record_text<RegisterDisplayBody>(text, [](const Json& v) -> Result<RegisterDisplayBody, std::string> {
    FieldReader r(v, "RegisterDisplayBody");
    RegisterDisplayBody b;
    b.id = r.text("id");
    b.name = r.text("name");
    b.kind = r.text_or("kind", std::string(default_display_kind()));
    VEK_TRY(r.finish());
    return b;
  });
}

OrderedJson display_info_json(const DisplayInfo& d) {
  OrderedJson o = OrderedJson::object();
  o["id"] = d.id;
  o["deviceId"] = d.device_id;
  o["name"] = d.name;
  o["kind"] = display_kind_word(d.kind);
  o["online"] = d.online;
  o["busy"] = d.busy;
  if (d.current_session) o["currentSession"] = *d.current_session;
  o["generation"] = d.generation;
  if (d.rendering_session) o["renderingSession"] = *d.rendering_session;
  OrderedJson caps = OrderedJson::object();
  caps["maxWidth"] = d.caps.max_width;
  o["caps"] = std::move(caps);
  o["lastSeen"] = d.last_seen;
  return o;
}

OrderedJson registry_file_json(const RegistryFile& f) {
  OrderedJson o = OrderedJson::object();
  o["version"] = f.version;
  o["displays"] = OrderedJson::array();
  for (const auto& d : f.displays) o["displays"].push_back(display_info_json(d));
  return o;
}

Json write_display_info(const DisplayInfo& d) { return sorted_value(display_info_json(d)); }

DisplayInfo new_display_info(std::string device_id, std::string_view slot, std::string name, DisplayKind kind) {
  DisplayInfo d;
  d.id = fmt::format("{}/{}", device_id, slot);
  d.device_id = std::move(device_id);
  d.name = std::move(name);
  d.kind = kind;
  d.last_seen = now_secs();
  return d;
}

std::string own_display_id() { return display_host_name().value_or("this-pc") + "/main"; }

Result<RegistryFile, Error> load_registry(const fs::path& path) {
  return load_store<RegistryFile>(path, read_registry_file, RegistryFile{});
}

Result<void, Error> save_registry(const fs::path& path, const RegistryFile& file) {
  return write_store_file(path, registry_file_json(file));
}

Result<std::optional<DisplayInfo>, Error> find_display(const fs::path& path, std::string_view id) {
  auto file = VEK_TRY(load_registry(path));
  if (auto* d = find_in(file, id)) return std::optional<DisplayInfo>(*d);
  return std::optional<DisplayInfo>();
}

Result<DisplayInfo, Error> register_display(const fs::path& path, DisplayInfo display) {
  if (display.id.find('/') == std::string::npos)
    return vek::wire::err(Error(fmt::format("display id {} must be <deviceId>/<slot>", display.id)));
  display.online = true;
  display.last_seen = now_secs();
  return change_registry<DisplayInfo>(path, [&](RegistryFile& f, bool&) -> Result<DisplayInfo, Error> {
    if (auto* d = find_in(f, display.id)) {
      d->name = display.name;
      d->kind = display.kind;
      d->caps = display.caps;
      d->online = true;
      d->last_seen = display.last_seen;
      return *d;
    }
    f.displays.push_back(display);
    return display;
  });
}

Result<DisplayInfo, Error> set_display_session(const fs::path& path, std::string_view display_id,
                                               std::string_view session_id) {
  return change_registry<DisplayInfo>(path, [&](RegistryFile& f, bool&) -> Result<DisplayInfo, Error> {
    DisplayInfo* d = find_in(f, display_id);
    if (!d) {
      auto slash = display_id.find('/');
      std::string device(slash == std::string_view::npos ? display_id : display_id.substr(0, slash));
      std::string_view slot = slash == std::string_view::npos ? "main" : display_id.substr(slash + 1);
      f.displays.push_back(new_display_info(device, slot, device, DisplayKind::PcWindow));
      d = &f.displays.back();
    }
    d->current_session = std::string(session_id);
    if (d->generation != UINT64_MAX) d->generation += 1;
    return *d;
  });
}

Result<void, Error> release_display_session(const fs::path& path, std::string_view display_id,
                                            std::string_view session_id) {
  VEK_TRY(change_registry<bool>(path, [&](RegistryFile& f, bool& save) -> Result<bool, Error> {
    DisplayInfo* d = find_in(f, display_id);
    if (!d) {
      save = false;
      return true;
    }
    if (d->current_session && *d->current_session == session_id) d->current_session.reset();
    return true;
  }));
  return {};
}

Result<DisplayInfo, Error> heartbeat_display(const fs::path& path, std::string_view display_id,
                                             std::optional<std::string> rendering) {
  return change_registry<DisplayInfo>(path, [&](RegistryFile& f, bool&) -> Result<DisplayInfo, Error> {
    DisplayInfo* d = find_in(f, display_id);
    if (!d) return vek::wire::err(Error(fmt::format("unknown display {}", display_id)));
    d->online = true;
    d->last_seen = now_secs();
    d->busy = rendering.has_value();
    d->rendering_session = std::move(rendering);
    return *d;
  });
}

std::uint64_t mark_stale(std::vector<DisplayInfo>& displays, std::uint64_t now, std::uint64_t max_age,
                         std::string_view own) {
  std::uint64_t count = 0;
  if (now == 0) return count;
  for (auto& d : displays) {
    if (!d.online || age_of(d, now) <= max_age || (!own.empty() && d.id == own)) continue;
    d.online = false;
    d.busy = false;
    d.rendering_session.reset();
    ++count;
  }
  return count;
}

Result<std::uint64_t, Error> mark_stale_displays(const fs::path& path, std::uint64_t max_age, std::string_view own) {
  std::uint64_t now = now_secs();
  return change_registry<std::uint64_t>(path, [&](RegistryFile& f, bool& save) -> Result<std::uint64_t, Error> {
    const std::uint64_t count = mark_stale(f.displays, now, max_age, own);
    save = count > 0;
    return count;
  });
}

Result<std::uint64_t, Error> prune_displays(const fs::path& path, std::uint64_t max_age) {
  std::uint64_t now = now_secs();
  return change_registry<std::uint64_t>(path, [&](RegistryFile& f, bool& save) -> Result<std::uint64_t, Error> {
    auto before = f.displays.size();
    std::erase_if(f.displays, [&](const auto& d) { return age_of(d, now) > max_age; });
    std::uint64_t removed = before - f.displays.size();
    save = removed > 0;
    return removed;
  });
}

}  // namespace veknative::cast
