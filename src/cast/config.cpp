#include "cast/config.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/first_report.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cast/grant.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 4> kServiceModeWords = {"off", "lan", "relay", "both"};

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !base::utf8_valid(v)) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::string_view service_mode_word(CastServiceMode m) { return kServiceModeWords[static_cast<std::size_t>(m)]; }
std::optional<CastServiceMode> service_mode_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kServiceModeWords.size(); ++i)
    if (kServiceModeWords[i] == w) return static_cast<CastServiceMode>(i);
  return std::nullopt;
}

Result<CastConfig, std::string> read_cast_config(std::string_view text) {
  return read_record_text<CastConfig>(text, [](const Json& v) -> Result<CastConfig, std::string> {
    FieldReader r(v, "CastConfig");
    CastConfig c;
    c.version = r.u32_or("version", 1);
    c.public_base = r.opt_text("publicBase");
    c.accept_while_locked = r.boolean_or("acceptWhileLocked", false);
    c.service = static_cast<CastServiceMode>(r.word_or("service", kServiceModeWords).value_or(3));
    VEK_TRY(r.finish());
    return c;
  });
}

std::string write_cast_config_text(const CastConfig& c) {
  OrderedJson o = OrderedJson::object();
  o["version"] = c.version;
  if (c.public_base) o["publicBase"] = *c.public_base;
  o["acceptWhileLocked"] = c.accept_while_locked;
  o["service"] = service_mode_word(c.service);
  return indented(o);
}

Result<ControlInfo, std::string> read_control_info(std::string_view text) {
  return read_record_text<ControlInfo>(text, [](const Json& v) -> Result<ControlInfo, std::string> {
    FieldReader r(v, "ControlInfo");
    ControlInfo c;
    c.version = r.u32_or("version", 1);
    c.port = r.u16("port");
    c.token = r.text("token");
    c.pid = r.opt_u32("pid");
    VEK_TRY(r.finish());
    return c;
  });
}

std::string write_control_info_text(const ControlInfo& c) {
  OrderedJson o = OrderedJson::object();
  o["version"] = c.version;
  o["port"] = c.port;
  o["token"] = c.token;
  if (c.pid) o["pid"] = *c.pid;
  return indented(o);
}

CastConfig load_cast_config() { return load_cast_config_at(cast_config_path()); }

CastConfig load_cast_config_at(const fs::path& path) {
  auto read = load_store<CastConfig>(path, read_cast_config, CastConfig{});
  if (read) {
    base::forget_report(path.string());
    return std::move(read).value();
  }
  // The defaults stand in; the file is named in the log, once for each new failure (it is read
  // whenever the cast settings are), and kept as it is.
  if (const std::string why = read.error().full_text(); base::first_report(path.string(), why))
    base::logger("VEKNative::cast::store")
        ->warn("cast: cannot read the cast settings: {}; the defaults are used and the file is kept",
               base::log_escape(why));
  return CastConfig{};
}

Result<void, Error> save_cast_config(const CastConfig& config) {
  return save_cast_config_at(cast_config_path(), config);
}

Result<void, Error> save_cast_config_at(const fs::path& path, const CastConfig& config) {
  if (auto wrote = write_store_bytes(path, write_cast_config_text(config), 0600); !wrote)
    return vek::wire::err(wrote.error().context(fmt::format("write {}", path.string())));
  return {};
}

Result<CastConfigChange, Error> change_cast_config(const std::function<void(CastConfig&)>& change) {
  return change_cast_config_at(cast_config_path(), change);
}

namespace {
// Moves the file at `path` to the first free "<name>.damaged", "<name>.damaged-2", ... beside it,
// so an earlier damaged copy is never replaced; the caller holds the store's lock.
Result<fs::path, Error> move_damaged_aside(const fs::path& path) {
  for (int n = 1; n <= 100; ++n) {
    fs::path aside = path;
    aside += n == 1 ? std::string(".damaged") : fmt::format(".damaged-{}", n);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(path, aside, ec);
    if (ec) return vek::wire::err(Error(fmt::format("move {} to {}: {}", path.string(), aside.string(), ec.message())));
    return aside;
  }
  return vek::wire::err(Error(fmt::format("move {} aside: every name for a damaged copy is taken", path.string())));
}
}  // namespace

Result<CastConfigChange, Error> change_cast_config_at(const fs::path& path,
                                                      const std::function<void(CastConfig&)>& change) {
  return with_store_lock(path, [&]() -> Result<CastConfigChange, Error> {
    CastConfigChange done;
    if (auto read = load_store<CastConfig>(path, read_cast_config, CastConfig{}); read) {
      done.config = std::move(read).value();
    } else {
      // The user may want to mend the damaged file by hand: it goes aside, not under the defaults.
      auto aside = move_damaged_aside(path);
      if (!aside) return vek::wire::err(aside.error().context("keep the damaged cast settings"));
      base::logger("VEKNative::cast::store")
          ->warn(
              "cast: cannot read the cast settings: {}; the file is kept as {} and the change is saved on the defaults",
              base::log_escape(read.error().full_text()), base::log_escape(aside->string()));
      base::forget_report(path.string());
      done.damaged_kept_as = std::move(aside).value();
    }
    change(done.config);
    VEK_TRY(save_cast_config_at(path, done.config));
    return done;
  });
}

CastServiceMode cast_service_from_env(const CastConfig& config) {
  auto v = env_text("VEK_CAST_SERVICE");
  if (!v) return config.service;
  std::string w = base::ascii_lower(base::trim_unicode(*v));
  if (w == "off" || w == "0" || w == "none" || w == "false") return CastServiceMode::Off;
  if (w == "lan" || w == "local") return CastServiceMode::Lan;
  if (w == "relay" || w == "remote") return CastServiceMode::Relay;
  if (w == "both" || w == "all" || w == "on" || w == "true") return CastServiceMode::Both;
  return config.service;
}

std::optional<std::string> cast_public_base_from_env(const CastConfig& config) {
  std::optional<std::string> candidate = env_text("VEK_CAST_PUBLIC_BASE");
  if (!candidate) candidate = config.public_base;
  if (!candidate) return std::nullopt;
  std::string_view s = base::trim_unicode(*candidate);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

Result<void, Error> write_control_info(const fs::path& path, const ControlInfo& info) {
  if (auto wrote = write_store_bytes(path, write_control_info_text(info), 0600); !wrote)
    return vek::wire::err(wrote.error().context(fmt::format("write {}", path.string())));
  return {};
}

std::optional<ControlInfo> read_control_info_file(const fs::path& path) {
  auto bytes = read_store_bytes(path);
  if (!bytes || !bytes->has_value()) return std::nullopt;
  auto c = read_control_info(**bytes);
  if (!c) return std::nullopt;
  return c.value();
}

void open_accept_window(AcceptWindow& window, std::uint64_t minutes) {
  window.until.store(grant_expiry_time(minutes));
  window.refused.store(0);
}

}  // namespace veknative::cast
