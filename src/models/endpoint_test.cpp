#include "models/endpoint_test.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"

namespace veknative::models {

namespace {

using json = nlohmann::json;

const char* path_of(ProbeProtocol p) {
  switch (p) {
    case ProbeProtocol::chat_completions: return "/chat/completions";
    case ProbeProtocol::responses: return "/responses";
    case ProbeProtocol::messages: return "/messages";
  }
  return "";
}

std::vector<const char*> reply_pointers(ProbeProtocol p) {
  switch (p) {
    case ProbeProtocol::chat_completions: return {"/choices/0/message/content", "/choices/0/text"};
    case ProbeProtocol::responses: return {"/output_text", "/output/0/content/0/text"};
    case ProbeProtocol::messages: return {"/content/0/text"};
  }
  return {};
}

void replace_all(std::string& text, const std::string& what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::vector<ProbeProtocol> probe_protocols_for_npm(const std::optional<std::string>& npm) {
  if (!npm) return {};
  const std::string_view name = base::trim_unicode(*npm);
  if (name.find("anthropic") != std::string_view::npos) return {ProbeProtocol::messages};
  if (name.find("openai-responses") != std::string_view::npos) return {ProbeProtocol::responses};
  if (name.find("openai-compatible") != std::string_view::npos || name.find("/openai") != std::string_view::npos)
    return {ProbeProtocol::chat_completions};
  return {};
}

Result<std::string, std::string> probe_endpoint_url(ProbeProtocol protocol, std::string_view base_url) {
  std::string base(base::trim_unicode(base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return err(std::string("the provider has no base URL to test"));
  if (!base.starts_with("http://") && !base.starts_with("https://"))
    return err(std::string("the base URL must start with http:// or https://"));
  if (base.ends_with("/v1") || base.find("/v1/") != std::string::npos) return base + path_of(protocol);
  return base + "/v1" + path_of(protocol);
}

json build_probe_request(ProbeProtocol protocol, const std::string& model_id) {
  const json ping = json::array({json{{"role", "user"}, {"content", "ping"}}});
  switch (protocol) {
    case ProbeProtocol::chat_completions:
      return json{{"model", model_id}, {"messages", ping}, {"max_tokens", 8}, {"stream", false}};
    case ProbeProtocol::responses: return json{{"model", model_id}, {"input", "ping"}, {"max_output_tokens", 8}};
    case ProbeProtocol::messages: return json{{"model", model_id}, {"max_tokens", 8}, {"messages", ping}};
  }
  return json::object();
}

std::string probe_snippet(std::string_view text, std::size_t n) {
  std::string joined;
  std::size_t i = 0;
  bool pending_blank = false;
  while (i < text.size()) {
    if (const std::size_t w = base::unicode_space_at(text, i); w != 0) {
      pending_blank = !joined.empty();
      i += w;
      continue;
    }
    if (pending_blank) joined += ' ';
    pending_blank = false;
    const std::size_t start = i;
    (void)base::utf8_next(text, i);
    joined.append(text.substr(start, i - start));
  }
  if (joined.empty()) return "(empty)";
  const std::size_t cut = base::utf8_offset_of_char(joined, n);
  if (cut >= joined.size()) return joined;
  return joined.substr(0, cut) + "…";
}

std::string probe_reply_text(ProbeProtocol protocol, std::string_view body) {
  const json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) return "HTTP 200 (no text)";
  for (const char* pointer : reply_pointers(protocol)) {
    const json::json_pointer p(pointer);
    if (!doc.contains(p)) continue;
    const json& found = doc.at(p);
    if (!found.is_string()) continue;
    const std::string& text = found.get_ref<const std::string&>();
    if (base::trim_unicode(text).empty()) return "HTTP 200 (no text)";
    return probe_snippet(text, 72);
  }
  return "HTTP 200 (no text)";
}

std::string probe_error_text(const net::HttpError& error) {
  if (error.kind == net::HttpError::Kind::TimedOut) return "request timed out after 20 s";
  if (error.kind == net::HttpError::Kind::Connect) return "could not connect to the endpoint";
  return "request failed: " + error.text;
}

ModelProbeResult run_endpoint_test(const ModelProbeTarget& target, const ProbeSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  const auto finish = [&](ModelProbeResult r) {
    r.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return r;
  };
  net::HttpClientOptions options;
  options.user_agent = "veknative/0.2.51";
  const net::HttpClient client(options);
  net::HttpCall call;
  call.total_timeout = std::chrono::milliseconds(settings.timeout_ms);
  call.connect_timeout = std::chrono::milliseconds(settings.timeout_ms);
  const std::string key(base::trim_unicode(target.api_key));
  // A pasted key with a line break or another control character would split its header.
  if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return finish({"the API key holds a line break or another control character; retype it", 0, false, std::nullopt});
  std::optional<std::string> last_failure;
  for (const ProbeProtocol protocol : target.protocols) {
    auto url = probe_endpoint_url(protocol, target.base_url);
    if (!url) {
      last_failure = url.error();
      continue;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = build_probe_request(protocol, target.model_id).dump();
    request.headers.emplace_back("Content-Type", "application/json");
    if (!key.empty()) {
      if (protocol == ProbeProtocol::messages) {
        request.headers.emplace_back("x-api-key", key);
        request.headers.emplace_back("anthropic-version", "2023-06-01");
      } else {
        request.headers.emplace_back("Authorization", "Bearer " + key);
      }
    }
    auto response = client.send(request, call);
    if (!response) {
      last_failure = response.error().got_status ? "response body: " + response.error().text
                                                 : probe_error_text(response.error());
      continue;
    }
    if (response->status >= 200 && response->status <= 299) {
      std::string text = probe_reply_text(protocol, response->body);
      replace_all(text, key, "[redacted]");
      return finish({std::move(text), 0, true, protocol});
    }
    std::string body = response->body;
    replace_all(body, key, "[redacted]");
    last_failure = fmt::format("HTTP {}: {}", response->status, probe_snippet(body, 180));
  }
  if (target.protocols.empty()) return finish({"no testable protocol is known for this provider", 0, false, std::nullopt});
  return finish({last_failure.value_or(""), 0, false, std::nullopt});
}

}  // namespace veknative::models
