// The loopback probes of the preview's auto-configuration.
#include "phone_preview/autoconfig.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "net/loopback_http.hpp"

namespace veknative::phone_preview {

namespace {

// A TCP connection to 127.0.0.1:port opens within `limit`; it is closed at once, nothing sent.
bool loopback_port_open(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
      int error = 0;
      socklen_t len = sizeof error;
      open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  ::close(fd);
  return open;
}

}  // namespace

std::optional<std::string> probe_devtools_endpoint(const AutoconfigProbe& probe) {
  net::LoopbackCall call;
  call.total_timeout = probe.http_timeout;
  call.read_body = false;  // any 2xx answer counts, whatever it holds
  for (const auto port : probe.devtools_ports) {
    net::HttpRequest request;
    request.url = fmt::format("http://127.0.0.1:{}/json/version", port);
    auto response = net::send_on_loopback(request, call);
    if (response && response->status >= 200 && response->status <= 299) return fmt::format("http://127.0.0.1:{}", port);
  }
  return std::nullopt;
}

std::vector<std::string> probe_dev_servers(const AutoconfigProbe& probe) {
  std::vector<std::uint16_t> open;
  for (const auto port : probe.server_ports)
    if (loopback_port_open(port, probe.connect_timeout)) open.push_back(port);
  std::vector<std::string> urls;
  if (open.empty()) return urls;
  std::optional<std::string> lan = probe.lan_address ? probe.lan_address() : std::nullopt;
  const std::string host = lan && !lan->empty() ? *lan : "127.0.0.1";
  for (const auto port : open) urls.push_back(fmt::format("http://{}:{}", host, port));
  return urls;
}

AutoconfigResult autoconfigure_preview(const AutoconfigProbe& probe) {
  AutoconfigResult result;
  {
    std::jthread devtools([&] { result.cdp_endpoint = probe_devtools_endpoint(probe); });
    result.web_urls = probe_dev_servers(probe);
  }  // joined here
  return result;
}

}  // namespace veknative::phone_preview
