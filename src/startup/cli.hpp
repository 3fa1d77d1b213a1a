// The program's command line: options, their record and the help and version texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "host/version.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::startup {

inline constexpr std::string_view kClientVersion = host::kClientVersion;
// Older name of VEK_NATIVE_URL, read only when VEK_NATIVE_URL yields nothing.
inline constexpr const char* kLegacyUrlVar = "VEKNATIVE_URL";

enum class HostStrategy { Latest, Pinned };

// Outcome of reading a Host URL argument: a URL, an error text, or neither (blank input).
struct UrlCheck {
  std::optional<vek::wire::HostEndpoint> url;
  std::optional<std::string> error;
};

struct CliOptions {
  std::string url;
  UrlCheck url_check;
  std::vector<std::filesystem::path> cast_images;
  std::optional<std::string> prompt, session, cwd;
  std::optional<std::filesystem::path> cast_dir;
  std::optional<std::string> cast_session, display_id, display_position;
  std::optional<std::string> relay, relay_account, invite, relay_password;
  std::optional<std::filesystem::path> log_file;
  std::optional<std::string> relay_trusted_host;
  std::optional<std::string> update_server, update_source, update_manifest, update_channel;
  std::optional<std::string> host_version;
  HostStrategy host_strategy = HostStrategy::Latest;
  float window_width = 1440.0f;
  float window_height = 900.0f;
  std::uint16_t relay_host_port = 0;  // 0: not given

  bool probe = false, probe_ops = false, probe_image = false, probe_files = false, probe_settings_write = false,
       probe_schema = false, probe_file_upload = false, probe_workspace = false, probe_terminal = false,
       probe_jobs = false, probe_permission = false, probe_plus = false, probe_schedule = false,
       probe_add_model = false, probe_watch = false;
  bool open_jobs = false, open_schedules = false, open_terminal = false, open_files = false, open_settings = false;
  bool chinese = false, light = false, virtualized = false, x11 = false, wayland = false, no_gradients = false,
       render_info = false, software = false, auto_session = false, launch = false, new_model = false,
       pick_image = false, trajectory = false;
  bool display = false, display_windowed = false, cast_serve = false, background = false, check_update = false,
       host_info = false, remote = false;
};

// An independent copy of the parsed options, field by field (every field is a value).
inline CliOptions clone_options(const CliOptions& options) { return options; }

// What parsing asks for: options to run with, or a text to print on standard output before
// ending with status 0 (help and version).
struct CliParse {
  CliOptions options;
  std::optional<std::string> print_and_exit;
};

// Parses the arguments after the program name. Errors carry the message to show after "Error: ".
Result<CliParse> parse_cli(const std::vector<std::string>& args);

// Trimmed Host URL text → nothing (blank), a URL, or the command line's error text.
UrlCheck parse_host_url_arg(std::string_view text);

// "Latest"/"Pinned" for exactly "latest"/"pinned" after trimming; none otherwise.
std::optional<HostStrategy> parse_host_strategy(std::string_view text);

// Unsigned 16-bit decimal with an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view text);

// The text between double quotes with escapes, as error messages show arguments.
std::string quoted_debug(std::string_view text);

std::string help_text();
std::string version_text();

}  // namespace veknative::startup
