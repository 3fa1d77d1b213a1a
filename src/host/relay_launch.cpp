#include "host/relay_launch.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "host/checkout.hpp"
#include "host/launch_detail.hpp"
#include "host/lan_address.hpp"
#include "host/process.hpp"
#include "host/text_util.hpp"

namespace fs = std::filesystem;

namespace veknative::host {


namespace {

bool usable_bind(std::string_view addr) {
  auto t = trim_unicode(addr);
  if (t.empty()) return false;
  std::string_view bare = t;
  while (!bare.empty() && bare.front() == '[') bare.remove_prefix(1);
  while (!bare.empty() && bare.back() == ']') bare.remove_suffix(1);
  return bare != "::" && bare != "0.0.0.0";
}

}  // namespace

Result<HostLaunch, std::string> launch_relay_host(const std::optional<std::string>& trusted_host,
                                                  std::uint16_t port,
                                                  const RelayLaunchOptions& options) {
  HostTools tools = discover_host_tools();
  if (!tools.checkout)
    return err(fmt::format(
        "cannot locate the Norvale Lattice repository (pnpm-workspace.yaml + apps/cli); start `vek "
        "web` and pass its URL, or set VEK_NATIVE_REPO (legacy {})",
        kLegacyRepoVar));
  const fs::path checkout = *tools.checkout;
  stop_stale_hosts(checkout.string());

  base::ProcessSpec spec;
  fs::path entry = checkout / "apps" / "cli" / "lib" / "bin.js";
  std::error_code ec;
  bool built = fs::is_regular_file(entry, ec) && tools.node;
  std::vector<std::string> base;
  if (built) {
    spec.program = *tools.node;
    spec.args.push_back(entry.string());
  } else if (tools.runner.kind == CheckoutRunnerKind::Corepack) {
    spec.program = tools.runner.program;
    spec.args.push_back("pnpm");
  } else if (tools.runner.kind == CheckoutRunnerKind::Pnpm) {
    spec.program = tools.runner.program;
  } else {
    return err(fmt::format(
        "found the checkout at {} but neither apps/cli/lib/bin.js under node nor pnpm/corepack is "
        "available; install pnpm, or start `vek web` and pass its URL",
        checkout.string()));
  }
  if (auto path = host_child_path(tools)) spec.env.emplace_back("PATH", *path);

  std::optional<std::string> listen;
  const char* env_bind = std::getenv("VEK_RELAY_HOST_BIND");
  if (env_bind && valid_utf8(env_bind) && usable_bind(env_bind))
    listen = std::string(trim_unicode(env_bind));
  else
    listen = local_lan_address();

  if (!built) base.push_back("vek");
  base.insert(base.end(), {"web", "--no-open", "--port", std::to_string(port)});
  if (listen && usable_bind(*listen)) {
    base.push_back("--host");
    base.emplace_back(trim_unicode(*listen));
  }
  if (trusted_host) {
    auto t = trim_unicode(*trusted_host);
    if (!t.empty()) {
      base.push_back("--trusted-host");
      base.emplace_back(t);
    }
  }
  BridgeOverlay overlay{base, std::nullopt};
  if (options.materialize_bridge_plugins) overlay = options.materialize_bridge_plugins(base);
  spec.args.insert(spec.args.end(), overlay.args.begin(), overlay.args.end());
  if (overlay.env) spec.env.push_back(*overlay.env);
  spec.cwd = checkout;

  auto child = base::Process::spawn(spec);
  if (!child) {
    int e = child.error();
    return err(fmt::format("spawn `{} --profile web` in {}: {} (os error {})",
                           built ? "node apps/cli/lib/bin.js" : "vek", checkout.string(),
                           std::strerror(e), e));
  }
  detail::WaitSetup w;
  w.timeout = options.url_timeout;
  w.stderr_wait = std::chrono::milliseconds(0);
  w.port = port;
  w.classify = false;
  auto r = detail::read_host_url(*child, HostIdentityKnown{checkout_host_record(checkout)}, w);
  if (!r) return err(std::move(r).error().message);
  return std::move(r).value();
}

}  // namespace veknative::host
