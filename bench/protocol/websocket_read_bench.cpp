// The outgoing WebSocket's read of one long text message on loopback (a long session's snapshot
// is one message of hundreds of megabytes): the time from asking for a message to holding it, with
// the bytes a second. The peer is a plain WebSocket server that sends the same message again as
// soon as the last one went, so the figure is the reading side's.
#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "net/websocket_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Accepts one connection and writes `message` as text until the reader goes.
class Sender {
 public:
  explicit Sender(std::size_t bytes) : message_(bytes, 'x'), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      try {
        tcp::socket socket(io_);
        acceptor_.accept(socket);
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept();
        ws.text(true);
        ws.auto_fragment(false);  // one frame, as the Host sends a message
        for (;;) ws.write(asio::buffer(message_));
      } catch (...) {
      }
    });
  }
  ~Sender() { thread_.join(); }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  std::string message_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

void BM_WebSocketReadLongMessage(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Sender sender(bytes);
  asio::io_context io;
  auto client = veknative::net::WebSocketClient::create(io.get_executor());
  client->read_message_max(bytes + 1);
  client->read_slack(64);
  bool connected = false;
  client->connect({"127.0.0.1", std::to_string(sender.port()), "127.0.0.1", "/", {}},
                  [&](boost::system::error_code ec) { connected = !ec; });
  io.run();
  io.restart();
  if (!connected) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    std::size_t got = 0;
    client->read([&](boost::system::error_code ec, std::string message) { got = ec ? 0 : message.size(); });
    io.run();
    io.restart();
    if (got != bytes) {
      state.SkipWithError("short read");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  client->close_socket();
}
BENCHMARK(BM_WebSocketReadLongMessage)->Arg(16)->Arg(226)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
