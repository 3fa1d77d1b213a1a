// Strict request-head framing, shared by the listener, its tests and the fuzz target. Beast parses;
// this adds what Beast lets through: CRLF only, no NUL or other control bytes, no folded header
// lines, one Content-Length, Transfer-Encoding only as a lone "chunked" and never beside a
// Content-Length, one Host, an origin-form target. Internal: includes Beast.
#pragma once

#include <cstddef>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace veknative::net::detail {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

struct HeadScan {
  std::size_t end = 0;  // one past the blank line that ends the head; 0 while incomplete
  int status = 0;       // 400 or 431 once the bytes already break the framing
};

// Scans received bytes for the end of the head. Bytes before `from` were scanned before (pass the
// previous size, so a head arriving a byte at a time costs linear time).
HeadScan scan_head(std::string_view bytes, std::size_t from, std::size_t head_limit);

// Feeds a complete head (as scan_head delimited it) to the parser, set up with these limits.
// 0 when the head is sound, else the status to answer: 400, 413 (declared body over the limit),
// 431 (head over the limit).
int parse_head(std::string_view head, RequestParser& parser, std::size_t head_limit, std::size_t body_limit);

// True for a parse error of the message itself (not a cut or timed-out stream).
bool is_framing_error(const boost::beast::error_code& ec);

// The status for a Beast parse error met while reading a body: 413 over the limit, else 400.
int status_for(const boost::beast::error_code& ec);

}  // namespace veknative::net::detail
