// Translation catalogs from the configuration root's "i18n" folder, and the texts read from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::app {

struct TranslationRegistry {
  // namespace -> lower-case locale tag -> key -> text
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> catalogs;
  std::uint64_t revision = 0;
  bool chinese = false;
};
// Loads every "<namespace>/<file>.json"; the number of files stored, or the first error text.
Result<std::size_t, std::string> load_translation_catalogs(TranslationRegistry& registry,
                                                           const std::filesystem::path& folder);
// A text of a namespace's catalogue: under "zh" while the interface is Chinese, else (or when
// missing there) under "en".
std::optional<std::string> localized_meta_text(const TranslationRegistry& registry, std::string_view name_space,
                                               std::string_view key);

}  // namespace veknative::app
