// The self-update's settings (command line × environment), its error type, the URL checks every
// update request shares and the policy of the update HTTP client. No Qt, no state beyond the
// process-wide overrides cell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::net {
struct HttpCall;
class HttpClient;
}  // namespace veknative::net

namespace veknative::self_update {

inline constexpr std::string_view kAppId = "vek-native";
inline constexpr std::string_view kClientVersion = "0.2.54";

enum class UpdateSource { Manifest, Plugin };
enum class UpdatePlatform { Macos = 0, Windows = 1, Linux = 2 };

// The platform this build runs on (fixed when the program is built).
UpdatePlatform build_platform();
std::string_view platform_text(UpdatePlatform platform);
std::string_view source_text(UpdateSource source);

// Trimmed, ASCII-lower-cased "manifest" or "plugin"; none for anything else (the empty word too).
std::optional<UpdateSource> parse_update_source(std::string_view word);

struct UpdateSettings {
  std::string server;  // base URL of the release server, without trailing "/"
  std::string channel = "stable";
  std::string current_version = std::string(kClientVersion);
  std::optional<std::string> manifest_url;
  UpdateSource source = UpdateSource::Manifest;
  bool auto_check = true;
  UpdatePlatform platform = build_platform();
  // Trust only this CA bundle for update requests (VEK_UPDATE_CA_FILE; tests use it with a
  // throw-away CA). None: the system's roots.
  std::optional<std::filesystem::path> ca_file;
};

struct UpdateError {
  enum class Kind { Configuration, Network, Service, InvalidResponse };
  Kind kind = Kind::Network;
  std::string code;  // Service only
  std::string message;

  static UpdateError configuration(std::string message) { return {Kind::Configuration, {}, std::move(message)}; }
  static UpdateError network(std::string message) { return {Kind::Network, {}, std::move(message)}; }
  static UpdateError invalid(std::string message) { return {Kind::InvalidResponse, {}, std::move(message)}; }
  static UpdateError service(std::string code, std::string message) {
    return {Kind::Service, std::move(code), std::move(message)};
  }
  // "configuration error: …", "network error: …", "service error {code}: …", "invalid response: …".
  std::string text() const;
  bool operator==(const UpdateError&) const = default;
};

// The four update options as the command line gave them.
struct UpdateOptions {
  std::optional<std::string> server, channel, source, manifest;
};

// Reads one environment variable; none when it is not set or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// The built-in release server (a build setting).
std::string_view builtin_release_server();

UpdateSettings default_update_settings();
// Options first, then VEK_UPDATE_SOURCE / _SERVER / _MANIFEST / _CHANNEL, then the defaults;
// VEK_DISABLE_UPDATE_CHECK switches automatic checks off. Never fails.
UpdateSettings update_settings_from(const UpdateOptions& options, const EnvLookup& env = process_env);
UpdateSettings update_settings_for_cli(const UpdateOptions& options);
// The window's settings: server and channel from its caller, source and manifest from the
// overrides cell that the program entry filled.
UpdateSettings update_settings_for_gui(const std::optional<std::string>& server,
                                       const std::optional<std::string>& channel);

// The process-wide cell of the --update-source and --update-manifest values: set once, the first
// values kept. Safe from any thread.
void store_update_overrides(std::optional<std::string> source, std::optional<std::string> manifest);
struct StoredOverrides {
  std::optional<std::string> source, manifest;
};
StoredOverrides update_overrides();

// Off for an absent or blank value and for "0", "no", "off", "false" (any case); on otherwise.
bool env_flag_enabled(const std::optional<std::string>& value);

// Whether a host names this machine's loopback: "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// Trimmed and parsed; an absolute http(s) URL with a host, where plain http is accepted only for a
// loopback host. Returns the normalised written form. `label` is "update server URL" or "update
// manifest URL".
Result<std::string, UpdateError> parse_service_url(std::string_view text, std::string_view label);

// Whether these settings name no update server at all: the address a check would ask (the
// manifest URL when the manifest source has one, else the server) is under the reserved top-level
// name "invalid", which never resolves. That is the built-in address of a build made without a
// release server.
bool update_server_unset(const UpdateSettings& settings);

// The manifest URL (explicit, or the server joined with vek-native/update/{channel}.json).
Result<std::string, UpdateError> resolve_manifest_url(const UpdateSettings& settings);

// "VEKNative/0.2.54 ({platform}; app_update_plugin)".
std::string update_user_agent(UpdatePlatform platform);

// The client of one update request, and the policy of a check: 5 s to connect, 10 s in all,
// at most 1 MiB of body, at most 5 redirects that never leave https (plain http only between
// loopback hosts).
net::HttpClient update_http_client(const UpdateSettings& settings);
net::HttpCall update_check_call();
// Refuses a redirect that `update_check_call` and the installer download do not follow.
std::optional<std::string> refuse_insecure_redirect(std::string_view from, std::string_view to);
inline constexpr int kMaxRedirects = 5;
inline constexpr std::size_t kMaxCheckBody = std::size_t{1} << 20;

}  // namespace veknative::self_update
