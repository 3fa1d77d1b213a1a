#include "providers/catalog_match.hpp"

#include <algorithm>

#include "base/lowercase.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::providers {

namespace {

std::string display_text(const CatalogProvider& p) {
  if (p.name) return *p.name;
  if (p.id) return *p.id;
  return {};
}

using Entry = std::pair<std::string, const CatalogProvider*>;

}  // namespace

std::string normalize_catalog_key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

std::optional<Entry> catalog_provider_for_route(const PublicCatalog& catalog, std::string_view id,
                                                std::string_view label) {
  if (auto it = catalog.find(std::string(id)); it != catalog.end()) return Entry{it->first, &it->second};
  const std::string n = normalize_catalog_key(id);
  for (const auto& [key, p] : catalog)
    if (normalize_catalog_key(key) == n) return Entry{key, &p};

  std::vector<std::string> candidates{n};
  for (auto suffix : catalog_route_suffixes)
    if (id.size() > suffix.size() && id.ends_with(suffix))
      candidates.push_back(normalize_catalog_key(id.substr(0, id.size() - suffix.size())));
  std::erase(candidates, std::string());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const auto& c : candidates) {
    if (auto it = catalog.find(c); it != catalog.end()) return Entry{it->first, &it->second};
    for (const auto& [key, p] : catalog)
      if (normalize_catalog_key(key) == c || normalize_catalog_key(display_text(p)) == c) return Entry{key, &p};
  }

  const std::string h = normalize_catalog_key(label);
  if (h.empty()) return std::nullopt;
  for (const auto& [key, p] : catalog) {
    const std::string shown = normalize_catalog_key(display_text(p));
    if (!shown.empty() && (shown == h || normalize_catalog_key(key) == h)) return Entry{key, &p};
  }
  return std::nullopt;
}

std::vector<std::string> sorted_catalog_keys(const PublicCatalog& catalog) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : catalog) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

CatalogModelRow catalog_model_row(const std::string& key, const CatalogModel& m) {
  CatalogModelRow r;
  r.id = m.id.value_or(key);
  r.name = m.name.value_or(key);
  r.description = m.description.value_or("");
  if (m.modalities && !m.modalities->input.empty())
    r.input = m.modalities->input;
  else
    r.input = {"text"};
  if (m.limit) {
    const auto window = m.limit->context ? m.limit->context : m.limit->input;
    if (window && *window != 0) r.context_window = *window;
    if (m.limit->output && *m.limit->output != 0) r.max_tokens = *m.limit->output;
  }
  r.image_input = m.attachment || std::find(r.input.begin(), r.input.end(), "image") != r.input.end();
  r.reasoning = m.reasoning;
  r.tool_call = m.tool_call;
  return r;
}

std::vector<CatalogModelRow> catalog_models_current(const CatalogProvider& provider) {
  std::vector<CatalogModelRow> rows;
  for (const auto& [key, m] : provider.models)
    if (!(m.status && *m.status == "deprecated")) rows.push_back(catalog_model_row(key, m));
  return rows;
}

std::vector<CatalogModelRow> catalog_models_visible(const PublicCatalog& catalog, const std::string& key) {
  const auto it = catalog.find(key);
  if (it == catalog.end()) return {};
  auto rows = catalog_models_current(it->second);
  std::vector<std::pair<std::string, CatalogModelRow>> keyed;
  for (auto& r : rows) keyed.emplace_back(base::unicode_lower(r.name), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.id < b.second.id;
  });
  rows.clear();
  for (auto& [_, r] : keyed) rows.push_back(std::move(r));
  return rows;
}

}  // namespace veknative::providers
