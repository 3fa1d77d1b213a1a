#include "startup/locale.hpp"

#include "base/text.hpp"

namespace veknative::startup {

std::string localized_text_pick(const LocalizedText& text, std::string_view code) {
  if (const auto* plain = std::get_if<std::string>(&text)) return *plain;
  const std::string* picked = base::pick_translation(std::get<1>(text), code);
  return picked ? *picked : std::string();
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
                                                      const std::optional<std::string>& plain, std::string_view code) {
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
