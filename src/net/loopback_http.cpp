#include "net/loopback_http.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace veknative::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// How often the abort check is asked while the exchange waits on the peer.
constexpr auto kAbortPoll = std::chrono::milliseconds(100);
constexpr std::size_t kHeadLimit = 256 * 1024;

auto loopback_log() { return base::logger("VEKNative::net::http"); }

struct Target {
  std::vector<tcp::endpoint> endpoints;  // tried in order
  std::string host;                      // as the error texts show it
  std::string host_header;               // host[:port] as in the URL
  std::string target;                    // path and query, "/" at least
  unsigned short port = 80;
};

std::optional<Target> loopback_target(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u || !base::ascii_iequals(u->scheme(), "http") || u->has_userinfo()) return std::nullopt;
  Target t;
  if (u->has_port()) {
    if (u->port_number() == 0) return std::nullopt;
    t.port = u->port_number();
  }
  switch (u->host_type()) {
    case boost::urls::host_type::ipv4: {
      const auto bytes = u->host_ipv4_address().to_bytes();
      if (bytes[0] != 127) return std::nullopt;
      t.endpoints.emplace_back(asio::ip::make_address_v4(bytes), t.port);
      break;
    }
    case boost::urls::host_type::ipv6: {
      const auto address = u->host_ipv6_address();
      if (!address.is_loopback()) return std::nullopt;
      t.endpoints.emplace_back(asio::ip::make_address_v6(address.to_bytes()), t.port);
      break;
    }
    case boost::urls::host_type::name:
      // "localhost" is this machine whatever a resolver says (as browsers treat it).
      if (!base::ascii_iequals(u->host(), "localhost")) return std::nullopt;
      t.endpoints.emplace_back(asio::ip::address_v4::loopback(), t.port);
      t.endpoints.emplace_back(asio::ip::address_v6::loopback(), t.port);
      break;
    default: return std::nullopt;
  }
  t.host = std::string(u->encoded_host_address());
  t.host_header = std::string(u->encoded_host_and_port());
  t.target = std::string(u->encoded_path());
  if (t.target.empty()) t.target = "/";
  if (u->has_query()) t.target += "?" + std::string(u->encoded_query());
  return t;
}

bool header_safe(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

// The socket of one exchange and a way to wait for each step with the abort check asked.
class Exchange {
 public:
  Exchange(const std::function<bool()>& abort, std::chrono::milliseconds limit) : abort_(abort) {
    if (limit.count() > 0) deadline_ = std::chrono::steady_clock::now() + limit;
  }

  // Starts the operation with a completion handler and waits for it; the error it ended with.
  template <class Start>
  beast::error_code run(Start start) {
    beast::error_code result;
    bool done = false;
    start([&](beast::error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    io_.restart();
    while (!done) {
      // (A wait of no time runs nothing, not even what is ready: a millisecond at least.)
      auto wait = std::chrono::steady_clock::duration(kAbortPoll);
      if (deadline_ && !ended_)
        wait = std::clamp<std::chrono::steady_clock::duration>(*deadline_ - std::chrono::steady_clock::now(),
                                                               std::chrono::milliseconds(1), wait);
      io_.run_one_for(wait);
      if (done || ended_) continue;
      if (abort_ && abort_())
        end(aborted_);
      else if (deadline_ && std::chrono::steady_clock::now() >= *deadline_)
        end(timed_out_);
    }
    return result;
  }

  beast::tcp_stream& stream() { return stream_; }
  bool aborted() const { return aborted_; }
  bool timed_out() const { return timed_out_; }

 private:
  void end(bool& why) {
    why = ended_ = true;
    beast::error_code ignored;
    stream_.socket().close(ignored);  // the operation ends with operation_aborted
  }

  const std::function<bool()>& abort_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  asio::io_context io_{1};
  beast::tcp_stream stream_{io_};
  bool ended_ = false;
  bool aborted_ = false;
  bool timed_out_ = false;
};

}  // namespace

bool on_loopback(std::string_view url) { return loopback_target(url).has_value(); }

Result<HttpResponse, HttpError> send_on_loopback(const HttpRequest& request, const LoopbackCall& call) {
  const std::string shown = base::log_escape(redact_url(request.url));
  auto target = loopback_target(request.url);
  if (!target) return err(HttpError{HttpError::Kind::Setup, "not an http URL of this machine"});
  if (request.body_reader) return err(HttpError{HttpError::Kind::Setup, "a streamed body needs the HTTP library"});

  http::request<http::string_body> req;
  req.method_string(request.method);
  req.target(target->target);
  req.version(11);
  req.set(http::field::host, target->host_header);
  const bool own_accept = find_header(call.default_headers, "accept") || find_header(request.headers, "accept");
  if (!own_accept) req.set(http::field::accept, "*/*");
  for (const auto* list : {&call.default_headers, &request.headers})
    for (const auto& [name, value] : *list) {
      if (name.empty() || !header_safe(name) || !header_safe(value))
        return err(
            HttpError{HttpError::Kind::Setup, fmt::format("the header {} holds a line break", base::log_escape(name))});
      req.insert(name, value);
    }
  if (request.body || request.method == "POST" || request.method == "PUT") {
    req.body() = request.body.value_or(std::string());
    req.content_length(req.body().size());
  }

  Exchange ex(call.abort, call.total_timeout);
  auto fail = [&](HttpError::Kind kind, std::string text, bool got_status = false,
                  long status = 0) -> Result<HttpResponse, HttpError> {
    if (ex.aborted()) {
      kind = HttpError::Kind::Aborted;
      text = "the request was abandoned";
    } else if (ex.timed_out()) {
      kind = HttpError::Kind::TimedOut;
      text = fmt::format("no whole answer within {} ms", call.total_timeout.count());
    }
    loopback_log()->debug("{} {} failed: {}", request.method, shown, base::log_escape(text));
    return err(HttpError{kind, std::move(text), got_status, got_status ? status : 0});
  };

  beast::error_code ec =
      ex.run([&](auto handler) { ex.stream().async_connect(target->endpoints, std::move(handler)); });
  if (ec)
    return fail(HttpError::Kind::Connect,
                fmt::format("Failed to connect to {} port {}: {}", target->host, target->port, ec.message()));
  ec = ex.run([&](auto handler) { http::async_write(ex.stream(), req, std::move(handler)); });
  if (ec) return fail(HttpError::Kind::Transport, fmt::format("Send failure: {}", ec.message()));

  // The head of the final response (interim 1xx ones are skipped).
  beast::flat_buffer buffer;
  std::optional<http::response_parser<http::string_body>> parser;
  for (;;) {
    parser.emplace();
    parser->header_limit(kHeadLimit);
    if (call.max_body)
      parser->body_limit(*call.max_body);
    else
      parser->body_limit(boost::none);
    if (request.method == "HEAD") parser->skip(true);
    ec = ex.run([&](auto handler) { http::async_read_header(ex.stream(), buffer, *parser, std::move(handler)); });
    if (ec == http::error::end_of_stream) return fail(HttpError::Kind::Transport, "Empty reply from server");
    if (ec == http::error::body_limit)  // the head announced a longer body than the cap
      return fail(HttpError::Kind::TooLarge,
                  fmt::format("the response is larger than {} bytes", call.max_body.value_or(0)), true,
                  parser->get().result_int());
    if (ec) return fail(HttpError::Kind::Transport, fmt::format("the reply is not HTTP: {}", ec.message()));
    const unsigned status = parser->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
  }

  HttpResponse response;
  response.url = request.url;
  response.status = parser->get().result_int();
  for (const auto& field : parser->get())
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  const auto length = parser->content_length();
  response.framed = length.has_value() || parser->chunked();
  const bool accepted = response.status >= 200 && response.status <= 299;
  if (!call.read_body || (!accepted && !call.read_refused_body) || parser->is_done()) {
    loopback_log()->debug("{} {} -> {}", request.method, shown, response.status);
    return response;
  }

  ec = ex.run([&](auto handler) { http::async_read(ex.stream(), buffer, *parser, std::move(handler)); });
  if (ec == http::error::body_limit)
    return fail(HttpError::Kind::TooLarge,
                fmt::format("the response is larger than {} bytes", call.max_body.value_or(0)), true, response.status);
  if (ec == http::error::partial_message || ec == http::error::end_of_stream)
    return fail(HttpError::Kind::Transport, "the connection closed before the whole response came", true,
                response.status);
  if (ec) return fail(HttpError::Kind::Transport, fmt::format("Recv failure: {}", ec.message()), true, response.status);
  response.body = std::move(parser->get().body());
  loopback_log()->debug("{} {} -> {} ({} bytes)", request.method, shown, response.status, response.body.size());
  return response;
}

}  // namespace veknative::net
