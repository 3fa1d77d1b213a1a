#include "self_update/check.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "self_update/download.hpp"
#include "self_update/policy.hpp"

namespace veknative::self_update {

using nlohmann::json;

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

CheckResult check_for_update(const UpdateSettings& settings) { return check_for_update(settings, unix_seconds_now()); }

CheckResult check_for_update(const UpdateSettings& settings, std::uint64_t unix_seconds) {
  return check_for_update(settings, unix_seconds, nullptr);
}

CheckResult check_for_update(const UpdateSettings& settings, std::uint64_t unix_seconds,
                             const std::function<bool()>& abort) {
  const bool plugin = settings.source == UpdateSource::Plugin;
  const std::string url = VEK_TRY(plugin ? policy_request_url(settings) : manifest_request_url(settings, unix_seconds));
  net::HttpClient client = update_http_client(settings);
  net::HttpRequest req;
  req.url = url;
  net::HttpCall call = update_check_call();
  call.abort = abort;
  auto res = client.send(req, call);
  if (!res) {
    const auto& e = res.error();
    // A response that had begun arriving failed while its body was read.
    if (e.got_status || e.kind == net::HttpError::Kind::TooLarge)
      return err(UpdateError::network(fmt::format("read {}: {}", url, e.text)));
    return err(UpdateError::network(fmt::format("GET {}: {}", url, e.text)));
  }
  const int status = static_cast<int>(res->status);
  if (plugin) return parse_update_answer(status, res->body);
  UpdateOutcome out;
  out.release = VEK_TRY(read_manifest_release(status, res->body, settings));
  if (out.release) remember_release_digest(*out.release);
  return out;
}

std::string update_check_report(const UpdateSettings& settings, const CheckResult& result) {
  json report = json::object();
  report["app"] = kAppId;
  report["channel"] = settings.channel;
  report["current_version"] = settings.current_version;
  report["server"] = settings.server;
  report["platform"] = platform_text(settings.platform);
  report["source"] = source_text(settings.source);
  if (settings.source == UpdateSource::Manifest) {
    auto m = resolve_manifest_url(settings);
    report["manifest_url"] = m ? *m : "invalid: " + m.error().text();
  }
  if (!result) {
    const UpdateError& e = result.error();
    report["status"] = "error";
    if (e.kind == UpdateError::Kind::Service) {
      report["code"] = e.code;
      report["message"] = e.message;
    } else {
      report["message"] = e.text();
    }
  } else {
    const UpdateOutcome& o = *result;
    report["check_interval_secs"] = o.check_interval_secs ? json(*o.check_interval_secs) : json(nullptr);
    if (o.release) {
      const ManifestRelease& r = *o.release;
      report["status"] = "update_available";
      report["decision"] = mode_text(r.mode);
      report["latest"] = json{{"changelog", r.changelog ? json(*r.changelog) : json(nullptr)},
                              {"download_url", r.download_url},
                              {"id", r.version_id},
                              {"version", r.version}};
    } else {
      report["status"] = "up_to_date";
      report["decision"] = "none";
      report["latest"] = nullptr;
    }
  }
  try {
    return report.dump();
  } catch (const json::exception& e) {
    nlohmann::ordered_json fallback;
    fallback["status"] = "error";
    fallback["message"] = e.what();
    return fallback.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

int run_check_update_mode(const UpdateSettings& settings, std::FILE* out) {
  const CheckResult result = check_for_update(settings);
  std::string line = update_check_report(settings, result);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  return result ? 0 : 1;
}

}  // namespace veknative::self_update
