// The wizard's list of the Host's configurable providers: one row each, how each stores its
// models, the display order, and the rows a search text shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vek/wire/records/providers.hpp"

namespace veknative::providers {

// How a provider's models are stored in the Host settings.
enum class ProviderKind : std::uint8_t {
  root_namespace = 0,  // the whole namespace; entries name their inputs "inputModalities"
  settings_path = 1,   // an object at a path of its namespace; entries name them "input"
  not_editable = 2,
};

struct ProviderRow {
  std::string id;
  std::string name;
  std::string settings_ns;
  std::vector<std::string> settings_path;
  std::optional<std::string> default_base_url;
  std::optional<std::string> error;
  bool declared = false;
  bool listed = false;       // among the Host's provider list
  bool native_auth = false;  // the provider signs in by itself
  ProviderKind kind = ProviderKind::not_editable;
  friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
};

ProviderKind provider_kind_of_route(const vek::wire::ConfigurableProvider& provider);
// One row per configurable provider, in the directory's order.
std::vector<ProviderRow> provider_rows_collect(const vek::wire::ProviderDirectory& directory);
// Editable and listed first, then editable, then the rest; by lower-cased name, then id.
void sort_provider_rows(std::vector<ProviderRow>& rows);
// The indices of the rows whose id or name holds the search text (any case); all for a blank one.
std::vector<std::size_t> provider_choices(const std::vector<ProviderRow>& rows, std::string_view search);
// The location of a new custom provider as the form keeps it: the namespace trimmed (none when
// blank), the path's segments trimmed with blank ones dropped.
struct CustomProviderLocation {
  std::optional<std::string> ns;
  std::vector<std::string> path;
  friend bool operator==(const CustomProviderLocation&, const CustomProviderLocation&) = default;
};
CustomProviderLocation custom_provider_location(const std::optional<std::string>& ns,
                                                const std::vector<std::string>& path);

}  // namespace veknative::providers
