#include "self_update/text.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace veknative::self_update {

std::string trim_end_unicode(std::string_view text) {
  std::string_view t = base::trim_unicode(text);
  if (t.empty()) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(t.data() - text.data()) + t.size()));
}

std::optional<std::string> changelog_text(std::string_view text) {
  std::string t = trim_end_unicode(text);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string json_reason(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace veknative::self_update
