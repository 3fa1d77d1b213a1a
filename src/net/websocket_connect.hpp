// Internal: the one connect step of every outgoing WebSocket (the Host event socket, the relay
// link, bridged local sockets): resolve, TCP, TLS for wss (SNI and peer check), then the upgrade
// with the caller's headers. Beast-heavy; include only from .cpp files.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "net/websocket_client.hpp"

namespace veknative::net::detail {

using PlainWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWebSocket = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

// A client TLS context that verifies the peer against the system's store, or only against
// `ca_file` when one is given (tests). Throws boost::system::system_error on a bad file.
inline std::shared_ptr<boost::asio::ssl::context> client_tls_context(const std::string& ca_file = {}) {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  if (ca_file.empty())
    ctx->set_default_verify_paths();
  else
    ctx->load_verify_file(ca_file);
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

// Sets SNI (names only, never an address) and the name or address the certificate must carry.
inline boost::beast::error_code prepare_tls(TlsWebSocket& ws, const std::string& host) {
  namespace asio = boost::asio;
  SSL* native = ws.next_layer().native_handle();
  boost::beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    if (SSL_set_tlsext_host_name(native, host.c_str()) != 1 || SSL_set1_host(native, host.c_str()) != 1)
      return boost::beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
  } else {
    X509_VERIFY_PARAM* param = SSL_get0_param(native);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, address.to_string().c_str()) != 1)
      return boost::beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
  }
  return {};
}

// The connect step's target is the client's own (host, port, upgrade headers, status slot).
using WebSocketTarget = WebSocketClient::Target;

// Starts the connect step on the stream's executor; `done(error_code)` runs once at its end. The
// caller keeps `ws` and `resolver` alive until then and bounds the wait itself (closing the
// socket or cancelling the resolver ends the step with an error).
template <class Ws, class Done>
void start_websocket_connect(Ws& ws, boost::asio::ip::tcp::resolver& resolver, WebSocketTarget t, Done done) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  constexpr bool kTls = std::is_same_v<Ws, TlsWebSocket>;
  ws.set_option(websocket::stream_base::decorator([headers = t.headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  if constexpr (kTls) {
    if (auto ec = prepare_tls(ws, t.host)) return done(ec);
  }
  auto shared = std::make_shared<WebSocketTarget>(std::move(t));
  resolver.async_resolve(shared->host, shared->port,
                         [&ws, shared, done](beast::error_code ec,
                                             boost::asio::ip::tcp::resolver::results_type results) mutable {
                           if (ec) return done(ec);
                           beast::get_lowest_layer(ws).async_connect(
                               results, [&ws, shared, done](beast::error_code ec,
                                                            const boost::asio::ip::tcp::endpoint&) mutable {
                                 if (ec) return done(ec);
                                 // Frames are small and interactive: no waiting to coalesce them.
                                 beast::error_code ignored;
                                 beast::get_lowest_layer(ws).socket().set_option(boost::asio::ip::tcp::no_delay(true),
                                                                                 ignored);
                                 auto upgrade = [&ws, shared, done]() mutable {
                                   if (shared->upgrade_status) {
                                     auto reply = std::make_shared<websocket::response_type>();
                                     ws.async_handshake(*reply, shared->host_header, shared->target,
                                                        [done, shared, reply](beast::error_code ec) mutable {
                                                          *shared->upgrade_status = reply->result_int();
                                                          done(ec);
                                                        });
                                   } else {
                                     ws.async_handshake(shared->host_header, shared->target,
                                                        [done](beast::error_code ec) mutable { done(ec); });
                                   }
                                 };
                                 if constexpr (kTls) {
                                   ws.next_layer().async_handshake(
                                       boost::asio::ssl::stream_base::client,
                                       [done, upgrade](beast::error_code ec) mutable {
                                         if (ec) return done(ec);
                                         upgrade();
                                       });
                                 } else {
                                   upgrade();
                                 }
                               });
                         });
}

}  // namespace veknative::net::detail
