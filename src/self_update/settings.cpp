#include "self_update/settings.hpp"

#include <cstdlib>
#include <mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "base/text.hpp"
#include "net/http_client.hpp"

#ifndef VEK_UPDATE_SERVER_URL
#define VEK_UPDATE_SERVER_URL "https://updates.veknative.invalid"
#endif

namespace veknative::self_update {

namespace {

std::mutex g_overrides_mutex;
std::optional<StoredOverrides> g_overrides;  // guarded; written once

// The option when it has text after trimming, else the variable when it has, else none.
std::optional<std::string> choose(const std::optional<std::string>& option, const char* variable,
                                  const EnvLookup& env) {
  if (option) {
    std::string_view t = base::trim_unicode(*option);
    if (!t.empty()) return std::string(t);
  }
  if (auto v = env(variable)) {
    std::string_view t = base::trim_unicode(*v);
    if (!t.empty()) return std::string(t);
  }
  return std::nullopt;
}

}  // namespace

UpdatePlatform build_platform() {
#if defined(_WIN32)
  return UpdatePlatform::Windows;
#elif defined(__APPLE__)
  return UpdatePlatform::Macos;
#else
  return UpdatePlatform::Linux;
#endif
}

std::string_view platform_text(UpdatePlatform platform) {
  switch (platform) {
    case UpdatePlatform::Macos: return "macos";
    case UpdatePlatform::Windows: return "windows";
    case UpdatePlatform::Linux: return "linux";
  }
  return "linux";
}

std::string_view source_text(UpdateSource source) { return source == UpdateSource::Plugin ? "plugin" : "manifest"; }

std::optional<UpdateSource> parse_update_source(std::string_view word) {
  std::string w = base::ascii_lower(base::trim_unicode(word));
  if (w == "manifest") return UpdateSource::Manifest;
  if (w == "plugin") return UpdateSource::Plugin;
  return std::nullopt;
}

std::string UpdateError::text() const {
  switch (kind) {
    case Kind::Configuration: return "configuration error: " + message;
    case Kind::Network: return "network error: " + message;
    case Kind::Service: return fmt::format("service error {}: {}", code, message);
    case Kind::InvalidResponse: return "invalid response: " + message;
  }
  return message;
}

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !base::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::string_view builtin_release_server() { return VEK_UPDATE_SERVER_URL; }

UpdateSettings default_update_settings() {
  UpdateSettings s;
  s.server = std::string(builtin_release_server());
  return s;
}

UpdateSettings update_settings_from(const UpdateOptions& options, const EnvLookup& env) {
  UpdateSettings s = default_update_settings();
  if (auto source = choose(options.source, "VEK_UPDATE_SOURCE", env))
    s.source = parse_update_source(*source).value_or(UpdateSource::Manifest);
  if (auto server = choose(options.server, "VEK_UPDATE_SERVER", env)) s.server = *server;
  while (!s.server.empty() && s.server.back() == '/') s.server.pop_back();
  s.manifest_url = choose(options.manifest, "VEK_UPDATE_MANIFEST", env);
  if (auto channel = choose(options.channel, "VEK_UPDATE_CHANNEL", env)) s.channel = *channel;
  s.auto_check = !env_flag_enabled(env("VEK_DISABLE_UPDATE_CHECK"));
  if (auto ca = env("VEK_UPDATE_CA_FILE"); ca && !base::trim_unicode(*ca).empty())
    s.ca_file = std::filesystem::path(std::string(base::trim_unicode(*ca)));
  return s;
}

UpdateSettings update_settings_for_cli(const UpdateOptions& options) { return update_settings_from(options); }

UpdateSettings update_settings_for_gui(const std::optional<std::string>& server,
                                       const std::optional<std::string>& channel) {
  StoredOverrides o = update_overrides();
  return update_settings_from(UpdateOptions{server, channel, o.source, o.manifest});
}

void store_update_overrides(std::optional<std::string> source, std::optional<std::string> manifest) {
  std::lock_guard lock(g_overrides_mutex);
  if (!g_overrides) g_overrides = StoredOverrides{std::move(source), std::move(manifest)};
}

StoredOverrides update_overrides() {
  std::lock_guard lock(g_overrides_mutex);
  return g_overrides.value_or(StoredOverrides{});
}

bool env_flag_enabled(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string v = base::ascii_lower(base::trim_unicode(*value));
  if (v.empty()) return false;
  return !(v == "0" || v == "no" || v == "off" || v == "false");
}

bool is_loopback_host(std::string_view host) {
  std::string h = base::ascii_lower(host);
  if (h == "localhost" || h == "[::1]" || h == "::1") return true;
  auto u = boost::urls::parse_authority(h);
  if (!u) return false;
  if (u->host_type() == boost::urls::host_type::ipv4) return (u->host_ipv4_address().to_uint() >> 24) == 127;
  if (u->host_type() == boost::urls::host_type::ipv6) return u->host_ipv6_address().is_loopback();
  return false;
}

Result<std::string, UpdateError> parse_service_url(std::string_view text, std::string_view label) {
  std::string t(base::trim_unicode(text));
  auto parsed = boost::urls::parse_uri(t);
  if (!parsed) {
    auto rel = boost::urls::parse_uri_reference(t);
    std::string reason = rel ? "relative URL without a base" : parsed.error().message();
    return err(UpdateError::configuration(fmt::format("invalid {} {}: {}", label, base::quoted_debug(t), reason)));
  }
  boost::urls::url u(*parsed);
  u.normalize_scheme();
  const std::string scheme(u.scheme());
  if (scheme != "http" && scheme != "https")
    return err(
        UpdateError::configuration(fmt::format("{} must be http(s), got {}", label, base::quoted_debug(scheme))));
  if (!u.has_authority() || u.encoded_host().empty())
    return err(UpdateError::configuration(fmt::format("{} has no host", label)));
  u.normalize_authority();
  if (scheme == "http" && !is_loopback_host(u.encoded_host()))
    return err(UpdateError::configuration(
        fmt::format("{} must use https (plain http only for a loopback host), got {}", label, base::quoted_debug(t))));
  if (u.encoded_path().empty()) u.set_path_absolute(true);
  return std::string(u.buffer());
}

bool update_server_unset(const UpdateSettings& settings) {
  const std::string& address =
      settings.source == UpdateSource::Manifest && settings.manifest_url ? *settings.manifest_url : settings.server;
  const std::string trimmed(base::trim_unicode(address));
  auto parsed = boost::urls::parse_uri(trimmed);          // a view of `trimmed`
  if (!parsed || !parsed->has_authority()) return false;  // a malformed address has its own message
  std::string host = base::ascii_lower(parsed->encoded_host());
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

Result<std::string, UpdateError> resolve_manifest_url(const UpdateSettings& settings) {
  if (settings.manifest_url) return parse_service_url(*settings.manifest_url, "update manifest URL");
  VEK_TRY_OR(std::string base, parse_service_url(settings.server, "update server URL"),
             [](UpdateError e) { return err(std::move(e)); });
  boost::urls::url u(base);
  auto segs = u.segments();
  if (!segs.empty() && segs.back().empty()) segs.pop_back();
  segs.push_back("vek-native");
  segs.push_back("update");
  segs.push_back(settings.channel + ".json");
  return std::string(u.buffer());
}

std::string update_user_agent(UpdatePlatform platform) {
  return fmt::format("VEKNative/{} ({}; app_update_plugin)", kClientVersion, platform_text(platform));
}

net::HttpClient update_http_client(const UpdateSettings& settings) {
  net::HttpClientOptions o;
  o.user_agent = update_user_agent(settings.platform);
  o.ca_file = settings.ca_file;
  return net::HttpClient(std::move(o));
}

std::optional<std::string> refuse_insecure_redirect(std::string_view from, std::string_view to) {
  auto target = boost::urls::parse_uri(to);
  auto origin = boost::urls::parse_uri(from);
  if (!target || !origin) return std::string("the redirect has no usable Location");
  const std::string scheme = base::ascii_lower(target->scheme());
  const std::string from_scheme = base::ascii_lower(origin->scheme());
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && from_scheme == "http" && is_loopback_host(target->encoded_host())) return std::nullopt;
  return fmt::format("the redirect to {} leaves https", net::redact_url(to));
}

net::HttpCall update_check_call() {
  net::HttpCall call;
  call.connect_timeout = std::chrono::seconds(5);
  call.total_timeout = std::chrono::seconds(10);
  call.redirects = net::Redirects::Any;
  call.max_redirects = kMaxRedirects;
  call.redirect_check = refuse_insecure_redirect;
  call.max_body = kMaxCheckBody;
  return call;
}

}  // namespace veknative::self_update
