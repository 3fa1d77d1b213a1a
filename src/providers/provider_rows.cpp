#include "providers/provider_rows.hpp"

#include <algorithm>
#include <tuple>

#include "base/text.hpp"

namespace veknative::providers {

namespace {

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(base::trim_unicode(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

ProviderKind provider_kind_of_route(const vek::wire::ConfigurableProvider& p) {
  if (p.provider == "norvale-account") return ProviderKind::not_editable;
  if (!p.settings_path.empty()) return ProviderKind::settings_path;
  if (p.settings_ns == "llm-norvale") return ProviderKind::root_namespace;
  return ProviderKind::not_editable;
}

std::vector<ProviderRow> provider_rows_collect(const vek::wire::ProviderDirectory& directory) {
  std::vector<ProviderRow> rows;
  for (const auto& p : directory.configurable) {
    ProviderRow r;
    r.id = p.provider;
    r.name = std::string(base::trim_unicode(p.display_name));
    if (r.name.empty()) r.name = p.provider;
    r.settings_ns = p.settings_ns;
    r.settings_path = p.settings_path;
    r.default_base_url = trimmed_or_none(p.default_base_url);
    r.error = trimmed_or_none(p.error);
    r.declared = p.declared;
    r.listed = std::any_of(directory.providers.begin(), directory.providers.end(),
                           [&](const vek::wire::LlmProviderInfo& info) { return info.id == p.provider; });
    r.native_auth =
        p.native_auth && !p.native_auth->is_null() && !(p.native_auth->is_boolean() && !p.native_auth->get<bool>());
    r.kind = provider_kind_of_route(p);
    rows.push_back(std::move(r));
  }
  return rows;
}

void sort_provider_rows(std::vector<ProviderRow>& rows) {
  const auto key = [](const ProviderRow& r) {
    const int group = r.kind == ProviderKind::not_editable ? 2 : (r.listed ? 0 : 1);
    return std::make_tuple(group, base::ascii_lower(r.name), r.id);
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const ProviderRow& a, const ProviderRow& b) { return key(a) < key(b); });
}

std::vector<std::size_t> provider_choices(const std::vector<ProviderRow>& rows, std::string_view search) {
  const std::string needle = base::ascii_lower(base::trim_unicode(search));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (needle.empty() || base::ascii_lower(rows[i].id).find(needle) != std::string::npos ||
        base::ascii_lower(rows[i].name).find(needle) != std::string::npos)
      out.push_back(i);
  return out;
}

CustomProviderLocation custom_provider_location(const std::optional<std::string>& ns,
                                                const std::vector<std::string>& path) {
  CustomProviderLocation location;
  location.ns = trimmed_or_none(ns);
  for (const auto& segment : path) {
    std::string s(base::trim_unicode(segment));
    if (!s.empty()) location.path.push_back(std::move(s));
  }
  return location;
}

}  // namespace veknative::providers
