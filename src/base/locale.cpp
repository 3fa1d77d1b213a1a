#include "base/locale.hpp"

#include "base/text.hpp"

namespace veknative::base {

Language detect_locale(const std::function<std::optional<std::string>(const char* name)>& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto raw = env(name);
    if (!raw || !valid_utf8(*raw)) continue;
    std::string v = ascii_lower(trim_unicode(*raw));
    if (v.empty()) continue;
    const bool chinese = v == "zh" ||
                         (v.size() > 2 && v.compare(0, 2, "zh") == 0 && (v[2] == '_' || v[2] == '-' || v[2] == '.')) ||
                         (v.size() >= 7 && v.compare(0, 7, "chinese") == 0);
    return chinese ? Language::Chinese : Language::English;
  }
  return Language::Chinese;
}

UiLanguage chosen_ui_language(const std::optional<std::string>& stored,
                              const std::function<std::optional<std::string>(const char* name)>& env) {
  const bool chinese = stored ? *stored == "zh" : detect_locale(env) == Language::Chinese;
  return ui_language_for(chinese);
}

const std::string* pick_translation(const std::unordered_map<std::string, std::string>& texts, std::string_view code) {
  const std::string c = ascii_lower(trim_unicode(code));
  if (auto it = texts.find(c); it != texts.end()) return &it->second;
  if (c.size() >= 2 && c.compare(0, 2, "zh") == 0)
    for (const char* tag : {"zh", "zh-cn", "zh-hans"})
      if (auto it = texts.find(tag); it != texts.end()) return &it->second;
  if (auto it = texts.find("en"); it != texts.end()) return &it->second;
  if (!texts.empty()) return &texts.begin()->second;
  return nullptr;
}

}  // namespace veknative::base
