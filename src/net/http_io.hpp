// Internal: reading one request and writing one response on any Beast stream, so that the
// listener (on a tcp_stream) and the framing tests (on Beast's test stream, failing the N-th
// operation) run the very same code. `expire(phase)` sets the deadline of the next operations.
#pragma once

#include <algorithm>
#include <string_view>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "net/http_head.hpp"
#include "net/http_message.hpp"
#include "net/socket_now.hpp"

namespace veknative::net::detail {

namespace http = boost::beast::http;

enum class Phase { Head, Body, Write };

struct ReadOutcome {
  bool ok = false;  // a whole request is in the parser
  int status = 0;   // when not ok: the status to answer before closing, or 0 to just close
  // When not ok and status is 0: why the read ended; none when the peer closed the connection
  // before a request began (the end of a connection, not an error).
  boost::beast::error_code error = {};
};

// The head alone: bytes up to the blank line into the parser; what follows stays in `buffer`.
template <class Stream, class Expire>
boost::asio::awaitable<ReadOutcome> read_request_head(Stream& stream, boost::beast::flat_buffer& buffer,
                                                      RequestParser& parser, std::size_t head_limit,
                                                      std::size_t body_limit, Expire expire) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  boost::beast::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);

  // The head: bytes up to the blank line, checked as they come, within the head limit. The
  // deadline is set before the first wait; a head that is already here needs none.
  bool deadline_set = false;
  HeadScan scan;
  std::size_t scanned = 0;
  for (;;) {
    std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
    scan = scan_head(data, scanned, head_limit);
    scanned = data.size();
    if (scan.end || scan.status) break;
    std::size_t room = std::min<std::size_t>(head_limit + 4 - buffer.size(), 16 * 1024);
    std::size_t n = 0;
    if constexpr (std::is_same_v<Stream, boost::beast::tcp_stream>)
      n = receive_now(stream.socket(), buffer.prepare(room), ec);
    if (n == 0 && !ec) {
      if (!deadline_set) expire(Phase::Head);
      deadline_set = true;
      n = co_await stream.async_read_some(buffer.prepare(room), token);
    }
    buffer.commit(n);
    // A timeout (which closed the stream), the end of the stream or a stop: nothing to answer.
    if (ec) {
      if (ec == asio::error::eof && buffer.size() == 0) ec = {};
      co_return ReadOutcome{false, 0, ec};
    }
  }
  if (scan.status) co_return ReadOutcome{false, scan.status};
  int status = parse_head(std::string_view(static_cast<const char*>(buffer.data().data()), scan.end), parser,
                          head_limit, body_limit);
  buffer.consume(scan.end);
  if (status) co_return ReadOutcome{false, status};
  co_return ReadOutcome{true, 0};
}

// The body of a request whose head is in the parser (answering "Expect: 100-continue" first).
// `after_read()` runs after each read: a status other than 0 ends the read with that status.
template <class Stream, class Expire, class AfterRead>
boost::asio::awaitable<ReadOutcome> read_request_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                      RequestParser& parser, Expire expire, AfterRead after_read) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  boost::beast::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  if (!parser.is_done() && boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    expire(Phase::Write);
    co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()), token);
    if (ec) co_return ReadOutcome{false, 0, ec};
  }
  while (!parser.is_done()) {
    expire(Phase::Body);
    co_await http::async_read_some(stream, buffer, parser, token);
    if (ec) {
      // A body over the limit or breaking the chunk framing is answered; a cut stream is not.
      if (is_framing_error(ec)) co_return ReadOutcome{false, status_for(ec)};
      co_return ReadOutcome{false, 0, ec};
    }
    if (int status = after_read()) co_return ReadOutcome{false, status};
  }
  co_return ReadOutcome{true, 0};
}

template <class Stream, class Expire>
boost::asio::awaitable<ReadOutcome> read_request_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                      RequestParser& parser, Expire expire) {
  co_return co_await read_request_body(stream, buffer, parser, expire, [] { return 0; });
}

template <class Stream, class Expire>
boost::asio::awaitable<ReadOutcome> read_request(Stream& stream, boost::beast::flat_buffer& buffer,
                                                 RequestParser& parser, std::size_t head_limit, std::size_t body_limit,
                                                 Expire expire) {
  auto head = co_await read_request_head(stream, buffer, parser, head_limit, body_limit, expire);
  if (!head.ok) co_return head;
  co_return co_await read_request_body(stream, buffer, parser, expire);
}

// The response as Beast writes it: the route's headers (minus the framing ones, which are ours,
// and any that would split the response), Content-Length, keep-alive.
http::response<http::string_body> to_beast_response(Response res, unsigned version, bool keep_alive, bool head_only);

template <class Stream, class Expire>
boost::asio::awaitable<boost::beast::error_code> write_response(Stream& stream, http::response<http::string_body>& out,
                                                                bool header_only, Expire expire) {
  namespace asio = boost::asio;
  boost::beast::error_code ec;
  expire(Phase::Write);
  if (header_only) {
    http::response_serializer<http::string_body> sr{out};
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await http::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return ec;
}

}  // namespace veknative::net::detail
