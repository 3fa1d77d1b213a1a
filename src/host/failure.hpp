// Launch failures: the ten kinds a failed Host start is shown as, and their classification.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace veknative::host {

enum class LaunchFailureKind : std::uint8_t {
  MissingRuntime = 0,
  CheckoutUnusable = 1,
  InterpreterNotResolved = 2,
  RegistryUnreachable = 3,
  PackageUnavailable = 4,
  NodeTooOld = 5,
  PortBusy = 6,
  PermissionDenied = 7,
  TimedOut = 8,
  Unknown = 9,
};

struct LaunchFailure {
  std::string detail;
  LaunchFailureKind kind = LaunchFailureKind::Unknown;
};

// The error of a launch: a classified failure where the kind is known, otherwise a plain message
// (shown as kind Unknown with the message as detail).
struct LaunchError {
  std::string message;
  std::optional<LaunchFailure> failure;

  static LaunchError plain(std::string msg) { return {std::move(msg), std::nullopt}; }
  static LaunchError classified(LaunchFailureKind kind, std::string detail) {
    std::string msg = detail;
    return {std::move(msg), LaunchFailure{std::move(detail), kind}};
  }
  LaunchFailureKind kind() const { return failure ? failure->kind : LaunchFailureKind::Unknown; }
  const std::string& text() const { return message; }
};

std::string_view launch_failure_kind_name(LaunchFailureKind kind);

// The kind named by the first telling phrase in `text` (case-insensitive for ASCII letters).
LaunchFailureKind classify_launch_output(std::string_view text);

// Debugging form: LaunchFailure { kind: PortBusy, detail: "..." }
std::ostream& operator<<(std::ostream& os, const LaunchFailure& f);

}  // namespace veknative::host
