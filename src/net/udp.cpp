#include "net/udp.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

namespace veknative::net {

namespace asio = boost::asio;
using udp = asio::ip::udp;

struct UdpSocket::Impl {
  asio::io_context ioc{1};
  udp::socket socket{ioc};
  UdpOptions options;
  unsigned short port = 0;
  std::atomic<bool> interrupted{false};
};

UdpSocket::UdpSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UdpSocket::~UdpSocket() = default;

Result<std::unique_ptr<UdpSocket>> UdpSocket::bind(const std::string& address, unsigned short port,
                                                   UdpOptions options) {
  auto fail = [&](const boost::system::error_code& ec) {
    return err(fmt::format("bind UDP {}:{}: {}", address, port, ec.message()));
  };
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(address, ec);
  if (ec) return fail(ec);
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  udp::endpoint endpoint(addr, port);
  impl->socket.open(endpoint.protocol(), ec);
  if (!ec && options.reuse_address) impl->socket.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec && options.broadcast) impl->socket.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) impl->socket.bind(endpoint, ec);
  if (ec) return fail(ec);
  impl->port = impl->socket.local_endpoint().port();
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(impl)));
}

unsigned short UdpSocket::port() const { return impl_->port; }

Status UdpSocket::send_to(std::string_view bytes, const std::string& address, unsigned short port) {
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(address, ec);
  if (!ec) impl_->socket.send_to(asio::buffer(bytes.data(), bytes.size()), udp::endpoint(addr, port), 0, ec);
  if (ec) return err(fmt::format("send UDP to {}:{}: {}", address, port, ec.message()));
  return {};
}

Result<std::optional<Datagram>> UdpSocket::receive(std::chrono::milliseconds timeout) {
  // poll() for the wait: the socket stays blocking, and no io_context has to run for one datagram.
  const bool limited = timeout != kNoLimit;
  const auto end = limited ? std::chrono::steady_clock::now() + timeout : std::chrono::steady_clock::time_point::max();
  for (;;) {
    int wait = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
    }
    pollfd p{impl_->socket.native_handle(), POLLIN, 0};
    if (impl_->interrupted) return std::optional<Datagram>();
    int r = ::poll(&p, 1, wait);
    if (impl_->interrupted) return std::optional<Datagram>();
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return err(fmt::format("receive UDP: {}", std::strerror(errno)));
    if (r == 0) return std::optional<Datagram>();
    Datagram d;
    d.bytes.resize(impl_->options.max_datagram);
    udp::endpoint from;
    boost::system::error_code ec;
    std::size_t n = impl_->socket.receive_from(asio::buffer(d.bytes), from, 0, ec);
    if (ec == asio::error::message_size) ec = {};  // cut to max_datagram
    if (ec) return err(fmt::format("receive UDP: {}", ec.message()));
    d.bytes.resize(n);
    d.from_address = from.address().to_string();
    d.from_port = from.port();
    return std::optional<Datagram>(std::move(d));
  }
}

void UdpSocket::interrupt() {
  impl_->interrupted = true;
  // Shutting the socket's receiving side wakes a poll waiting on it, bound or not.
  ::shutdown(impl_->socket.native_handle(), SHUT_RD);
}

}  // namespace veknative::net
