// The outgoing WebSocket's read of one long text message on loopback (a long session's snapshot
// is one message of hundreds of megabytes): the time from asking for a message to holding it, with
// the bytes a second. The peer is a plain WebSocket server that sends the same message again as
// soon as the last one went, so the figure is the reading side's. Beside it the same read of a
// session's snapshot skimmed as it comes for a reader that holds all but its last records (the
// switch back to a session seen before), with the thread's CPU time a read.
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "net/websocket_client.hpp"
#include "vek/wire/frame_records.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Accepts one connection and writes `message` as text until the reader goes.
class Sender {
 public:
  explicit Sender(std::size_t bytes) : Sender(std::string(bytes, 'x')) {}
  explicit Sender(std::string message)
      : message_(std::move(message)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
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

// A client connected to the sender over loopback, taking messages of up to `bytes` with `slack`
// spare bytes after each; none when it could not connect.
std::shared_ptr<veknative::net::WebSocketClient> connect_reader(asio::io_context& io, Sender& sender, std::size_t bytes,
                                                                std::size_t slack) {
  auto client = veknative::net::WebSocketClient::create(io.get_executor());
  client->read_message_max(bytes + 1);
  client->read_slack(slack);
  bool connected = false;
  client->connect({"127.0.0.1", std::to_string(sender.port()), "127.0.0.1", "/", {}},
                  [&](boost::system::error_code ec) { connected = !ec; });
  io.run();
  io.restart();
  if (!connected) return nullptr;
  return client;
}

void BM_WebSocketReadLongMessage(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Sender sender(bytes);
  asio::io_context io;
  auto client = connect_reader(io, sender, bytes, 64);
  if (!client) {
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

// A session stream's snapshot frame of about `bytes` of records as an agent writes them: tool calls
// and their results (output with quotes, escapes and line breaks), steps, replies (with `wide`,
// some of their text past ASCII). Gives the sequence number of its record a hundredth from its end.
// (`last`: its records up to that sequence number only, as the same session's snapshot read before.)
std::string agent_snapshot(std::size_t bytes, bool wide, double& mark, long last = 0) {
  const std::string reply = wide ? "The rows come from the view — 设置 — next." : "The rows come from the view - next.";
  std::string output;
  for (int k = 0; k < 24; ++k)
    output += "src/app/view_" + std::to_string(k) + R"(.cpp:12:  auto row = \"{\\\"x\\\": [1]}\";\n)";
  std::string frame = R"({"streamId":"follow-1","type":"item","value":{"type":"snapshot","cursor":1,"records":[)";
  std::vector<long> seqs;
  for (long seq = 1; frame.size() < bytes && (last == 0 || seq <= last); ++seq) {
    if (seq > 1) frame += ',';
    const std::string n = std::to_string(seq), head = R"({"event":{"type":")";
    const std::string at =
        R"(","seq":)" + n + R"(,"time":)" + std::to_string(1700000000000 + seq * 250) + R"(,"data":{"turn":)" + n;
    switch (seq % 4) {
      case 0: frame += head + "step/start" + at + R"(,"step":1}}})"; break;
      case 1:
        frame += head + "tool/call" + at + R"(,"callId":"c-)" + n +
                 R"(","name":"grep","arguments":"{\"pattern\": \"row\", \"path\": \"src/\"}"}}})";
        break;
      case 2:
        frame += head + "tool/result" + at + R"(,"callId":"c-)" + n + R"(","output":{"text":")" + output +
                 R"(","isError":false}}}})";
        break;
      default:
        frame += head + "assistant/message" + at +
                 R"(,"message":{"role":"assistant","content":[{"type":"text","text":")" + reply + R"("}]}}}})";
    }
    seqs.push_back(seq);
  }
  frame += R"(],"hasMore":false,"projections":{}}})";
  mark = static_cast<double>(seqs[seqs.size() * 99 / 100]);
  return frame;
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_WebSocketSkimHeldSnapshot(benchmark::State& state) {
  // Takes every message it is asked about through the skim of a reader holding the snapshot up to `mark`.
  struct Skim final : veknative::net::MessageSieve {
    Skim(double mark, std::shared_ptr<const vek::wire::SnapshotPrefix> prefix)
        : mark(mark), prefix(std::move(prefix)) {}
    bool engage() override {
      skim.emplace("follow-1", "value", mark, prefix);
      return true;
    }
    void take(std::string_view bytes, std::string& kept) override { skim->take(bytes, kept); }
    void finish(std::string& kept) override { skim->finish(kept); }
    std::size_t unneeded() const override { return skim->unneeded(); }
    void passed_over(std::size_t n) override { skim->passed_over(n); }
    double mark;
    std::shared_ptr<const vek::wire::SnapshotPrefix> prefix;
    std::optional<vek::wire::SnapshotSkim> skim;
  };
  double mark = 0;
  std::string frame = agent_snapshot(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) != 0, mark);
  // Told what the snapshot read before (its records up to the mark) began with, or not.
  std::shared_ptr<const vek::wire::SnapshotPrefix> prefix;
  if (state.range(3) != 0) {
    double unused = 0;
    const std::string before = agent_snapshot(frame.size(), state.range(1) != 0, unused, static_cast<long>(mark));
    if (auto p = vek::wire::snapshot_prefix(before, "value", "follow-1"))
      prefix = std::make_shared<const vek::wire::SnapshotPrefix>(std::move(*p));
    if (!prefix) {
      state.SkipWithError("no prefix");
      return;
    }
  }
  vek::wire::use_wide_scans(state.range(2) != 0);
  const std::size_t bytes = frame.size();
  Sender sender(std::move(frame));
  asio::io_context io;
  auto client = connect_reader(io, sender, bytes, vek::wire::kFrameTextSlack);
  if (!client) {
    state.SkipWithError("no connection");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    auto sieve = std::make_shared<Skim>(mark, prefix);
    bool skimmed = false;
    const double from = thread_seconds();
    client->read_through(sieve, [&](boost::system::error_code ec, std::string message) {
      skimmed =
          !ec && sieve->skim->cut() && message.size() < bytes / 50 && sieve->skim->jumped() == (prefix != nullptr);
    });
    io.run();
    io.restart();
    cpu += thread_seconds() - from;
    if (!skimmed) {
      state.SkipWithError("the snapshot was not skimmed");
      break;
    }
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  client->close_socket();
  vek::wire::use_wide_scans(true);
}
// 24 MiB, its text ASCII only or not; the skim's scans wide where the processor has them, or not;
// told what the snapshot read before began with, or not.
BENCHMARK(BM_WebSocketSkimHeldSnapshot)
    ->Args({24, 0, 1, 0})
    ->Args({24, 1, 1, 0})
    ->Args({24, 0, 0, 0})
    ->Args({24, 1, 0, 0})
    ->Args({24, 0, 1, 1})
    ->Args({24, 1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What noting a snapshot's records' beginning costs the read of the snapshot (held in memory), for
// the skim of the next one: one hash of its records' bytes, and the last records read back.
void BM_SnapshotPrefixNoted(benchmark::State& state) {
  double mark = 0;
  const std::string frame = agent_snapshot(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) != 0, mark);
  for (auto _ : state) {
    auto prefix = vek::wire::snapshot_prefix(frame, "value", "follow-1");
    if (!prefix) {
      state.SkipWithError("no prefix");
      break;
    }
    benchmark::DoNotOptimize(prefix);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_SnapshotPrefixNoted)->Args({24, 0})->Args({24, 1})->Unit(benchmark::kMillisecond);

}  // namespace
