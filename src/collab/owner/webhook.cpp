#include "collab/owner/webhook.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/atomic_file.hpp"
#include "base/digest.hpp"
#include "base/fixed_texts.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/clock.hpp"
#include "collab/owner/config.hpp"
#include "net/http_client.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::uint64_t kLogRotateBytes = 1048576;

std::string member_text(const json& data, const char* key) {
  if (data.is_object()) {
    auto it = data.find(key);
    if (it != data.end() && it->is_string()) return it->get<std::string>();
  }
  return "?";
}

std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// The error text of a failed request with the URL, and anything of its path or query, shown only
// as the reduced endpoint.
std::string scrub_url(std::string text, std::string_view url, std::string_view endpoint) {
  const auto cut = [&](std::string_view what) {
    if (what.size() < 2) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + endpoint.size())) {
      text.replace(at, what.size(), endpoint);
    }
  };
  cut(url);
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::size_t path = url.find_first_of("/?#", scheme + 3);
    if (path != std::string_view::npos) cut(url.substr(path));
  }
  return text;
}

}  // namespace

std::string webhook_summary_text(std::string_view event, const json& data) {
  if (event == "checks_failed") return fmt::format(fixed_texts::kWebhookChecksFailed, member_text(data, "spaceId"));
  if (event == "merge_conflict")
    return fmt::format(fixed_texts::kWebhookMergeConflict, member_text(data, "spaceId"), member_text(data, "source"),
                       member_text(data, "target"));
  if (event == "merge_completed")
    return fmt::format(fixed_texts::kWebhookMerged, member_text(data, "spaceId"), member_text(data, "source"),
                       member_text(data, "target"));
  return fmt::format(fixed_texts::kWebhookEvent, event);
}

json build_webhook_payload(std::string_view format, std::string_view event, std::uint64_t at, const json& data) {
  const std::string f = normalize_webhook_format(format);
  if (f == "feishu") return {{"msg_type", "text"}, {"content", {{"text", webhook_summary_text(event, data)}}}};
  if (f == "slack") return {{"text", webhook_summary_text(event, data)}};
  return {{"event", std::string(event)}, {"at", at}, {"data", data}};
}

std::string webhook_signature(std::string_view secret, std::string_view body) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(body.data()), body.size(), md, &len);
  return base::hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string reduce_webhook_endpoint(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "(invalid)";
  const std::size_t start = sep + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.size() - start : end - start);
  if (authority.empty()) return "(invalid)";
  return fmt::format("{}://{}/{}", url.substr(0, sep), authority, base::kEllipsis);
}

void append_webhook_delivery(const fs::path& log_path, std::string_view url, std::string_view event,
                             std::uint32_t attempt, std::string_view outcome, std::string_view detail,
                             const json& payload, std::uint64_t at_ms) {
  json line = {
      {"at", at_ms},        {"event", std::string(event)},     {"endpoint", reduce_webhook_endpoint(url)},
      {"attempt", attempt}, {"outcome", std::string(outcome)}, {"detail", std::string(base::utf8_prefix(detail, 500))},
      {"payload", payload}};
  std::string text;
  try {
    text = compact(line);
  } catch (const std::exception&) {
    return;
  }
  text += '\n';
  std::error_code ec;
  if (log_path.has_parent_path()) fs::create_directories(log_path.parent_path(), ec);
  struct stat st {};
  if (::stat(log_path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kLogRotateBytes)
    (void)::rename(log_path.c_str(), (log_path.string() + ".1").c_str());
  const int fd = ::open(log_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // A line cut short (a crash mid-append) is closed first, so that this one stands on its own.
  if (struct stat now{}; ::fstat(fd, &now) == 0 && now.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, now.st_size - 1) == 1 && last != '\n') text.insert(text.begin(), '\n');
  }
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::vector<DeliveryEntry> read_delivery_log(const fs::path& log_path, std::size_t limit) {
  std::vector<DeliveryEntry> out;
  auto bytes = base::read_file(log_path);
  if (!bytes) return out;
  std::string_view rest = *bytes;
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  while (out.size() < limit && !rest.empty()) {
    const std::size_t nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Each line on its own: one cut inside a character is skipped, the others still read.
    if (base::utf8_valid(line))
      if (auto e = read_delivery_entry(base::trim_unicode(line))) out.push_back(std::move(*e));
    if (nl == std::string_view::npos) break;
    rest = rest.substr(0, nl);
  }
  return out;
}

std::vector<std::pair<std::string, json>> pick_failed_deliveries(const std::vector<DeliveryEntry>& entries,
                                                                 std::size_t limit) {
  std::vector<std::pair<std::string, json>> out;
  std::set<std::string> seen;
  for (const auto& e : entries) {
    if (out.size() >= limit) break;
    if (!e.payload) continue;
    json payload = json::parse(*e.payload, nullptr, /*allow_exceptions=*/false);
    if (payload.is_discarded()) continue;
    std::string key = e.event;
    key += '\0';
    key += compact(payload);
    if (!seen.insert(std::move(key)).second) continue;
    if (e.outcome == "ok") continue;  // delivered: older failures of it stay settled
    out.emplace_back(e.event, std::move(payload));
  }
  return out;
}

void deliver_webhook(const WebhookJob& job, const DeliverySeams& seams) {
  if (!seams.client) return;
  auto log = base::logger("VEKNative::collab::ui");
  const std::string endpoint = reduce_webhook_endpoint(job.url);
  const std::uint32_t attempts = job.attempts == 0 ? 1 : job.attempts;
  const auto now = [&] { return seams.now_ms ? seams.now_ms() : base::unix_ms_now(); };
  for (std::uint32_t n = 1; n <= attempts; ++n) {
    net::HttpRequest req;
    req.method = "POST";
    req.url = job.url;
    req.headers.push_back({"content-type", "application/json"});
    req.headers.push_back({"x-vek-event", job.event});
    if (job.signature) req.headers.push_back({"x-vek-signature", *job.signature});
    req.body = job.body;
    net::HttpCall call;
    call.total_timeout = seams.request_timeout;
    call.connect_timeout = seams.request_timeout;
    call.redirects = net::Redirects::None;
    call.read_body = false;
    call.log_url = endpoint;
    call.abort = seams.abort;
    auto res = seams.client->send(req, call);
    if (res && res->status >= 200 && res->status <= 299) {
      append_webhook_delivery(job.log_path, job.url, job.event, n, "ok", "", job.payload, now());
      return;
    }
    if (res) {
      log->warn("collab webhook failed status={} attempt={}", res->status, n);
      append_webhook_delivery(job.log_path, job.url, job.event, n, fmt::format("http_{}", res->status), "", job.payload,
                              now());
    } else {
      const std::string detail = scrub_url(res.error().text, job.url, endpoint);
      log->warn("collab webhook failed error={} attempt={}", base::log_escape(detail), n);
      append_webhook_delivery(job.log_path, job.url, job.event, n, "error", detail, job.payload, now());
    }
    if (n == attempts) return;
    const std::chrono::milliseconds backoff(500ULL << n);
    if (seams.wait && !seams.wait(backoff)) return;
  }
}

}  // namespace veknative::collab
