// The link agent on loopback: the body throughput of a large Host reply carried over one channel
// to the relay side, and the round trip of small requests (open, end, reply, close) with its 99th
// percentile. The relay side is a plain WebSocket server and the Host a plain socket server, so
// the figures are the agent's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "common/loopback.hpp"
#include "relay/link_agent.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kBigBody = 64u << 20;

// The Host: "/big" answers kBigBody bytes from one buffer, anything else two bytes; one request
// per connection.
class PlainHost {
 public:
  PlainHost() : body_(kBigBody, 'x'), fd_(vekbench::listen_loopback(port_)), thread_([this] { serve(); }) {}
  ~PlainHost() {
    quit_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  unsigned short port() const { return port_; }

 private:
  void serve() {
    while (!quit_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string head = vekbench::read_head(c);
      const std::size_t size = head.rfind("GET /big ", 0) == 0 ? body_.size() : 2;
      std::string reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", size);
      vekbench::write_all(c, reply.data(), reply.size());
      vekbench::write_all(c, body_.data(), size);
      ::close(c);
    }
  }
  std::string body_;
  unsigned short port_ = 0;
  int fd_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// The relay side of one link: accepts the agent's WebSocket and answers its hello.
class RelaySide {
 public:
  RelaySide() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

  void accept() {
    tcp::socket socket(io_);
    acceptor_.accept(socket);
    socket.set_option(tcp::no_delay(true));
    ws_.emplace(std::move(socket));
    ws_->read_message_max(256u << 20);
    ws_->accept();
    beast::flat_buffer hello;
    ws_->read(hello);
    ws_->text(true);
    ws_->write(asio::buffer(std::string(R"({"type":"hello_ok","protocolVersion":1})")));
  }
  void send_text(const std::string& frame) {
    ws_->text(true);
    ws_->write(asio::buffer(frame));
  }
  // Reads frames of `channel` until its close frame; gives the body bytes it carried.
  std::size_t until_closed(std::uint32_t channel) {
    std::size_t body = 0;
    for (;;) {
      buffer_.clear();
      ws_->read(buffer_);
      auto data = buffer_.cdata();
      std::string_view bytes(static_cast<const char*>(data.data()), data.size());
      if (!ws_->got_text()) {
        auto frame = veknative::relay::decode_data_frame(bytes);
        if (frame && frame->channel == channel) body += frame->payload.size();
        continue;
      }
      // The agent writes its frames with sorted keys: the channel's close frame is exactly this.
      if (bytes.rfind(fmt::format("{{\"channelId\":{},", channel), 0) == 0 &&
          bytes.find("\"type\":\"close\"}") != std::string_view::npos)
        return body;
    }
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::optional<websocket::stream<tcp::socket>> ws_;
  beast::flat_buffer buffer_;
};

struct Link {
  PlainHost host;
  RelaySide relay;
  std::unique_ptr<veknative::relay::LinkAgent> agent;
  std::uint32_t next_channel = 1;

  Link() {
    veknative::relay::LinkAgentSetup setup;
    setup.link_url = fmt::format("ws://127.0.0.1:{}/link/agent?hostId=h1", relay.port());
    setup.agent_token = "v1.bench.agent";
    setup.host_id = "h1";
    setup.host_addr = fmt::format("127.0.0.1:{}", host.port());
    setup.advertised_authority = "relay.example:443";
    setup.host_port = host.port();
    std::thread accepting([this] { relay.accept(); });
    agent = std::make_unique<veknative::relay::LinkAgent>(setup);
    accepting.join();
  }
  std::size_t get(const char* path) {
    const std::uint32_t ch = next_channel++;
    relay.send_text(
        fmt::format(R"({{"channelId":{},"kind":"http","method":"GET","path":"{}","type":"open"}})", ch, path));
    relay.send_text(fmt::format(R"({{"channelId":{},"type":"end"}})", ch));
    return relay.until_closed(ch);
  }
};

Link& link() {
  static Link l;
  return l;
}

void BM_LinkReplyThroughput(benchmark::State& state) {
  Link& l = link();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t got = l.get("/big");
    if (got != kBigBody) state.SkipWithError("short body");
    bytes += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LinkReplyThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_LinkSmallRequest(benchmark::State& state) {
  Link& l = link();
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (l.get("/small") != 2) state.SkipWithError("short body");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(BM_LinkSmallRequest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace
