#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "relay/cycle.hpp"
#include "relay/tunnel.hpp"

namespace veknative::relay {

namespace asio = boost::asio;

bool probe_tcp(const std::string& authority, Millis timeout, const std::function<bool()>& cancelled) {
  auto split = split_host_port(authority);
  if (!split) return false;
  std::string host = split->first;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  asio::ip::tcp::socket socket(io);
  bool connected = false, done = false;
  resolver.async_resolve(
      host, std::to_string(split->second),
      [&](const boost::system::error_code& ec, asio::ip::tcp::resolver::results_type results) {
        if (ec) {
          done = true;
          return;
        }
        asio::async_connect(socket, results, [&](const boost::system::error_code& cec, const asio::ip::tcp::endpoint&) {
          connected = !cec;
          done = true;
        });
      });
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (cancelled && cancelled()) break;
    io.run_for(std::chrono::milliseconds(20));
  }
  boost::system::error_code ignore;
  socket.close(ignore);
  return connected;
}

}  // namespace veknative::relay
