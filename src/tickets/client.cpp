#include "tickets/client.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "tickets/reader.hpp"

namespace veknative::tickets {

namespace {

constexpr std::string_view kPrefix = "/p/vek_platform_plugin";

TicketsError network(std::string text) { return TicketsError{TicketsError::Kind::Network, std::move(text)}; }

// A header value may hold no control character (a line break would start another header).
bool header_value_ok(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// The body as text by the reply's charset: ISO-8859-1 widened, anything else read as UTF-8 with
// every malformed byte as U+FFFD.
std::string body_text(const net::HttpResponse& r) {
  auto type = net::find_header(r.headers, "content-type");
  if (type) {
    std::string t = base::ascii_lower(*type);
    auto at = t.find("charset=");
    if (at != std::string::npos) {
      std::string cs = t.substr(at + 8);
      cs = cs.substr(0, cs.find(';'));
      if (!cs.empty() && cs.front() == '"') cs = cs.substr(1, cs.find('"', 1) - 1);
      if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1") {
        std::string out;
        for (unsigned char c : r.body) base::utf8_append(out, c);
        return out;
      }
    }
  }
  return base::utf8_lossy(r.body);
}

struct Exchange {
  std::uint16_t status = 0;
  std::string body;
};

// One exchange: the request with the Bearer header (and a JSON body for a POST) under one time
// limit; a failure before the whole reply arrived is Network with the client's text.
Result<Exchange, TicketsError> send_platform_request(const PlatformSession& s, std::string_view method, std::string url,
                                                     std::optional<std::string> body, std::chrono::milliseconds limit) {
  if (!(url.starts_with("http://") || url.starts_with("https://")))
    return err(network(fmt::format("not an http or https address: {}", net::redact_url(url))));
  if (auto ok = net::check_url(url); !ok) return err(network(ok.error()));
  if (!header_value_ok(s.token)) return err(network("the token is not a valid header value"));
  net::HttpRequest req;
  req.method = std::string(method);
  req.url = std::move(url);
  req.headers.emplace_back("Authorization", "Bearer " + s.token);
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = std::move(body);
  }
  net::HttpCall call;
  call.connect_timeout = limit;
  call.total_timeout = limit;
  call.redirects = net::Redirects::Any;
  net::HttpClient client;
  auto reply = client.send(req, call);
  if (!reply) return err(network(reply.error().text));
  return Exchange{static_cast<std::uint16_t>(reply->status), body_text(*reply)};
}

template <class T, class Read>
TicketsResult<T> call(const PlatformSession& s, std::string_view method, std::string url,
                      std::optional<std::string> body, std::chrono::milliseconds limit, Read read) {
  auto ex = VEK_TRY(send_platform_request(s, method, std::move(url), std::move(body), limit));
  return read(ex.status, ex.body);
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string platform_url(std::string_view base_url, std::string_view path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return fmt::format("{}{}{}", base_url, kPrefix, path);
}

std::string ticket_list_query(std::int64_t page, std::int64_t page_size, const std::optional<std::string>& kind,
                              const std::optional<std::string>& state, const std::optional<std::string>& search) {
  std::string q = fmt::format("?page={}&page_size={}", page, page_size);
  if (kind && !kind->empty()) q += "&kind=" + encode_path_segment(*kind);
  if (state && !state->empty()) q += "&state=" + encode_path_segment(*state);
  if (search) {
    std::string_view t = base::trim_unicode(*search);
    if (!t.empty()) q += "&q=" + encode_path_segment(t);
  }
  return q;
}

std::string config_scope_query(const std::optional<std::string>& product, const std::optional<std::string>& repo,
                               const std::optional<std::string>& env) {
  std::string q;
  auto add = [&](std::string_view key, const std::optional<std::string>& v) {
    if (!v || v->empty()) return;
    q += q.empty() ? '?' : '&';
    q += key;
    q += '=';
    q += encode_path_segment(*v);
  };
  add("product", product);
  add("repo", repo);
  add("env", env);
  return q;
}

std::string transition_body(std::string_view status, const std::optional<std::string>& note) {
  nlohmann::json j{{"status", status}, {"note", note ? nlohmann::json(*note) : nlohmann::json(nullptr)}};
  return j.dump();
}

std::string run_start_body(std::string_view ticket_no) {
  nlohmann::json j{{"ticket_no", ticket_no}, {"branch", fmt::format("vek/{}", ticket_no)}, {"profile", "product"}};
  return j.dump();
}

std::string run_finish_body(bool succeeded) {
  nlohmann::json j{{"status", succeeded ? "succeeded" : "failed"},
                   {"result", nlohmann::json::object()},
                   {"validations", nlohmann::json::array()}};
  return j.dump();
}

std::string config_write_body(std::string_view scope, std::string_view scope_ref, std::string_view key,
                              std::string_view value) {
  nlohmann::json j{{"scope", scope}, {"scope_ref", scope_ref}, {"key", key}, {"value", value}};
  return j.dump();
}

TicketsResult<Me> tickets_me(const PlatformSession& s) {
  return call<Me>(s, "GET", platform_url(s.base_url, "/api/me"), std::nullopt, s.time_limit, read_envelope_me);
}

TicketsResult<TicketPage> tickets_list(const PlatformSession& s, std::int64_t page, std::int64_t page_size,
                                       const std::optional<std::string>& kind, const std::optional<std::string>& state,
                                       const std::optional<std::string>& search) {
  return call<TicketPage>(
      s, "GET", platform_url(s.base_url, "/api/tickets") + ticket_list_query(page, page_size, kind, state, search),
      std::nullopt, s.time_limit, read_envelope_ticket_page);
}

TicketsResult<MeAndPage> tickets_me_and_list(const PlatformSession& s) {
  auto me = VEK_TRY(tickets_me(s));
  auto page = VEK_TRY(tickets_list(s, 1, 50));
  return MeAndPage{std::move(me), std::move(page)};
}

TicketsResult<TicketDetail> tickets_detail(const PlatformSession& s, std::string_view ticket_no) {
  return call<TicketDetail>(s, "GET", platform_url(s.base_url, "/api/tickets/" + encode_path_segment(ticket_no)),
                            std::nullopt, s.time_limit, read_envelope_ticket_detail);
}

TicketsResult<Ticket> tickets_create(const PlatformSession& s, std::string body) {
  auto created = VEK_TRY(call<Created>(s, "POST", platform_url(s.base_url, "/api/tickets"), std::move(body),
                                       s.create_time_limit, read_envelope_created));
  return std::move(created.ticket);
}

TicketsResult<Ticket> tickets_transition(const PlatformSession& s, std::string_view ticket_no, std::string_view status,
                                         const std::optional<std::string>& note) {
  auto moved = VEK_TRY(call<Wrapped>(
      s, "POST", platform_url(s.base_url, "/api/tickets/" + encode_path_segment(ticket_no) + "/transition"),
      transition_body(status, note), s.time_limit, read_envelope_wrapped));
  return std::move(moved.ticket);
}

TicketsResult<void> tickets_run_start(const PlatformSession& s, std::string_view ticket_no) {
  VEK_TRY(call<JsonValue>(s, "POST", platform_url(s.base_url, "/api/runs"), run_start_body(ticket_no), s.time_limit,
                          read_envelope_plain));
  return {};
}

TicketsResult<void> tickets_run_finish(const PlatformSession& s, std::string_view run_no, bool succeeded) {
  VEK_TRY(call<JsonValue>(s, "POST", platform_url(s.base_url, "/api/runs/" + encode_path_segment(run_no) + "/finish"),
                          run_finish_body(succeeded), s.time_limit, read_envelope_plain));
  return {};
}

TicketsResult<ConfigSnapshot> tickets_config_get(const PlatformSession& s, const std::optional<std::string>& product,
                                                 const std::optional<std::string>& repo,
                                                 const std::optional<std::string>& env) {
  return call<ConfigSnapshot>(s, "GET",
                              platform_url(s.base_url, "/api/config") + config_scope_query(product, repo, env),
                              std::nullopt, s.time_limit, read_envelope_config);
}

TicketsResult<JsonValue> tickets_config_write(const PlatformSession& s, std::string_view scope,
                                              std::string_view scope_ref, std::string_view key,
                                              std::string_view value) {
  return call<JsonValue>(s, "POST", platform_url(s.base_url, "/api/config"),
                         config_write_body(scope, scope_ref, key, value), s.time_limit, read_envelope_plain);
}

TicketsResult<SuccessRate> tickets_success_rate(const PlatformSession& s) {
  return call<SuccessRate>(s, "GET", platform_url(s.base_url, "/api/success-rate"), std::nullopt, s.time_limit,
                           read_envelope_success_rate);
}

}  // namespace veknative::tickets
