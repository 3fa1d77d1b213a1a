// Session export into the downloads folder, and the cloud artifact storage test.
#include <filesystem>
#include <system_error>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "base/utf8.hpp"
#include "protocol/client_run.hpp"
#include "protocol/helpers.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::protocol::detail {

namespace {

// The body as text: UTF-8 with every malformed sequence replaced by U+FFFD, trimmed at both ends.
std::string body_text(std::string_view body) { return trim_white_space(base::utf8_lossy(body)); }

}  // namespace

std::optional<RunOutcome> Run::handle(cmd::ExportSession&& c) {
  constexpr std::string_view kContext = "session.export";
  const std::string url = fmt::format("{}/api/session.export?sessionId={}&includeDescendants=false", endpoint_.base,
                                      std::string(boost::urls::encode(c.session_id, boost::urls::unreserved_chars)));
  // An export is as long as the session it holds: no cap (it is read only when the user asks).
  auto sent = transfer_http_->send("GET", url, HeaderList{{"Cookie", cookie_}}, nullptr, false, HostHttpClient::kNoCap);
  if (!sent) {
    emit_rpc_error(events_, kContext,
                   Error(sent.error().got_status ? "read session export" : "GET session export", {sent.error().text}));
    return std::nullopt;
  }
  if (sent->status < 200 || sent->status > 299) {
    emit_rpc_error(events_, kContext, Error(fmt::format("session export failed: HTTP {}", status_text(sent->status))));
    return std::nullopt;
  }
  const std::string path = session_export_path(c.session_id);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    emit_rpc_error(events_, kContext, Error("create export directory", {ec.message()}));
    return std::nullopt;
  }
  // Written whole through a temporary file: a failed write leaves nothing in the downloads folder,
  // and a file that appeared meanwhile under the same name is never replaced.
  if (auto written = write_file_whole(path, sent->body, /*exclusive=*/true); !written) {
    emit_rpc_error(events_, kContext, Error("write session export", {written.error()}));
    return std::nullopt;
  }
  events_.send(ev::SessionExported{path});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::TestCloudArtifact&& c) {
  constexpr std::string_view kPath = "/api/cloud-artifact/test";
  auto report = [&](const Error& e) {
    auto [code, message] = join_context(e);
    (void)code;
    events_.send(ev::CloudArtifactTested{false, std::move(message)});
  };
  const std::string body = json{{"config", std::move(c.config)}}.dump();
  auto sent = http_->send("POST", endpoint_.base + std::string(kPath),
                          HeaderList{{"Cookie", cookie_}, {"content-type", "application/json"}}, &body,
                          /*keep_refused_body=*/true);
  if (!sent) {
    if (sent.error().got_status)
      report(Error(fmt::format("read POST {} response", kPath), {sent.error().text}));
    else
      report(Error(fmt::format("POST {}", kPath), {sent.error().text}));
    return std::nullopt;
  }
  const bool success = sent->status >= 200 && sent->status <= 299;
  const std::string text = body_text(sent->body);
  auto parsed = vek::wire::parse_host_json(text);
  if (!parsed) {
    if (success)
      report(Error(fmt::format("POST {}: response is not JSON: {}", kPath, text)));
    else
      report(Error(fmt::format("POST {}: HTTP {}: {}", kPath, status_text(sent->status), text)));
    return std::nullopt;
  }
  const json& value = *parsed;
  if (success) {
    const json* ok = json_member(value, "ok");
    const json* detail = json_member(value, "detail");
    events_.send(ev::CloudArtifactTested{ok && ok->is_boolean() && ok->get<bool>(),
                                         detail && detail->is_string() ? detail->get<std::string>() : std::string()});
    return std::nullopt;
  }
  const json* error = json_member(value, "error");
  const json* message = error ? json_member(*error, "message") : nullptr;
  const json* code = error ? json_member(*error, "code") : nullptr;
  const std::string msg = message && message->is_string() ? message->get<std::string>() : "request failed";
  if (code && code->is_string() && !code->get_ref<const std::string&>().empty())
    report(Error(fmt::format("POST {}: {}: {}", kPath, code->get<std::string>(), msg)));
  else
    report(Error(fmt::format("POST {}: {}", kPath, msg)));
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
