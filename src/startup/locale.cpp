#include "startup/locale.hpp"

#include "base/text.hpp"

namespace veknative::startup {

std::string localized_text_pick(const LocalizedText& text, std::string_view code) {
  if (const auto* plain = std::get_if<std::string>(&text)) return *plain;
  const auto& map = std::get<1>(text);
  std::string c = base::ascii_lower(base::trim_unicode(code));
  if (auto it = map.find(c); it != map.end()) return it->second;
  if (c.size() >= 2 && c.compare(0, 2, "zh") == 0)
    for (const char* tag : {"zh", "zh-cn", "zh-hans"})
      if (auto it = map.find(tag); it != map.end()) return it->second;
  if (auto it = map.find("en"); it != map.end()) return it->second;
  if (!map.empty()) return map.begin()->second;
  return {};
}

std::string plugin_display_title(const std::optional<LocalizedText>& title, std::string_view name,
                                 std::string_view code) {
  if (title) {
    std::string t = std::string(base::trim_unicode(localized_text_pick(*title, code)));
    if (!t.empty()) return t;
  }
  return std::string(name);
}

std::optional<std::string> plugin_display_description(const std::optional<LocalizedText>& localized,
                                                      const std::optional<std::string>& plain,
                                                      std::string_view code) {
  std::string t;
  if (localized)
    t = localized_text_pick(*localized, code);
  else if (plain)
    t = *plain;
  else
    return std::nullopt;
  t = std::string(base::trim_unicode(t));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace veknative::startup
