#include "host/command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "host/checkout.hpp"
#include "host/version.hpp"
#include "host/log.hpp"
#include "host/process.hpp"
#include "runtime/manifest.hpp"

namespace fs = std::filesystem;

namespace veknative::host {
namespace {

std::string legacy_suffix() { return fmt::format(" (legacy {})", kLegacyRepoVar); }

// Writes the npx registry configuration into a fresh private folder of the temporary directory
// (a predictable name in a shared folder could be planted by another user).
std::optional<fs::path> write_registry_userconfig(const std::string& registry) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::string tmpl = (tmp / fmt::format("veknative-registry-retry-{}-XXXXXX", ::getpid())).string();
  if (!::mkdtemp(tmpl.data())) return std::nullopt;
  fs::path file = fs::path(tmpl) / "npmrc";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  std::string body = fmt::format("registry={}\n{}:registry={}\nprefer-online=true\n", registry, kHostScope, registry);
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ok = (::close(fd) == 0) && ok;
  if (!ok) return std::nullopt;
  return file;
}

}  // namespace

std::vector<std::string> host_listen_args(const std::optional<HostBind>& bind) {
  if (!bind) return {"web", "--no-open", "--port", "0"};
  std::vector<std::string> args{"web", "--no-open", "--port", std::to_string(bind->port)};
  // No address: the Host's own default.
  if (!bind->host.empty()) args.insert(args.end(), {"--host", bind->host});
  return args;
}

std::vector<std::string> profile_overlay_args(const std::vector<std::string>& base, const std::string& overlay_path) {
  std::vector<std::string> out;
  size_t i = 0;
  if (i < base.size() && base[i] == "vek") out.push_back(base[i++]);
  out.insert(out.end(), {"--profile", "web", "--patch", overlay_path});
  if (i < base.size() && base[i] == "web") ++i;
  out.insert(out.end(), base.begin() + static_cast<long>(i), base.end());
  return out;
}

std::string no_launch_method_error(const HostTools& t) {
  if (!t.node)
    return fmt::format(
        "Node.js is required to run a local Host; install Node.js {}+ from {}, or start `vek web` "
        "elsewhere and pass its URL",
        kNodeMinimumText, kNodeDownloadSite);
  if (!t.npx && !npm_beside_node(t) && !t.checkout && !t.managed_entry)
    return "Node.js is installed but neither a Norvale Lattice checkout nor `npx` is available; "
           "install npm, or set VEK_NATIVE_REPO" +
           legacy_suffix() + " to a checkout";
  return "no launch method is available on this machine";
}

Result<HostLaunchCommand, LaunchError> build_host_command(LaunchMethod method, const HostTools& tools,
                                                          const std::optional<HostBind>& bind,
                                                          const LaunchOptions& options) {
  std::vector<std::string> base = host_listen_args(bind);
  if (method == LaunchMethod::Checkout) base.insert(base.begin(), "vek");
  BridgeOverlay overlay{base, std::nullopt};
  if (options.materialize_bridge_plugins) overlay = options.materialize_bridge_plugins(base);

  HostLaunchCommand cmd;
  cmd.search_dir = tools.node ? std::optional<fs::path>(tools.node->parent_path()) : std::nullopt;
  if (overlay.env) cmd.env.push_back(*overlay.env);

  switch (method) {
    case LaunchMethod::Checkout: {
      if (!tools.checkout)
        return err(
            LaunchError::plain("cannot locate the Norvale Lattice repository (pnpm-workspace.yaml + apps/cli); start "
                               "`vek web` and pass its URL, or set VEK_NATIVE_REPO" +
                               legacy_suffix()));
      if (tools.runner.kind == CheckoutRunnerKind::NoRunner)
        return err(LaunchError::plain(
            fmt::format("found the checkout at {} but neither pnpm nor corepack is available; install pnpm, "
                        "or start `vek web` and pass its URL",
                        tools.checkout->string())));
      auto n = stop_stale_hosts(tools.checkout->string());
      if (n > 0) host_log()->info("reclaimed {} orphaned Host process group(s) left by a previous client", n);
      cmd.program = tools.runner.program;
      bool corepack = tools.runner.kind == CheckoutRunnerKind::Corepack;
      if (corepack) cmd.args.push_back("pnpm");
      cmd.args.insert(cmd.args.end(), overlay.args.begin(), overlay.args.end());
      cmd.cwd = *tools.checkout;
      cmd.label = fmt::format("spawn `{} vek --profile web` in {}", corepack ? "corepack pnpm" : "pnpm",
                              tools.checkout->string());
      cmd.identity = HostIdentityKnown{checkout_host_record(*tools.checkout)};
      return cmd;
    }
    case LaunchMethod::Managed: {
      if (!tools.node) return err(LaunchError::plain(no_launch_method_error(tools)));
      if (!tools.managed_entry)
        return err(
            LaunchError::plain("the managed Norvale Lattice install is missing; run the setup screen's install step "
                               "and start again"));
      cmd.program = *tools.node;
      cmd.args.push_back(tools.managed_entry->string());
      cmd.args.insert(cmd.args.end(), overlay.args.begin(), overlay.args.end());
      cmd.label = "spawn the managed `vek web` entry point";
      if (auto v = runtime::managed_host_version())
        cmd.identity = HostIdentityNpxPinned{*v};
      else
        cmd.identity = HostIdentityNpxLatest{};
      return cmd;
    }
    case LaunchMethod::Npx: {
      if (!tools.node) return err(LaunchError::plain(no_launch_method_error(tools)));
      bool use_npx = tools.npx.has_value();
      if (use_npx) {
        cmd.program = *tools.npx;
      } else if (auto npm = npm_beside_node(tools)) {
        cmd.program = *npm;
      } else {
        return err(
            LaunchError::plain("neither `npx` nor `npm` was found next to Node.js; install npm, or point "
                               "VEK_NATIVE_REPO" +
                               legacy_suffix() + " at a checkout"));
      }
      bool pinned = options.pinned && options.host_version;
      std::string spec =
          pinned ? fmt::format("{}@{}", kHostPackage, *options.host_version) : fmt::format("{}@latest", kHostPackage);
      cmd.env.emplace_back("npm_config_yes", "true");
      if (options.registry) {
        cmd.env.emplace_back("npm_config_registry", *options.registry);
        if (auto file = write_registry_userconfig(*options.registry)) {
          cmd.args.push_back("--userconfig");
          cmd.args.push_back(file->string());
        }
      }
      if (use_npx) {
        cmd.args.push_back(spec);
      } else {
        cmd.args.insert(cmd.args.end(), {"exec", "--yes", "--package", spec, "--", "vek"});
      }
      cmd.args.insert(cmd.args.end(), overlay.args.begin(), overlay.args.end());
      cmd.label = fmt::format("spawn `npx {} --profile web`", spec);
      if (pinned)
        cmd.identity = HostIdentityNpxPinned{*options.host_version};
      else
        cmd.identity = HostIdentityNpxLatest{};
      return cmd;
    }
  }
  return err(LaunchError::plain("no launch method is available on this machine"));
}

}  // namespace veknative::host
