// The one-shot JSON reports of the command line. Each prints its own output and returns the
// process exit status.
#pragma once

#include <string_view>

#include "startup/cli.hpp"
#include "toolkit/render/render_info.hpp"

namespace veknative::startup {

// Base URL of the npm registry asked by --host-info --remote (default: the public registry).
inline constexpr const char* kNpmRegistryVar = "VEK_NPM_REGISTRY";

// --host-info [--remote]
int run_host_info_report(const CliOptions& options);
// --render-info
int run_render_info_report(const CliOptions& options);
// What the machine's OpenGL is, asked of a short child process (this program's --render-info) so
// that this process never loads the OpenGL driver unless it then draws with it. Nothing (no
// context) when the child cannot be started, fails or takes longer than a few seconds.
toolkit::GlProbe probe_gl_apart();
// The adapter a --render-info report lists, as a probe (no context when it lists none).
toolkit::GlProbe gl_probe_of_report(std::string_view report);

// --check-update
int run_check_update_report(const CliOptions& options);

// Prints "Error: <message>" on standard error and returns 1.
int fail_with(const std::string& message);

}  // namespace veknative::startup
