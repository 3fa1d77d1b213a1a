#include "protocol/mux.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "net/service_thread.hpp"
#include "protocol/http.hpp"
#include "protocol/mux_socket.hpp"

namespace veknative::protocol {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

// ---- runtime ----

// The socket work of every run of one client on one service thread, joined with the runtime.
struct MuxRuntime::Impl {
  net::ServiceThread thread{"vek-protocol-io"};
  asio::io_context& ioc = thread.context();
};

MuxRuntime::MuxRuntime() : impl_(std::make_unique<Impl>()) {}

MuxRuntime::~MuxRuntime() { impl_->thread.stop(); }

Result<std::shared_ptr<MuxSocket>, Error> MuxSocket::connect(MuxRuntime& runtime, const std::string& url,
                                                             const std::string& cookie,
                                                             const std::string& traceparent,
                                                             std::function<void()> waker,
                                                             std::function<bool()> abort) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return err(Error(fmt::format("URL error: {}", parsed.error().message())));
  const bool tls = parsed->scheme() == "wss";
  if (parsed->scheme() != "ws" && !tls)
    return err(Error(fmt::format("URL error: unsupported WebSocket scheme {}", std::string(parsed->scheme()))));
  if (!valid_header_value(cookie)) return err(Error("encode Cookie header"));
  if (!valid_header_value(traceparent)) return err(Error("encode traceparent header"));
  std::string host(parsed->host_address());  // an IPv6 literal without its brackets
  std::string port = parsed->has_port() ? std::string(parsed->port()) : std::string(tls ? "443" : "80");
  std::string host_header(parsed->encoded_host_and_port());
  std::string target = parsed->encoded_path().empty() ? std::string("/") : std::string(parsed->encoded_path());
  const mux_detail::MuxDial dial{url, host, port, host_header, target, cookie, traceparent};
  if (tls) {
    std::shared_ptr<ssl::context> ctx;
    try {
      ctx = net::detail::client_tls_context();
    } catch (const std::exception& e) {
      return err(Error(fmt::format("connect {}", url), {std::string(e.what())}));
    }
    return mux_detail::dial_tls_mux_socket(runtime.impl().ioc, std::move(ctx), dial, std::move(waker), abort);
  }
  return mux_detail::dial_plain_mux_socket(runtime.impl().ioc, dial, std::move(waker), abort);
}

}  // namespace veknative::protocol
