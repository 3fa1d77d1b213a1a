// Plugin bundle records: the bundle inventory, display texts and the outcome of a change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

// A display text: one text for every language, or one text per language code.
struct LocalizedText {
  using Literal = std::string;
  using Translations = std::unordered_map<std::string, std::string>;

  std::variant<Literal, Translations> value;

  bool is_literal() const { return value.index() == 0; }
  const Literal* literal() const { return std::get_if<0>(&value); }
  const Translations* translations() const { return std::get_if<1>(&value); }
};

struct BundleInstallTarget {
  std::string spec;
  std::string version;
};

struct PluginLocalizedMeta {
  std::optional<LocalizedText> title;
  std::optional<LocalizedText> description;
  std::optional<std::string> icon;
  std::optional<std::string> error;
};

struct BundleInfo {
  std::string name;
  bool official = false;
  std::string availability;
  std::optional<BundleInstallTarget> install_target;
  std::optional<std::string> version;
  std::optional<PluginLocalizedMeta> meta;
  std::optional<std::string> description;
  std::optional<bool> listed_by_default;
  bool enabled = false;
  bool installed = false;
  bool optional = false;
  bool removable = false;
  std::optional<nlohmann::json> error;
};

struct ChangeFailure {
  std::string code;
  std::optional<std::string> diagnostic;
};

struct ChangeResult {
  bool changed = false;
  std::string application;
  std::optional<std::string> restart_reason;
  std::string stage;
  std::string target;
  std::optional<bool> enabled;
  std::optional<ChangeFailure> error;
  std::optional<std::string> bundle;
  std::optional<std::string> version;
  std::optional<nlohmann::json> package_result;
};

Result<std::vector<BundleInfo>> read_bundle_list(nlohmann::json value);
Result<BundleInfo> read_bundle_info(nlohmann::json value);
Result<BundleInstallTarget> read_bundle_install_target(nlohmann::json value);
Result<PluginLocalizedMeta> read_plugin_localized_meta(nlohmann::json value);
Result<LocalizedText> read_localized_text(nlohmann::json value);
Result<ChangeResult> read_change_result(nlohmann::json value);
Result<ChangeFailure> read_change_failure(nlohmann::json value);

// The index of the BundleInfo (ChangeResult) field that an object key names, in declaration
// order; 13 (10) for a key that names none.
std::size_t bundle_info_field_index(std::string_view key);
std::size_t change_result_field_index(std::string_view key);

// Whether the plugins list shows the bundle: never the product's own base packages; a bundle not
// listed by default only once it is installed or enabled; otherwise when it is installed,
// official or reports an error.
bool bundle_listed(const BundleInfo& bundle);

std::string debug_string(const LocalizedText& r);
std::string debug_string(const BundleInstallTarget& r);
std::string debug_string(const PluginLocalizedMeta& r);
std::string debug_string(const BundleInfo& r);
std::string debug_string(const ChangeFailure& r);
std::string debug_string(const ChangeResult& r);

}  // namespace vek::wire
