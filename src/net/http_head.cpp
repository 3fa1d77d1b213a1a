#include "net/http_head.hpp"

#include <algorithm>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include "net/http_io.hpp"
#include "net/http_message.hpp"

namespace veknative::net::detail {

namespace http = boost::beast::http;

HeadScan scan_head(std::string_view bytes, std::size_t from, std::size_t head_limit) {
  HeadScan out;
  std::size_t i = from > 3 ? from - 3 : 0;
  for (; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    unsigned char prev = i > 0 ? static_cast<unsigned char>(bytes[i - 1]) : 0;
    if (c == '\n' && prev != '\r') return {0, 400};
    if (prev == '\r' && c != '\n') return {0, 400};
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return {0, 400};
    // A line that starts with a blank continues the one before (obs-fold): refused.
    if ((c == ' ' || c == '\t') && i >= 2 && bytes[i - 1] == '\n' && bytes[i - 2] == '\r') return {0, 400};
    if (c == '\n' && i >= 3 && bytes[i - 2] == '\n' && bytes[i - 3] == '\r') {
      if (i + 1 > head_limit) return {0, 431};
      out.end = i + 1;
      return out;
    }
  }
  if (bytes.size() >= head_limit) out.status = 431;
  return out;
}

bool is_framing_error(const boost::beast::error_code& ec) {
  if (ec.category() != boost::beast::error_code(http::error::body_limit).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_more &&
         ec != http::error::need_buffer;
}

int status_for(const boost::beast::error_code& ec) {
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit) return 431;
  return 400;
}

int parse_head(std::string_view head, RequestParser& parser, std::size_t head_limit, std::size_t body_limit) {
  parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(head_limit, 0xffffffffu)));
  parser.body_limit(body_limit);
  parser.eager(false);
  boost::beast::error_code ec;
  std::size_t used = parser.put(boost::asio::buffer(head.data(), head.size()), ec);
  if (ec) return status_for(ec);
  if (!parser.is_header_done() || used != head.size()) return 400;

  const auto& req = parser.get();
  if (req.version() != 11 && req.version() != 10) return 400;
  auto count = [&](http::field f) {
    auto r = req.equal_range(f);
    return static_cast<std::size_t>(std::distance(r.first, r.second));
  };
  std::size_t lengths = count(http::field::content_length);
  std::size_t encodings = count(http::field::transfer_encoding);
  if (lengths > 1 || encodings > 1) return 400;
  if (lengths == 1) {
    auto v = req[http::field::content_length];
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return 400;
  }
  if (encodings == 1) {
    auto v = req[http::field::transfer_encoding];
    if (lengths != 0 || req.version() != 11 || !boost::beast::iequals(v, "chunked")) return 400;
  }
  if (req.version() == 11 && count(http::field::host) != 1) return 400;
  if (count(http::field::host) > 1) return 400;
  std::string_view target(req.target().data(), req.target().size());
  if (!split_target(target)) return 400;
  return 0;
}

http::response<http::string_body> to_beast_response(Response res, unsigned version, bool keep_alive, bool head_only) {
  auto safe = [](std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  };
  http::response<http::string_body> out;
  out.version(version);
  out.result(static_cast<unsigned>(res.status));
  const bool bodyless = (res.status >= 100 && res.status < 200) || res.status == 204 || res.status == 304;
  // A route may place Content-Length among its headers (a peer that reads the head in a fixed
  // order); it stays there only when it states the body's own length, else ours is written last.
  const std::string length = std::to_string(res.body.size());
  bool length_placed = false;
  for (auto& [name, value] : res.headers) {
    if (boost::beast::iequals(name, "content-length")) {
      if (!bodyless && !length_placed && value == length) {
        out.insert(http::field::content_length, value);
        length_placed = true;
      }
      continue;
    }
    if (boost::beast::iequals(name, "transfer-encoding") || boost::beast::iequals(name, "connection")) continue;
    if (name.empty() || !safe(name) || !safe(value)) continue;  // would split the response
    out.insert(name, value);
  }
  out.keep_alive(keep_alive);
  // HTTP/1.0 closes by default and beast writes nothing then; the reply still says it, as a
  // peer that reads the head for the line expects.
  if (!keep_alive && version < 11) out.set(http::field::connection, "close");
  if (!bodyless && !length_placed) out.content_length(res.body.size());
  if (!bodyless && !head_only) out.body() = std::move(res.body);
  return out;
}

}  // namespace veknative::net::detail
