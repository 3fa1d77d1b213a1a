#include "vek/wire/collab_tag.hpp"

namespace vek::wire {

namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (true) {
    auto pos = text.find(from, i);
    if (pos == std::string_view::npos) break;
    out.append(text.substr(i, pos - i));
    out.append(to);
    i = pos + from.size();
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string collab_tag(std::string_view first, std::string_view middle, std::string_view third) {
  std::string escaped;
  escaped.reserve(middle.size());
  for (char c : middle) {
    if (c == '%') {
      escaped.append("%25");
    } else if (c == ':') {
      escaped.append("%3A");
    } else if (c == '\n') {
      escaped.push_back(' ');
    } else {
      escaped.push_back(c);
    }
  }
  std::string out = "collab:";
  out.append(first);
  out.push_back(':');
  out.append(escaped);
  out.push_back(':');
  out.append(third);
  return out;
}

std::optional<std::string> parse_collab_tag(std::string_view text) {
  constexpr std::string_view kPrefix = "collab:";
  if (text.size() < kPrefix.size() || text.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(kPrefix.size());
  auto first = rest.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view middle = rest.substr(first + 1, second - first - 1);
  if (middle.empty()) return std::nullopt;
  return std::string(middle);
}

std::string unescape_collab_tag_part(std::string_view part) {
  return replace_all(replace_all(part, "%3A", ":"), "%25", "%");
}

}  // namespace vek::wire
