#include <array>

#include "records_desc.hpp"

using namespace vek::wire;
using vek::wire::detail::kDefault;

VEK_DEFINE_RECORD(BundleInstallTarget, "BundleInstallTarget", VEK_FIELD(BundleInstallTarget, spec, "spec", kDefault),
                  VEK_FIELD(BundleInstallTarget, version, "version", kDefault))

VEK_DEFINE_RECORD(PluginLocalizedMeta, "PluginLocalizedMeta", VEK_FIELD(PluginLocalizedMeta, title, "title", kDefault),
                  VEK_FIELD(PluginLocalizedMeta, description, "description", kDefault),
                  VEK_FIELD(PluginLocalizedMeta, icon, "icon", kDefault),
                  VEK_FIELD(PluginLocalizedMeta, error, "error", kDefault))

VEK_DEFINE_RECORD(BundleInfo, "BundleInfo", VEK_FIELD(BundleInfo, name, "name", kDefault),
                  VEK_FIELD(BundleInfo, official, "official", kDefault),
                  VEK_FIELD(BundleInfo, availability, "availability", kDefault),
                  VEK_FIELD(BundleInfo, install_target, "installTarget", kDefault),
                  VEK_FIELD(BundleInfo, version, "version", kDefault), VEK_FIELD(BundleInfo, meta, "meta", kDefault),
                  VEK_FIELD(BundleInfo, description, "description", kDefault),
                  VEK_FIELD(BundleInfo, listed_by_default, "listedByDefault", kDefault),
                  VEK_FIELD(BundleInfo, enabled, "enabled", kDefault),
                  VEK_FIELD(BundleInfo, installed, "installed", kDefault),
                  VEK_FIELD(BundleInfo, optional, "optional", kDefault),
                  VEK_FIELD(BundleInfo, removable, "removable", kDefault),
                  VEK_FIELD(BundleInfo, error, "error", kDefault))

VEK_DEFINE_RECORD(ChangeFailure, "ChangeFailure", VEK_FIELD(ChangeFailure, code, "code", kDefault),
                  VEK_FIELD(ChangeFailure, diagnostic, "diagnostic", kDefault))

VEK_DEFINE_RECORD(ChangeResult, "ChangeResult", VEK_FIELD(ChangeResult, changed, "changed", kDefault),
                  VEK_FIELD(ChangeResult, application, "application", kDefault),
                  VEK_FIELD(ChangeResult, restart_reason, "restartReason", kDefault),
                  VEK_FIELD(ChangeResult, stage, "stage", kDefault),
                  VEK_FIELD(ChangeResult, target, "target", kDefault),
                  VEK_FIELD(ChangeResult, enabled, "enabled", kDefault),
                  VEK_FIELD(ChangeResult, error, "error", kDefault),
                  VEK_FIELD(ChangeResult, bundle, "bundle", kDefault),
                  VEK_FIELD(ChangeResult, version, "version", kDefault),
                  VEK_FIELD(ChangeResult, package_result, "packageResult", kDefault))

namespace vek::wire {

namespace detail {

ReadError read_value(json& v, LocalizedText& out) {
  if (v.is_string()) {
    out.value = std::move(v.get_ref<std::string&>());
    return std::nullopt;
  }
  if (v.is_object()) {
    LocalizedText::Translations map;
    bool all_strings = true;
    for (auto& [lang, text] : v.get_ref<json::object_t&>()) {
      if (!text.is_string()) {
        all_strings = false;
        break;
      }
      map.emplace(lang, std::move(text.get_ref<std::string&>()));
    }
    if (all_strings) {
      out.value = std::move(map);
      return std::nullopt;
    }
  }
  return std::string("data did not match any variant of untagged enum LocalizedText");
}

void debug_value(std::string& out, const LocalizedText& v) {
  if (const auto* s = v.literal()) {
    out += "Literal(";
    debug_value(out, *s);
  } else {
    out += "Translations(";
    debug_value(out, *v.translations());
  }
  out += ')';
}

}  // namespace detail

VEK_RECORD_READERS(BundleInstallTarget, read_bundle_install_target)
VEK_RECORD_READERS(PluginLocalizedMeta, read_plugin_localized_meta)
VEK_RECORD_READERS(BundleInfo, read_bundle_info)
VEK_RECORD_READERS(ChangeFailure, read_change_failure)
VEK_RECORD_READERS(ChangeResult, read_change_result)
VEK_LIST_READER(BundleInfo, read_bundle_list)

Result<LocalizedText> read_localized_text(nlohmann::json value) {
  LocalizedText text;
  if (auto e = detail::read_value(value, text)) return err(std::move(*e));
  return text;
}

std::string debug_string(const LocalizedText& r) {
  std::string out;
  detail::debug_value(out, r);
  return out;
}

std::size_t bundle_info_field_index(std::string_view key) { return detail::field_index<BundleInfo>(key); }

std::size_t change_result_field_index(std::string_view key) { return detail::field_index<ChangeResult>(key); }

namespace {

constexpr std::array<std::string_view, 7> kUnlistedBundles = {
    "@norvale-ai/vek-base",
    "@norvale-ai/vek-web-app",
    "@norvale-ai/vek-sdk-app",
    "@norvale-ai/vek-acp-app",
    "@norvale-ai/vek-headless",
    "@norvale-ai/vek-sdk-minimal",
    "@norvale-ai/vek-experimental-terminal-bundle",
};

}  // namespace

bool bundle_listed(const BundleInfo& bundle) {
  for (auto name : kUnlistedBundles) {
    if (bundle.name == name) return false;
  }
  if (bundle.listed_by_default == false && !bundle.enabled && !bundle.installed) return false;
  bool has_error = bundle.error.has_value() && !bundle.error->is_null();
  return bundle.installed || bundle.official || has_error;
}

}  // namespace vek::wire
