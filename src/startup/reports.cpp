#include "startup/reports.hpp"

#include <cstdio>

namespace veknative::startup {

int fail_with(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

int run_host_info_report(const CliOptions&) {
  return fail_with("--host-info is not available in this build");
}

int run_render_info_report(const CliOptions&) {
  return fail_with("--render-info is not available in this build");
}

int run_check_update_report(const CliOptions&) {
  return fail_with("--check-update is not available in this build");
}

}  // namespace veknative::startup
