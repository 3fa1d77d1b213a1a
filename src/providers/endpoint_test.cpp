#include "providers/endpoint_test.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"

namespace veknative::providers {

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

Result<std::string, ProbeCode> probe_endpoint_url(ProbeProtocol protocol, std::string_view base_url) {
  std::string base(base::trim_unicode(base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return err(ProbeCode::no_base_url);
  if (!base.starts_with("http://") && !base.starts_with("https://")) return err(ProbeCode::bad_url_scheme);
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
  if (joined.empty()) return {};
  const std::size_t cut = base::utf8_offset_of_char(joined, n);
  if (cut >= joined.size()) return joined;
  return joined.substr(0, cut) + "…";
}

std::optional<std::string> probe_reply_text(ProbeProtocol protocol, std::string_view body) {
  const json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  for (const char* pointer : reply_pointers(protocol)) {
    const json::json_pointer p(pointer);
    if (!doc.contains(p)) continue;
    const json& found = doc.at(p);
    if (!found.is_string()) continue;
    const std::string& text = found.get_ref<const std::string&>();
    if (base::trim_unicode(text).empty()) return std::nullopt;
    return probe_snippet(text, 72);
  }
  return std::nullopt;
}

ModelProbeResult probe_transfer_failure(const net::HttpError& error, const ProbeSettings& settings) {
  ModelProbeResult r;
  if (error.kind == net::HttpError::Kind::TimedOut) {
    r.code = ProbeCode::timed_out;
    r.seconds = (settings.timeout_ms + 999) / 1000;
  } else if (error.kind == net::HttpError::Kind::Connect) {
    r.code = ProbeCode::connect_failed;
  } else {
    r.code = ProbeCode::request_failed;
    r.text = error.text;
  }
  return r;
}

ModelProbeResult run_endpoint_test(const ModelProbeTarget& target, const ProbeSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  const auto failure = [](ProbeCode code, long status = 0, std::string text = {}) {
    ModelProbeResult r;
    r.code = code;
    r.status = status;
    r.text = std::move(text);
    return r;
  };
  // A failure counts the whole test; a success only the attempt that answered, so a protocol
  // that failed slowly first does not make the working one look slow.
  const auto finish = [](ModelProbeResult r, std::chrono::steady_clock::time_point since) {
    r.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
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
    return finish(failure(ProbeCode::key_control_character), start);
  std::optional<ModelProbeResult> last_failure;
  for (const ProbeProtocol protocol : target.protocols) {
    const auto attempt = std::chrono::steady_clock::now();
    auto url = probe_endpoint_url(protocol, target.base_url);
    if (!url) {
      last_failure = failure(url.error());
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
      const net::HttpError& error = response.error();
      last_failure = error.got_status ? failure(ProbeCode::body_unreadable, error.status, error.text)
                                      : probe_transfer_failure(error, settings);
      continue;
    }
    if (response->status >= 200 && response->status <= 299) {
      ModelProbeResult r;
      r.ok = true;
      r.protocol = protocol;
      r.status = response->status;
      if (auto text = probe_reply_text(protocol, response->body)) {
        r.text = std::move(*text);
        replace_all(r.text, key, "[redacted]");
      } else {
        r.code = ProbeCode::replied_no_text;
      }
      return finish(std::move(r), attempt);
    }
    std::string body = response->body;
    replace_all(body, key, "[redacted]");
    last_failure = failure(ProbeCode::http_status, response->status, probe_snippet(body, 180));
  }
  if (target.protocols.empty() || !last_failure) return finish(failure(ProbeCode::no_protocol), start);
  return finish(std::move(*last_failure), start);
}

}  // namespace veknative::providers
