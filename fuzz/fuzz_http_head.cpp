// Request heads as a peer sends them, through the listener's framing: the blank-line scan fed in
// pieces must agree with one scan of the whole, a delimited head goes through the strict parse,
// and every target the parse lets through is split and matched against route patterns. The
// input after a NUL byte, if any, is read as a route pattern and matched against the target too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http_head.hpp"
#include "net/router.hpp"

namespace {

using veknative::net::Router;
namespace detail = veknative::net::detail;

constexpr std::size_t kHeadLimit = 4096;

const std::vector<std::vector<Router::Segment>>& patterns() {
  static const auto list = [] {
    std::vector<std::vector<Router::Segment>> out;
    for (const char* p : {"/", "/api/rooms/{id}", "/api/rooms/{id}/members/{member}", "/assets/{file...}", "/a/"})
      out.push_back(*Router::parse_pattern(p));
    return out;
  }();
  return list;
}

void match_all(std::string_view target, const std::vector<Router::Segment>* extra) {
  auto split = veknative::net::split_target(target);
  if (!split) return;
  for (const auto& p : patterns()) {
    if (auto params = Router::match(p, split->segments)) {
      for (const auto& [name, value] : *params)
        if (value.empty() || value == "." || value == "..") std::abort();  // never handed to a route
    }
  }
  if (extra) (void)Router::match(*extra, split->segments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view input = all.substr(0, all.find('\0'));
  std::optional<std::vector<Router::Segment>> extra;
  if (input.size() < all.size()) {
    auto parsed = Router::parse_pattern(all.substr(input.size() + 1));
    if (parsed) extra = std::move(*parsed);
  }

  detail::HeadScan whole = detail::scan_head(input, 0, kHeadLimit);
  detail::HeadScan pieces;
  for (std::size_t seen = 0; seen < input.size();) {
    std::size_t next = std::min(input.size(), seen + piece);
    pieces = detail::scan_head(input.substr(0, next), seen, kHeadLimit);
    seen = next;
    if (pieces.end || pieces.status) break;
  }
  if (!input.empty() && (whole.end != pieces.end || whole.status != pieces.status)) std::abort();

  if (whole.end) {
    detail::RequestParser parser;
    if (detail::parse_head(input.substr(0, whole.end), parser, kHeadLimit, 1 << 20) == 0) {
      const auto& t = parser.get().target();
      match_all(std::string_view(t.data(), t.size()), extra ? &*extra : nullptr);
    }
  }
  match_all(input, extra ? &*extra : nullptr);
  return 0;
}
