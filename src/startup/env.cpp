#include "startup/env.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace veknative::startup {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> env_text(const char* name, const EnvLookup& env) {
  auto raw = env(name);
  if (!raw || !base::valid_utf8(*raw)) return std::nullopt;
  std::string t = std::string(base::trim_unicode(*raw));
  if (t.empty()) return std::nullopt;
  return t;
}

Result<CliParse> apply_env_fallbacks(const std::vector<std::string>& args, const EnvLookup& env) {
  auto parsed = parse_cli(args);
  if (!parsed) return parsed;
  CliParse out = std::move(parsed).value();
  if (out.print_and_exit) return out;
  CliOptions& o = out.options;

  auto fill = [&](std::optional<std::string>& field, const char* var) {
    if (field) return;
    if (auto v = env_text(var, env)) field = std::move(*v);
  };
  fill(o.relay, "VEK_RELAY_URL");
  fill(o.relay_account, "VEK_RELAY_ACCOUNT");
  fill(o.invite, "VEK_INVITE_CODE");
  fill(o.relay_password, "VEK_RELAY_PASSWORD");
  if (!o.log_file)
    if (auto v = env_text("VEK_LOG_FILE", env)) o.log_file = std::filesystem::path(*v);
  fill(o.relay_trusted_host, "VEK_RELAY_TRUSTED_HOST");

  if (o.relay_host_port == 0)
    if (auto v = env_text("VEK_RELAY_HOST_PORT", env))
      if (auto port = parse_port(std::string(base::trim_unicode(*v)))) o.relay_host_port = *port;

  if (!o.host_version)
    if (auto v = env_text("VEK_HOST_VERSION", env)) {
      o.host_version = std::move(*v);
      o.host_strategy = HostStrategy::Pinned;
    }
  if (o.host_strategy == HostStrategy::Latest) {
    auto v = env_text("VEK_HOST_STRATEGY", env);
    o.host_strategy = (v && *v == "pinned") ? HostStrategy::Pinned : HostStrategy::Latest;
  }
  if (!o.host_version) o.host_strategy = HostStrategy::Latest;

  if (o.url.empty()) {
    auto v = env_text("VEK_NATIVE_URL", env);
    if (!v) v = env_text(kLegacyUrlVar, env);
    if (v) {
      if (!o.launch) o.url_check = parse_host_url_arg(*v);
      o.url = std::move(*v);
    }
  }
  return out;
}

}  // namespace veknative::startup
