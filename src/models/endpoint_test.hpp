// One tiny request ("ping", 8 tokens at most) sent straight to a provider's endpoint, to tell
// whether a model answers: the protocols, the URL, body and headers, and the one-line outcome.
// Blocking: run it as a task, never on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::net {
struct HttpError;
}

namespace veknative::models {

enum class ProbeProtocol : std::uint8_t { chat_completions = 0, responses = 1, messages = 2 };

struct ModelProbeTarget {
  std::string base_url;
  std::string api_key;  // never logged or shown
  std::string model_id;
  std::vector<ProbeProtocol> protocols;
};

struct ModelProbeResult {
  std::string text;  // the reply's start, or why it failed
  std::uint64_t elapsed_ms = 0;
  bool ok = false;
  std::optional<ProbeProtocol> protocol;  // the one that answered
  friend bool operator==(const ModelProbeResult&, const ModelProbeResult&) = default;
};

// Limits of the test, scaled down by tests.
struct ProbeSettings {
  std::uint64_t timeout_ms = 20'000;
};

std::vector<ProbeProtocol> probe_protocols_for_npm(const std::optional<std::string>& npm);
Result<std::string, std::string> probe_endpoint_url(ProbeProtocol protocol, std::string_view base_url);
nlohmann::json build_probe_request(ProbeProtocol protocol, const std::string& model_id);
ModelProbeResult run_endpoint_test(const ModelProbeTarget& target, const ProbeSettings& settings = {});
std::string probe_reply_text(ProbeProtocol protocol, std::string_view body);
// White space runs as one blank, at most `n` characters, then "…" when cut; "(empty)" for none.
std::string probe_snippet(std::string_view text, std::size_t n);
std::string probe_error_text(const net::HttpError& error);

}  // namespace veknative::models
