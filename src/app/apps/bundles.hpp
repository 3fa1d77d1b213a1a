// The maker's own Host plugin bundles in one table, and what the plugins page derives from it:
// the order of a list, the "Experimental" badge, the bundles listed only while enabled, and the icon, tone and texts of
// a bundle row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/icon_kind.hpp"
#include "vek/wire/records/plugins.hpp"

namespace veknative::app::apps {

// Any name outside the ranked table sorts between the first four entries and the rest.
inline constexpr std::uint8_t kUnrankedBundle = 4;

std::uint8_t plugin_bundle_rank(std::string_view name);
// One of the maker's experimental packages (the row's badge).
bool is_experimental_bundle(std::string_view name);
// One of the optional bundles that is listed only while it is enabled (the experimental
// catalogue's own bundles and the outside-agent adapters).
bool is_catalogue_only_bundle(std::string_view name);
// Whether a bundle of the Host's inventory is listed at all: never one of the Host's own
// packages; else installed, official or reporting an error (an install target alone is not enough).
bool bundle_is_listed(const vek::wire::BundleInfo& bundle);
// Whether a listed bundle shows on the main list: not a catalogue-only bundle, or enabled.
bool bundle_is_visible(const vek::wire::BundleInfo& bundle);

// The listed official bundles by rank (the Host's order among equal ranks), and the others.
struct BundleLists {
  std::vector<const vek::wire::BundleInfo*> official, others, shown_official;
  bool more = false;  // an official catalogue-only bundle is hidden because it is off
};
BundleLists plugin_bundle_lists(const std::vector<vek::wire::BundleInfo>& bundles);

// The title: the meta title for the language code, trimmed, else the package name.
std::string bundle_title(const vek::wire::BundleInfo& bundle, std::string_view language);
// The description: the meta description for the language code when the bundle has one (an empty
// one stays empty), else the bundle's own; trimmed, empty when there is none.
std::string bundle_description(const vek::wire::BundleInfo& bundle, std::string_view language);
// The text of a localized text for a language code: the literal, else the entry of the trimmed,
// lower-cased code, for Chinese codes then "zh", "zh-cn", "zh-hans", then "en", then any entry.
std::string localized_text_pick(const vek::wire::LocalizedText& text, std::string_view language);

// The icon and tone (0..4) of a bundle by its name's first known part.
ui::IconKind bundle_icon(std::string_view name);
std::uint8_t bundle_tone(std::string_view name);

}  // namespace veknative::app::apps
