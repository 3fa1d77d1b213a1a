// The event socket over TLS: a loopback WebSocket server with a throwaway certificate authority,
// trusted by the client through SSL_CERT_FILE; plain ws:// is covered by the other tests.
#include <optional>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "protocol/mux.hpp"
#include "temp_folder.hpp"
#include "test_pki.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace veknative::protocol;
using testpki::KeyCert;
using testpki::Pki;

namespace {

// One TLS WebSocket connection on a loopback port: accepts, records the Cookie header and sends
// one text frame.
class TlsSocketServer {
 public:
  TlsSocketServer(const KeyCert& kc, std::string frame) : frame_(std::move(frame)) {
    ctx_.use_certificate_chain(asio::buffer(kc.cert_pem));
    ctx_.use_private_key(asio::buffer(kc.key_pem), ssl::context::pem);
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsSocketServer() {
    beast::error_code ec;
    acceptor_.close(ec);
    ioc_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string cookie() {
    std::lock_guard lock(m_);
    return cookie_;
  }

 private:
  void serve() {
    beast::error_code ec;
    tcp::socket sock(ioc_);
    acceptor_.accept(sock, ec);
    if (ec) return;
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(sock), ctx_);
    ws.next_layer().handshake(ssl::stream_base::server, ec);
    if (ec) return;  // the client refused the certificate
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> req;
    beast::http::read(ws.next_layer(), buffer, req, ec);
    if (ec) return;
    {
      std::lock_guard lock(m_);
      cookie_ = std::string(req[beast::http::field::cookie]);
    }
    ws.accept(req, ec);
    if (ec) return;
    ws.text(true);
    ws.write(asio::buffer(frame_), ec);
    beast::flat_buffer in;
    ws.read(in, ec);  // until the client goes
  }

  asio::io_context ioc_;
  ssl::context ctx_{ssl::context::tls_server};
  tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;
  std::string frame_;
  std::thread thread_;
  std::mutex m_;
  std::string cookie_;
};

class MuxTls : public ::testing::Test {
 protected:
  void trust(const std::string& ca_pem) {
    const fs::path& dir = dir_.emplace("vek-mux-tls-");
    std::ofstream(dir / "ca.pem") << ca_pem;
    const char* old = std::getenv("SSL_CERT_FILE");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
    else ::unsetenv("SSL_CERT_FILE");
    dir_.reset();
  }
  // Waits (without a deadline of its own) until the socket has a message.
  SocketMessage next(MuxSocket& sock) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return sock.has_message(); });
    return *sock.try_next();
  }
  std::function<void()> waker() {
    return [this] {
      std::lock_guard lock(m_);
      cv_.notify_all();
    };
  }
  std::optional<vektest::TempFolder> dir_;
  std::optional<std::string> saved_;
  std::mutex m_;
  std::condition_variable cv_;
};

TEST_F(MuxTls, SecureSocketVerifiesTheHostAndReceivesFrames) {
  Pki pki("DNS:localhost,IP:127.0.0.1");
  trust(pki.ca_pem);
  const std::string frame = R"({"type":"item","streamId":"events","value":{"type":"ready","clientId":"c1"}})";
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    TlsSocketServer server(pki.server, frame);
    MuxRuntime runtime;
    auto sock = MuxSocket::connect(runtime, "wss://" + std::string(host) + ":" + std::to_string(server.port()) +
                                                "/api/remote.mux",
                                   "session=abc", "", waker());
    ASSERT_TRUE(sock) << sock.error().full_text();
    SocketMessage m = next(**sock);
    EXPECT_EQ(m.kind, SocketMessage::Kind::Text);
    EXPECT_EQ(m.text, frame);
    EXPECT_EQ(server.cookie(), "session=abc");
    (*sock)->shutdown();
  }
}

TEST_F(MuxTls, CertificateForAnotherNameIsRefused) {
  Pki pki("DNS:other.example");
  trust(pki.ca_pem);
  TlsSocketServer server(pki.server, "{}");
  MuxRuntime runtime;
  auto sock = MuxSocket::connect(runtime, "wss://localhost:" + std::to_string(server.port()) + "/api/remote.mux",
                                 "session=abc", "", waker());
  ASSERT_FALSE(sock);
  EXPECT_NE(sock.error().full_text().find("certificate verify failed"), std::string::npos) << sock.error().full_text();
  EXPECT_EQ(server.cookie(), "") << "no request went out";
}

TEST_F(MuxTls, UntrustedAuthorityIsRefused) {
  Pki trusted("DNS:localhost");
  Pki other("DNS:localhost");
  trust(trusted.ca_pem);
  TlsSocketServer server(other.server, "{}");
  MuxRuntime runtime;
  auto sock = MuxSocket::connect(runtime, "wss://localhost:" + std::to_string(server.port()) + "/api/remote.mux",
                                 "session=abc", "", waker());
  ASSERT_FALSE(sock);
  // A certificate signed by another authority of the same name fails its signature check; which
  // of OpenSSL's texts says so depends on where the chain check stops.
  const auto text = sock.error().full_text();
  EXPECT_TRUE(text.find("certificate verify failed") != std::string::npos ||
              text.find("rsa routines") != std::string::npos)
      << text;
}

}  // namespace
