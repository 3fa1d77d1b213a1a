// Request framing and limits on Beast's test stream: a table of heads and bodies with the status
// each must get, the same requests delivered a byte per read, and every request failed at its
// N-th stream operation for every N (the outcome is then "closed", never a wrong request).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/fail_count.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include "net/http_io.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace veknative::net;

namespace {

constexpr std::size_t kHeadLimit = 1024;
constexpr std::size_t kBodyLimit = 64;

struct Read {
  detail::ReadOutcome outcome;
  std::string body;
  std::string written;  // what the reader sent back (100 Continue)
  bool finished = false;
};

Read read_one(std::string_view input, std::size_t read_size = 0, beast::test::fail_count* fc = nullptr) {
  asio::io_context ioc;
  std::optional<beast::test::stream> s;
  if (fc)
    s.emplace(ioc, *fc, input);
  else
    s.emplace(ioc, input);
  beast::test::stream peer(ioc);
  s->connect(peer);
  if (read_size) s->read_size(read_size);
  peer.close();  // the input is all there is
  Read r;
  beast::flat_buffer buffer;
  detail::RequestParser parser;
  asio::co_spawn(ioc, [&]() -> asio::awaitable<void> {
    r.outcome = co_await detail::read_request(*s, buffer, parser, kHeadLimit, kBodyLimit, [](detail::Phase) {});
    if (r.outcome.ok) r.body = parser.get().body();
    r.finished = true;
  }, asio::detached);
  ioc.run();
  r.written = std::string(peer.str());
  return r;
}

const std::string kHost = "Host: a\r\n";

struct Case {
  const char* name;
  std::string input;
  int status;  // 0 with ok: a request; 0 without: closed
  bool ok = false;
  std::string body = {};
};

std::vector<Case> cases() {
  std::string big_name(kHeadLimit, 'x');
  return {
      {"plain GET", "GET / HTTP/1.1\r\n" + kHost + "\r\n", 0, true},
      {"length body", "POST /p HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nhello", 0, true, "hello"},
      {"chunked body", "POST /p HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 0, true, "abcde"},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 0, true},
      {"bad request line", "GARBAGE\r\n" + kHost + "\r\n", 400},
      {"request line with two blanks", "GET  / HTTP/1.1\r\n" + kHost + "\r\n", 400},
      {"unknown version", "GET / HTTP/2.0\r\n" + kHost + "\r\n", 400},
      {"absolute-form target", "GET http://a/ HTTP/1.1\r\n" + kHost + "\r\n", 400},
      {"asterisk target", "OPTIONS * HTTP/1.1\r\n" + kHost + "\r\n", 400},
      {"broken escape in target", "GET /a%zz HTTP/1.1\r\n" + kHost + "\r\n", 400},
      {"bare LF", "GET / HTTP/1.1\n" + kHost + "\n", 400},
      {"bare CR", "GET / HTTP/1.1\r" + kHost + "\r\n", 400},
      {"obs-fold", "GET / HTTP/1.1\r\n" + kHost + "X-A: one\r\n two\r\n\r\n", 400},
      {"blank before first header", "GET / HTTP/1.1\r\n " + kHost + "\r\n", 400},
      {"NUL in a value", "GET / HTTP/1.1\r\n" + kHost + std::string("X-A: a\0b\r\n\r\n", 12), 400},
      {"NUL in the target", std::string("GET /\0 HTTP/1.1\r\n", 17) + kHost + "\r\n", 400},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\n" + kHost + kHost + "\r\n", 400},
      {"header over the limit", "GET / HTTP/1.1\r\n" + kHost + "X-" + big_name + ": 1\r\n\r\n", 431},
      {"negative length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: -1\r\n\r\n", 400},
      {"overflowing length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
      {"length with a sign", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: +5\r\n\r\nhello", 400},
      {"two equal lengths", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"length list", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 5, 5\r\n\r\nhello", 400},
      {"length and chunked", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"chunked and length", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", 400},
      {"other coding", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip\r\n\r\n", 400},
      {"gzip then length", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"chunked twice", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"declared body over the limit", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 65\r\n\r\n", 413},
      {"chunked body over the limit", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n41\r\n" + std::string(65, 'a') + "\r\n0\r\n\r\n", 413},
      {"bad chunk size", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"unfinished chunked body", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", 0},
      {"body shorter than its length", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 10\r\n\r\nabc", 0},
      {"unfinished head", "GET / HTTP/1.1\r\nHost: a", 0},
      {"nothing", "", 0},
  };
}

}  // namespace

TEST(Framing, EachCaseGetsItsStatusWholeAndAByteAtATime) {
  for (const auto& c : cases()) {
    for (std::size_t read_size : {std::size_t(0), std::size_t(1)}) {
      SCOPED_TRACE(testing::Message() << c.name << (read_size ? " (a byte per read)" : ""));
      Read r = read_one(c.input, read_size);
      ASSERT_TRUE(r.finished);
      EXPECT_EQ(r.outcome.ok, c.ok);
      EXPECT_EQ(r.outcome.status, c.status);
      if (c.ok) {
        EXPECT_EQ(r.body, c.body);
      }
    }
  }
}

TEST(Framing, ExpectContinueIsAnsweredBeforeTheBody) {
  Read r = read_one("POST / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi");
  ASSERT_TRUE(r.outcome.ok);
  EXPECT_EQ(r.body, "hi");
  EXPECT_EQ(r.written, "HTTP/1.1 100 Continue\r\n\r\n");
  // Over the limit: refused without inviting the body.
  r = read_one("POST / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 999\r\n\r\n");
  EXPECT_EQ(r.outcome.status, 413);
  EXPECT_EQ(r.written, "");
}

TEST(Framing, AFailureAtEveryOperationEndsTheReadCleanly) {
  const std::vector<std::string> requests = {
      "POST /p HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello",
      "POST /p HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
      "POST /p HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi",
  };
  for (const auto& req : requests) {
    SCOPED_TRACE(req);
    bool succeeded = false;
    std::size_t n = 0;
    for (; n < 500 && !succeeded; ++n) {
      beast::test::fail_count fc(n);
      Read r = read_one(req, 3, &fc);
      ASSERT_TRUE(r.finished) << n;
      if (r.outcome.ok) {
        succeeded = true;
      } else {
        EXPECT_EQ(r.outcome.status, 0) << "failure " << n << " was answered as if the request were bad";
      }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(n, 3u);  // there were several operations to fail
  }
}

TEST(Framing, ResponsesCarryTheirFramingAndNoSplitHeaders) {
  Response res = Response::text(200, "hello");
  res.headers.emplace_back("X-Evil", "a\r\nSet-Cookie: b");
  res.headers.emplace_back("Content-Length", "999");
  res.headers.emplace_back("X-Good", "yes");
  auto out = detail::to_beast_response(res, 11, true, false);
  EXPECT_EQ(out[beast::http::field::content_length], "5");
  EXPECT_EQ(out["X-Evil"], "");
  EXPECT_EQ(out["X-Good"], "yes");
  EXPECT_EQ(out.body(), "hello");
  auto head = detail::to_beast_response(res, 11, true, true);
  EXPECT_EQ(head[beast::http::field::content_length], "5");
  EXPECT_EQ(head.body(), "");
  auto none = detail::to_beast_response(Response::text(204, "x"), 11, false, false);
  EXPECT_FALSE(none.has_content_length());
  EXPECT_EQ(none.body(), "");

  // Writing fails cleanly at every operation too.
  for (std::size_t n = 0; n < 200; ++n) {
    asio::io_context ioc;
    beast::test::fail_count fc(n);
    beast::test::stream s(ioc, fc);
    beast::test::stream peer(ioc);
    s.connect(peer);
    s.write_size(4);
    beast::error_code ec;
    asio::co_spawn(ioc, [&]() -> asio::awaitable<void> {
      ec = co_await detail::write_response(s, out, false, [](detail::Phase) {});
    }, asio::detached);
    ioc.run();
    if (!ec) {
      EXPECT_EQ(peer.str().substr(peer.str().size() - 5), "hello");
      break;
    }
  }
}
