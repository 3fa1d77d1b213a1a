#include "startup/reports.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "host/host_info.hpp"

namespace veknative::startup {

int fail_with(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

host::HostInfoSettings host_info_settings() {
  host::HostInfoSettings settings;
  // A registry mirror (and the loopback stand-in of the tests) replaces the public registry.
  if (const char* base = std::getenv(kNpmRegistryVar); base != nullptr && *base != '\0')
    settings.registry_base = base;
  return settings;
}

int run_host_info_report(const CliOptions& options) {
  auto report = host::collect_host_info(options.remote, host_info_settings());
  if (!report) {
    nlohmann::ordered_json line;
    line["status"] = "error";
    line["message"] = report.error();
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 1;
  }
  std::string text = host::host_info_json(*report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

int run_render_info_report(const CliOptions&) {
  return fail_with("--render-info is not available in this build");
}

int run_check_update_report(const CliOptions&) {
  return fail_with("--check-update is not available in this build");
}

}  // namespace veknative::startup
