// A Host provider matched to its catalogue provider (ids and keys differ in case, punctuation and
// plan suffixes), and the catalogue provider's models as the rows the new-model form offers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/catalog.hpp"

namespace veknative::providers {

inline constexpr std::array<std::string_view, 8> catalog_route_suffixes = {
    "-official",   "-account",       "-api-key",        "-coding",
    "-token-plan", "-token-plan-cn", "-token-plan-ams", "-token-plan-sgp",
};

struct CatalogModelRow {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> input;
  std::uint64_t context_window = 128000;
  std::uint64_t max_tokens = 8192;
  bool image_input = false;
  bool reasoning = false;
  bool tool_call = false;
  friend bool operator==(const CatalogModelRow&, const CatalogModelRow&) = default;
};

// ASCII letters (lowered) and digits only: "My-Provider_2.x" gives "myprovider2x".
std::string normalize_catalog_key(std::string_view text);
// The entry (key and provider) for a Host provider id and its display label, or none. Among
// several entries that qualify in one step, the first in ascending key order.
std::optional<std::pair<std::string, const CatalogProvider*>> catalog_provider_for_route(const PublicCatalog& catalog,
                                                                                         std::string_view id,
                                                                                         std::string_view label);
std::vector<std::string> sorted_catalog_keys(const PublicCatalog& catalog);
CatalogModelRow catalog_model_row(const std::string& key, const CatalogModel& model);
// Not deprecated, in the catalogue's order.
std::vector<CatalogModelRow> catalog_models_current(const CatalogProvider& provider);
// Not deprecated, by lower-cased name, then id.
std::vector<CatalogModelRow> catalog_models_visible(const PublicCatalog& catalog, const std::string& key);

}  // namespace veknative::providers
