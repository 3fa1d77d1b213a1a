#include "startup/cli.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "base/text.hpp"
#include "startup/update_overrides.hpp"
#include "host/version.hpp"

#ifndef VEK_BUILD_BRANCH
#define VEK_BUILD_BRANCH "unknown"
#endif
#ifndef VEK_BUILD_COMMIT
#define VEK_BUILD_COMMIT "unknown"
#endif

namespace veknative::startup {

namespace {

enum class Kind { Flag, Value, Cast, Help, Version };

// Which field a flag or value option writes.
using FlagField = bool CliOptions::*;
using TextField = std::optional<std::string> CliOptions::*;

struct OptionSpec {
  Kind kind;
  FlagField flag = nullptr;
  TextField text = nullptr;
};

const std::map<std::string, OptionSpec, std::less<>>& option_table() {
  static const std::map<std::string, OptionSpec, std::less<>> table = [] {
    std::map<std::string, OptionSpec, std::less<>> t;
    auto flag = [&](const char* name, FlagField f) { t[name] = {Kind::Flag, f, nullptr}; };
    auto text = [&](const char* name, TextField f) { t[name] = {Kind::Value, nullptr, f}; };
    auto special = [&](const char* name) { t[name] = {Kind::Value, nullptr, nullptr}; };
    t["-h"] = t["--help"] = {Kind::Help};
    t["-V"] = t["--version"] = {Kind::Version};
    t["--cast"] = {Kind::Cast};
    flag("--zh", &CliOptions::chinese);
    flag("--x11", &CliOptions::x11);
    flag("--probe", &CliOptions::probe);
    flag("--light", &CliOptions::light);
    flag("--launch", &CliOptions::launch);
    flag("--remote", &CliOptions::remote);
    flag("--wayland", &CliOptions::wayland);
    flag("--display", &CliOptions::display);
    flag("--software", &CliOptions::software);
    flag("--probe-ops", &CliOptions::probe_ops);
    flag("--open-jobs", &CliOptions::open_jobs);
    flag("--new-model", &CliOptions::new_model);
    flag("--host-info", &CliOptions::host_info);
    flag("--probe-jobs", &CliOptions::probe_jobs);
    flag("--probe-plus", &CliOptions::probe_plus);
    flag("--open-files", &CliOptions::open_files);
    flag("--pick-image", &CliOptions::pick_image);
    flag("--trajectory", &CliOptions::trajectory);
    flag("--background", &CliOptions::background);
    flag("--cast-serve", &CliOptions::cast_serve);
    flag("--probe-image", &CliOptions::probe_image);
    flag("--probe-files", &CliOptions::probe_files);
    flag("--virtualized", &CliOptions::virtualized);
    flag("--no-virtualized", &CliOptions::virtualized);  // special-cased: clears
    flag("--probe-watch", &CliOptions::probe_watch);
    flag("--render-info", &CliOptions::render_info);
    flag("--probe-schema", &CliOptions::probe_schema);
    flag("--auto-session", &CliOptions::auto_session);
    flag("--no-gradients", &CliOptions::no_gradients);
    flag("--check-update", &CliOptions::check_update);
    flag("--open-terminal", &CliOptions::open_terminal);
    flag("--open-settings", &CliOptions::open_settings);
    flag("--probe-terminal", &CliOptions::probe_terminal);
    flag("--open-schedules", &CliOptions::open_schedules);
    flag("--probe-schedule", &CliOptions::probe_schedule);
    flag("--probe-workspace", &CliOptions::probe_workspace);
    flag("--probe-add-model", &CliOptions::probe_add_model);
    flag("--probe-permission", &CliOptions::probe_permission);
    flag("--display-windowed", &CliOptions::display_windowed);
    flag("--probe-file-upload", &CliOptions::probe_file_upload);
    flag("--probe-settings-write", &CliOptions::probe_settings_write);
    text("--cwd", &CliOptions::cwd);
    text("--relay", &CliOptions::relay);
    text("--prompt", &CliOptions::prompt);
    text("--invite", &CliOptions::invite);
    text("--session", &CliOptions::session);
    text("--display-id", &CliOptions::display_id);
    text("--cast-session", &CliOptions::cast_session);
    text("--update-server", &CliOptions::update_server);
    text("--update-channel", &CliOptions::update_channel);
    text("--relay-account", &CliOptions::relay_account);
    text("--relay-password", &CliOptions::relay_password);
    text("--update-manifest", &CliOptions::update_manifest);
    text("--display-position", &CliOptions::display_position);
    text("--relay-trusted-host", &CliOptions::relay_trusted_host);
    special("--url");
    special("--log-file");
    special("--cast-dir");
    special("--window-size");
    special("--host-version");
    special("--update-source");
    special("--host-strategy");
    special("--relay-host-port");
    return t;
  }();
  return table;
}

// A 32-bit float in the standard decimal form (sign, digits, fraction, exponent, or the words
// for infinity and not-a-number); no white space.
std::optional<float> parse_f32(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::string rest = base::ascii_lower(std::string_view(s).substr(i));
  if (rest == "inf" || rest == "infinity" || rest == "nan") {
    float v = rest == "nan" ? std::nanf("") : INFINITY;
    return s[0] == '-' ? -v : v;
  }
  // digits [. digits] [e [sign] digits], at least one digit in the mantissa
  std::size_t j = i, digits = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (j != s.size()) return std::nullopt;
  errno = 0;
  float v = std::strtof(s.c_str(), nullptr);  // overflow gives ±inf, as the standard form does
  return v;
}

}  // namespace

std::string quoted_debug(std::string_view text) { return base::quoted_debug(text); }

UrlCheck parse_host_url_arg(std::string_view text) {
  UrlCheck out;
  std::string trimmed = std::string(base::trim_unicode(text));
  if (trimmed.empty()) return out;
  auto endpoint = vek::wire::parse_host_url(trimmed);
  if (endpoint)
    out.url = std::move(*endpoint);
  else
    out.error = "invalid Host URL: expected an http(s) URL with a token query parameter";
  return out;
}

std::optional<HostStrategy> parse_host_strategy(std::string_view text) {
  std::string t = std::string(base::trim_unicode(text));
  if (t == "latest") return HostStrategy::Latest;
  if (t == "pinned") return HostStrategy::Pinned;
  return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

Result<CliParse> parse_cli(const std::vector<std::string>& args) {
  CliParse result;
  CliOptions& o = result.options;
  bool url_seen = false;
  const auto& table = option_table();

  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i++];
    auto it = table.find(arg);
    if (it == table.end()) return err(fmt::format("unknown argument {}; try --help", quoted_debug(arg)));
    const OptionSpec& spec = it->second;
    switch (spec.kind) {
      case Kind::Help: result.print_and_exit = help_text(); return result;
      case Kind::Version: result.print_and_exit = version_text(); return result;
      case Kind::Flag: o.*(spec.flag) = arg != "--no-virtualized"; continue;
      case Kind::Cast:
        while (i < args.size() && args[i].rfind("--", 0) != 0) o.cast_images.emplace_back(args[i++]);
        if (o.cast_images.empty()) return err("--cast expects at least one image path");
        continue;
      case Kind::Value: break;
    }
    if (i >= args.size()) return err(fmt::format("{} requires a value", arg));
    const std::string& value = args[i++];
    if (spec.text != nullptr) {
      o.*(spec.text) = value;
    } else if (arg == "--url") {
      o.url = value;
      url_seen = true;
    } else if (arg == "--log-file") {
      o.log_file = std::filesystem::path(value);
    } else if (arg == "--cast-dir") {
      o.cast_dir = std::filesystem::path(value);
    } else if (arg == "--window-size") {
      auto x = value.find('x');
      if (x == std::string::npos) return err("--window-size expects WIDTHxHEIGHT");
      auto w = parse_f32(value.substr(0, x));
      if (!w) return err("--window-size width must be a number");
      auto h = parse_f32(value.substr(x + 1));
      if (!h) return err("--window-size height must be a number");
      // The window and its layout need finite, positive sizes.
      if (!std::isfinite(*w) || *w <= 0.0f) return err("--window-size width must be a finite positive number");
      if (!std::isfinite(*h) || *h <= 0.0f) return err("--window-size height must be a finite positive number");
      o.window_width = *w;
      o.window_height = *h;
    } else if (arg == "--relay-host-port") {
      auto port = parse_port(value);
      if (!port) return err("--relay-host-port must be a port number");
      o.relay_host_port = *port;
    } else if (arg == "--host-strategy") {
      auto s = parse_host_strategy(value);
      if (!s) return err("--host-strategy expects latest or pinned");
      o.host_strategy = *s;
    } else if (arg == "--host-version") {
      if (!host::parse_version(value))
        return err(fmt::format("--host-version expects a version like 0.2.2, got {}", quoted_debug(value)));
      o.host_version = value;
      o.host_strategy = HostStrategy::Pinned;
    } else if (arg == "--update-source") {
      if (!parse_update_source(value))
        return err(fmt::format("--update-source expects manifest or plugin, got {}", quoted_debug(value)));
      o.update_source = value;
    }
  }

  if (o.launch && url_seen) return err("--launch and --url are mutually exclusive");
  if (o.background && o.probe) return err("--background and --probe are mutually exclusive");
  if (o.check_update && (url_seen || o.launch || o.background || o.probe))
    return err(
        "--check-update is a standalone headless mode; do not combine it with --url/--launch/--probe/--background");
  if (o.remote && !o.host_info) return err("--remote only makes sense with --host-info");
  if (o.host_info && (url_seen || o.launch || o.background || o.probe || o.check_update))
    return err(
        "--host-info is a standalone headless mode; do not combine it with "
        "--url/--launch/--probe/--background/--check-update");
  if (o.host_strategy == HostStrategy::Pinned && !o.host_version)
    return err("--host-strategy pinned needs --host-version <version>");
  if (url_seen && !o.launch) o.url_check = parse_host_url_arg(o.url);
  if (o.x11 && o.wayland) return err("--x11 and --wayland ask for different window backends; pick one");
  return result;
}

std::string version_text() {
  return fmt::format("VEKNative {}\nbuild {} {}\n", kClientVersion, VEK_BUILD_BRANCH, VEK_BUILD_COMMIT);
}

std::string help_text() {
  const std::string s14(14, ' ');
  const std::string s15(15, ' ');
  std::string t = fmt::format("VEKNative {}", kClientVersion);
  auto line = [&](const std::string& indent, std::string_view text) {
    t += indent;
    t += text;
    t += '\n';
  };
  line(" ", "--url <http://127.0.0.1:PORT/?token=...> [--session <id>]");
  line(s14, "[--launch] [--open-files]");
  line(s14, "[--open-settings] [--pick-image] [--trajectory]");
  line(s14, "[--window-size 1440x900] [--x11]");
  line(s14, "[--display [--cast-dir <dir>] [--cast-session <id>]");
  line(s15, "[--display-id <id>]");
  line(s15, "[--cast <image>…]]");
  line(s14, "[--relay <relay-url> [--relay-account <user>]");
  line(s15, "[--relay-password <pass>] [--invite <code|link>]]");
  line(s14, "[--background]");
  line(s14, "[--relay-trusted-host <authority>] [--relay-host-port <port>]");
  line(s14, "[--log-file <path>]");
  line(s14, "[--virtualized | --no-virtualized]");
  line(s14, "[--probe [--prompt <text>] [--probe-ops] [--probe-image]");
  line(s15, "[--probe-files] [--probe-settings-write]");
  line(s15, "[--probe-schema] [--probe-file-upload]]");
  line("", "");
  for (const char* note : {
           "The URL is printed by `vek web` at startup (or `--launch` starts it).",
           "VEK_NATIVE_URL (legacy VEKNATIVE_URL) is the URL fallback; without a URL or --launch the",
           "client opens a setup screen.",
           "--relay connects this computer to the mobile relay control plane as a Host",
           "(relay client is embedded; combines with --url or --launch);",
           "--relay-account/--relay-password are the Norvale account login (fallbacks:",
           "VEK_RELAY_URL/VEK_RELAY_ACCOUNT/VEK_RELAY_PASSWORD). --invite pre-fills the",
           "registration form from an invite link or code (fallback: VEK_INVITE_CODE).",
           "--background runs",
           "headless: no window, Host + relay client, Ctrl-C to stop (requires --launch or",
           "--url); --relay-trusted-host optionally pre-configures the Host --trusted-host",
           "authority used before the relay returns trustedHost (fallback:",
           "VEK_RELAY_TRUSTED_HOST; loopback is rejected). --log-file appends logs to a",
           "file (fallback: VEK_LOG_FILE; background mode defaults to stderr).",
           "The window runs on X11/XWayland whenever DISPLAY is set (Qt's Wayland",
           "backend has no desktop drag-and-drop at all); --x11 states that choice",
           "explicitly (fallback: VEK_X11=1) and --wayland keeps the native Wayland",
           "window, where files must be attached with the picker or a pasted path.",
           "--render-info prints one JSON document listing the graphics adapters",
           "OpenGL can see (backend, driver, device type) and exits; it is the first",
           "check for a machine that renders garbage.",
           "--no-gradients draws every gradient fill as a solid colour (fallback:",
           "VEK_NO_GRADIENTS=1): the GPU gradient shader paints as RGB noise on some",
           "older Intel D3D12 drivers. --software forces the CPU (raster) renderer",
           "when the GPU path cannot be trusted at all.",
           "--update-source manifest|plugin (default manifest) selects the app-update",
           "metadata source: the static OSS manifest at <update-server>/vek-native/update/",
           "<channel>.json (schema v1, local decision rules), or the legacy Norvale",
           "plugin API kept for one release cycle. --update-server <url>,",
           "--update-manifest <url> and --update-channel <channel> override the source",
           "(fallbacks: VEK_UPDATE_SOURCE / VEK_UPDATE_SERVER / VEK_UPDATE_MANIFEST /",
           "VEK_UPDATE_CHANNEL; defaults: manifest on",
           "the built-in update server, stable).",
           "VEK_DISABLE_UPDATE_CHECK=1 skips the automatic startup check. --check-update",
           "runs one headless check, prints the result as JSON and exits",
           "(0 = checked, non-zero = error). --host-info [--remote] prints one JSON",
           "document about the Host runtime this machine would start (checkout",
           "path/version/commit or the npx cache copy), the verified Host range and",
           "the compatibility verdict, then exits; --remote adds one npm dist-tag",
           "probe (a pre-release `latest` is reported as unknown, not as an update).",
           "--host-strategy latest|pinned (fallback VEK_HOST_STRATEGY) and",
           "--host-version <version> (fallback VEK_HOST_VERSION, implies pinned)",
           "choose which Lattice the npx channel runs; a checkout always runs the",
           "checkout itself. --version prints the client version.",
       })
    line("", note);
  return t;
}

}  // namespace veknative::startup
