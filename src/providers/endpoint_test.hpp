// One tiny request ("ping", 8 tokens at most) sent straight to a provider's endpoint, to tell
// whether a model answers: the protocols, the URL, body and headers, and the outcome as a code with
// the values it names, worded by the window.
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

namespace veknative::providers {

enum class ProbeProtocol : std::uint8_t { chat_completions = 0, responses = 1, messages = 2 };

struct ModelProbeTarget {
  std::string base_url;
  std::string api_key;  // never logged or shown
  std::string model_id;
  std::vector<ProbeProtocol> protocols;
};

// How a test ended. `text` beside it holds only what came from outside: the reply's start, the
// endpoint's body, the transport's or the task's own error.
enum class ProbeCode : std::uint8_t {
  replied = 0,            // ok; text: the reply's start
  replied_no_text,        // ok; `status`, no reply text in the body
  http_status,            // `status`; text: the body's start, empty for a blank body
  body_unreadable,        // `status`; text: why the body could not be read
  timed_out,              // `seconds`
  connect_failed,         // nothing reached the endpoint
  request_failed,         // text: the transport's error
  no_base_url,            // the provider has no base URL
  bad_url_scheme,         // the base URL is neither http:// nor https://
  key_control_character,  // nothing was sent
  no_protocol,            // no protocol is known for the provider's package
  task_failed,            // text: why the test could not run
};

struct ModelProbeResult {
  std::string text;  // outside text only, see ProbeCode
  std::uint64_t elapsed_ms = 0;
  bool ok = false;
  std::optional<ProbeProtocol> protocol;  // the one that answered
  ProbeCode code = ProbeCode::replied;
  long status = 0;
  std::uint64_t seconds = 0;
  friend bool operator==(const ModelProbeResult&, const ModelProbeResult&) = default;
};

// Limits of the test, scaled down by tests.
struct ProbeSettings {
  std::uint64_t timeout_ms = 20'000;
};

std::vector<ProbeProtocol> probe_protocols_for_npm(const std::optional<std::string>& npm);
Result<std::string, ProbeCode> probe_endpoint_url(ProbeProtocol protocol, std::string_view base_url);
nlohmann::json build_probe_request(ProbeProtocol protocol, const std::string& model_id);
ModelProbeResult run_endpoint_test(const ModelProbeTarget& target, const ProbeSettings& settings = {});
// The reply's start; none when the body holds no reply text.
std::optional<std::string> probe_reply_text(ProbeProtocol protocol, std::string_view body);
// White space runs as one blank, at most `n` characters, then "…" when cut; empty for none.
std::string probe_snippet(std::string_view text, std::size_t n);
// A failed transfer that got no status: its code, with the transport's text where it carries one.
ModelProbeResult probe_transfer_failure(const net::HttpError& error, const ProbeSettings& settings);

}  // namespace veknative::providers
