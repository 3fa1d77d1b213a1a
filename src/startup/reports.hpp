// The one-shot JSON reports of the command line. Each prints its own output and returns the
// process exit status.
#pragma once

#include "startup/cli.hpp"

namespace veknative::startup {

// Base URL of the npm registry asked by --host-info --remote (default: the public registry).
inline constexpr const char* kNpmRegistryVar = "VEK_NPM_REGISTRY";

// --host-info [--remote]
int run_host_info_report(const CliOptions& options);
// --render-info
int run_render_info_report(const CliOptions& options);
// --check-update
int run_check_update_report(const CliOptions& options);

// Prints "Error: <message>" on standard error and returns 1.
int fail_with(const std::string& message);

}  // namespace veknative::startup
