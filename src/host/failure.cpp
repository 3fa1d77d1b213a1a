#include "host/failure.hpp"

#include <array>
#include <utility>

#include "host/text_util.hpp"

namespace veknative::host {

std::string_view launch_failure_kind_name(LaunchFailureKind kind) {
  switch (kind) {
    case LaunchFailureKind::MissingRuntime: return "MissingRuntime";
    case LaunchFailureKind::CheckoutUnusable: return "CheckoutUnusable";
    case LaunchFailureKind::InterpreterNotResolved: return "InterpreterNotResolved";
    case LaunchFailureKind::RegistryUnreachable: return "RegistryUnreachable";
    case LaunchFailureKind::PackageUnavailable: return "PackageUnavailable";
    case LaunchFailureKind::NodeTooOld: return "NodeTooOld";
    case LaunchFailureKind::PortBusy: return "PortBusy";
    case LaunchFailureKind::PermissionDenied: return "PermissionDenied";
    case LaunchFailureKind::TimedOut: return "TimedOut";
    case LaunchFailureKind::Unknown: break;
  }
  return "Unknown";
}

LaunchFailureKind classify_launch_output(std::string_view text) {
  using K = LaunchFailureKind;
  const std::string lower = ascii_lower(text);
  if (contains(lower, "no such file or directory") && contains(lower, "node")) return K::InterpreterNotResolved;
  static constexpr std::array<std::pair<std::string_view, K>, 27> kRows{{
      {"env: node", K::InterpreterNotResolved},
      {"node: not found", K::InterpreterNotResolved},
      {"eaddrinuse", K::PortBusy},
      {"address already in use", K::PortBusy},
      {"eacces", K::PermissionDenied},
      {"permission denied", K::PermissionDenied},
      {"operation not permitted", K::PermissionDenied},
      {"err_pnpm_no_importer_manifest_found", K::CheckoutUnusable},
      {"err_pnpm_no_script", K::CheckoutUnusable},
      {"err_pnpm_recursive_exec_first_fail", K::CheckoutUnusable},
      {"no package.json", K::CheckoutUnusable},
      {"command not found", K::CheckoutUnusable},
      {"ebadengine", K::NodeTooOld},
      {"unsupported engine", K::NodeTooOld},
      {"notarget", K::PackageUnavailable},
      {"etarget", K::PackageUnavailable},
      {"no matching version found", K::PackageUnavailable},
      {"is not in this registry", K::PackageUnavailable},
      {"cannot find module", K::MissingRuntime},
      {"404 not found", K::MissingRuntime},
      {"etimedout", K::RegistryUnreachable},
      {"econnrefused", K::RegistryUnreachable},
      {"enotfound", K::RegistryUnreachable},
      {"eai_again", K::RegistryUnreachable},
      {"network", K::RegistryUnreachable},
      {"registry", K::RegistryUnreachable},
      {"socket hang up", K::RegistryUnreachable},
  }};
  for (const auto& [phrase, kind] : kRows)
    if (contains(lower, phrase)) return kind;
  return K::Unknown;
}

std::ostream& operator<<(std::ostream& os, const LaunchFailure& f) {
  return os << "LaunchFailure { kind: " << launch_failure_kind_name(f.kind) << ", detail: \"" << f.detail << "\" }";
}

}  // namespace veknative::host
