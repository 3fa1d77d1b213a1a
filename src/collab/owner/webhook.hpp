// Webhook notifications: the payload of each receiver format, the request signature, the delivery
// with its retries and back-off, and the delivery log "collab-notify.jsonl" with its replay picks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collab/owner/records.hpp"

namespace veknative::net {
class HttpClient;
}

namespace veknative::collab {

std::string webhook_summary_text(std::string_view event, const nlohmann::json& data);
nlohmann::json build_webhook_payload(std::string_view format, std::string_view event, std::uint64_t at,
                                     const nlohmann::json& data);
// HMAC-SHA256 of the body under the secret, 64 lower-case hexadecimal digits.
std::string webhook_signature(std::string_view secret, std::string_view body);
// Scheme, "://", authority and "/…"; "(invalid)" without "://" or with an empty authority.
std::string reduce_webhook_endpoint(std::string_view url);

struct WebhookJob {
  std::string url, event, body;
  std::optional<std::string> signature;  // the header value, "sha256=…"
  std::filesystem::path log_path;
  nlohmann::json payload;  // the event's data as the service gave it (null: none)
  std::uint32_t attempts = 1;
};

// Appends one line (rotating a log past 1 MiB to "….jsonl.1"); every failure is ignored.
void append_webhook_delivery(const std::filesystem::path& log_path, std::string_view url, std::string_view event,
                             std::uint32_t attempt, std::string_view outcome, std::string_view detail,
                             const nlohmann::json& payload, std::uint64_t at_ms);

// The newest `limit` readable entries, newest first; a missing or unreadable file gives none.
std::vector<DeliveryEntry> read_delivery_log(const std::filesystem::path& log_path, std::size_t limit);

// (event, payload) of the failed entries to send again, newest first, each event and payload once.
// An entry whose outcome is "ok" settles its event and payload: older failures of it are not
// picked, so a replay never re-sends what a later attempt delivered.
std::vector<std::pair<std::string, nlohmann::json>> pick_failed_deliveries(const std::vector<DeliveryEntry>& entries,
                                                                           std::size_t limit);

struct DeliverySeams {
  const net::HttpClient* client = nullptr;
  // Waits the back-off; false when the wait was cut short (the service stops): no more attempts.
  std::function<bool(std::chrono::milliseconds)> wait;
  std::function<std::uint64_t()> now_ms;
  std::chrono::milliseconds request_timeout{5000};
  std::function<bool()> abort;  // polled during a request
};

// Sends the job up to its attempts, logging each attempt; redirects are not followed.
void deliver_webhook(const WebhookJob& job, const DeliverySeams& seams);

}  // namespace veknative::collab
