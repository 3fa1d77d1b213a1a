// Internal: reads and writes on a connection that take what is there now, without waiting and
// without a turn of the event loop. Servers try them before they wait: most requests and answers
// are small and already there, or fit at once. Includes Asio.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace veknative::net::detail {

inline boost::system::error_code last_socket_error() { return {errno, boost::asio::error::get_system_category()}; }

// Sends from the pieces what the connection takes now: the count of bytes sent (a prefix of the
// pieces; 0 when it has no room), or the error.
inline std::size_t send_now(boost::asio::ip::tcp::socket& socket, std::span<const std::string_view> pieces,
                            boost::system::error_code& ec) {
  constexpr std::size_t kMostPieces = 8;
  ::iovec iov[kMostPieces];
  std::size_t count = 0;
  for (auto piece : pieces)
    if (!piece.empty() && count < kMostPieces) iov[count++] = {const_cast<char*>(piece.data()), piece.size()};
  ec = {};
  if (count == 0) return 0;
  ::msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = count;
  for (;;) {
    const ::ssize_t n = ::sendmsg(socket.native_handle(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ec = last_socket_error();
    return 0;
  }
}

// Receives into `into` what has arrived: the count of bytes (0 when nothing is there yet), or the
// error; the end of the stream is the error eof.
inline std::size_t receive_now(boost::asio::ip::tcp::socket& socket, boost::asio::mutable_buffer into,
                               boost::system::error_code& ec) {
  ec = {};
  if (into.size() == 0) return 0;
  for (;;) {
    const ::ssize_t n = ::recv(socket.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ec = last_socket_error();
    return 0;
  }
}

}  // namespace veknative::net::detail
