// The public model catalogue: its records, the strict reader of its document, the cache file in
// the user's cache folder and the load that prefers that file to a download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veknative::providers {

struct CatalogModalities {
  std::vector<std::string> input;
  std::vector<std::string> output;
  friend bool operator==(const CatalogModalities&, const CatalogModalities&) = default;
};

struct CatalogLimit {
  std::optional<std::uint64_t> context;
  std::optional<std::uint64_t> output;
  std::optional<std::uint64_t> input;
  friend bool operator==(const CatalogLimit&, const CatalogLimit&) = default;
};

struct CatalogModel {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  bool attachment = false;  // takes file attachments; counts as image input
  bool reasoning = false;
  bool tool_call = false;
  std::optional<CatalogModalities> modalities;
  std::optional<CatalogLimit> limit;
  std::optional<std::string> status;  // "deprecated" hides the model
  friend bool operator==(const CatalogModel&, const CatalogModel&) = default;
};

struct CatalogProvider {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> api;  // the provider's API base URL
  std::optional<std::string> npm;  // its client package, which tells the wire protocol
  std::vector<std::string> env;
  std::map<std::string, CatalogModel> models;
  friend bool operator==(const CatalogProvider&, const CatalogProvider&) = default;
};

// Provider key to provider; a key given twice keeps the later provider.
using PublicCatalog = std::map<std::string, CatalogProvider>;

struct CatalogLoad {
  PublicCatalog catalog;
  bool from_cache = false;
};

// The whole document, or the first fault with its line and column; never a part of it.
Result<PublicCatalog, std::string> parse_public_catalog(std::string_view bytes);

// $XDG_CACHE_HOME (absolute only) or $HOME/.cache, then veknative/models-dev.json; none without
// either.
std::optional<std::filesystem::path> models_dev_cache_path();
std::optional<CatalogLoad> load_models_dev_cache();
void save_models_dev_cache(std::string_view bytes);

// Where the document comes from: its address and the name the failure texts begin with.
struct CatalogSource {
  std::string url;
  std::string display_name;
  std::optional<std::filesystem::path> ca_file;  // trust only this bundle (tests)
};
CatalogSource public_catalog_source();

// The cache when it holds a valid catalogue; else a download (kept as the new cache when it reads
// correctly); after a failed download the cache once more; else the failure text.
Result<CatalogLoad, std::string> fetch_public_catalog(const CatalogSource& source = public_catalog_source());

}  // namespace veknative::providers
