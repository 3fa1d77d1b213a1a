#include "startup/reports.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include "base/process.hpp"
#include "host/host_info.hpp"
#include "toolkit/render/render_info.hpp"
#include "self_update/check.hpp"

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
  if (const char* base = std::getenv(kNpmRegistryVar); base != nullptr && *base != '\0') settings.registry_base = base;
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
  // Adapters are listed through an offscreen GL context, which needs a GUI application object.
  // Unless the user picked a platform, the usual ones are tried with the offscreen platform as the
  // last resort, so an unreachable display never aborts the report.
  char arg0[] = "veknative", arg1[] = "-platform", arg2[] = "xcb;wayland;offscreen";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  int argc = (chosen != nullptr && *chosen != '\0') ? 1 : 3;
  std::string text;
  {
    // The report is the only output: Qt's own diagnostics stay quiet.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QGuiApplication app(argc, argv);
    text = toolkit::render_info_json(kClientVersion);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

toolkit::GlProbe gl_probe_of_report(std::string_view report) {
  toolkit::GlProbe probe;
  // The report is the last line the child printed.
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.remove_suffix(1);
  const std::size_t start = report.rfind('\n');
  if (start != std::string_view::npos) report.remove_prefix(start + 1);
  const auto j = nlohmann::json::parse(report, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return probe;
  const auto adapters = j.find("adapters");
  if (adapters == j.end() || !adapters->is_array() || adapters->empty() || !adapters->front().is_object()) return probe;
  const auto& a = adapters->front();
  auto text = [&a](const char* key) {
    const auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  probe.renderer = text("name");
  probe.vendor = text("driver");
  probe.version = text("driverInfo");
  probe.context = !probe.renderer.empty();
  return probe;
}

toolkit::GlProbe probe_gl_apart() {
  auto self = base::own_executable();
  if (!self.ok()) return {};
  base::ProcessSpec spec;
  spec.program = self.value();
  spec.args = {"--render-info"};
  // The child reports what it found; the variable's choice is this process's to make.
  spec.env_remove = {toolkit::kRendererVariable};
  if (QGuiApplication::instance())
    spec.env.emplace_back("QT_QPA_PLATFORM", QGuiApplication::platformName().toStdString());
  spec.err = base::Stdio::Null;
  auto ran = base::run_process(std::move(spec), std::chrono::seconds(10));
  if (!ran.ok() || ran.value().timed_out || base::exit_code_of(ran.value().status) != 0) return {};
  return gl_probe_of_report(ran.value().out);
}

int run_check_update_report(const CliOptions& options) {
  const self_update::UpdateSettings settings = self_update::update_settings_for_cli(self_update::UpdateOptions{
      options.update_server, options.update_channel, options.update_source, options.update_manifest});
  return self_update::run_check_update_mode(settings, stdout);
}

}  // namespace veknative::startup
