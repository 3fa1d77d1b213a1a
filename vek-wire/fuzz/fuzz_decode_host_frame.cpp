// Host frame decoding on any byte string, then every record reader on what decodes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vek/wire/host_json.hpp"
#include "vek/wire/records/models.hpp"
#include "vek/wire/records/plugins.hpp"
#include "vek/wire/records/presets.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/records/session_items.hpp"
#include "vek/wire/records/settings.hpp"
#include "vek/wire/records/workspace.hpp"

namespace {

template <class Reader>
void try_reader(Reader reader, const nlohmann::json& value) {
  auto r = reader(value);
  if (r.ok()) (void)vek::wire::debug_string(r.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::wire;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)repair_lone_surrogates(text);
  auto value = decode_host_frame(text);
  if (!value) return 0;
  const nlohmann::json& v = *value;
  (void)describe_json_value(v);
  try_reader(read_session_summary, v);
  try_reader(read_session_list_value, v);
  try_reader(read_session_wire_event, v);
  try_reader(read_workspace_baseline, v);
  try_reader(read_workspace_directory_listing, v);
  try_reader(read_workspace_file_text, v);
  try_reader(read_permission_catalog, v);
  try_reader(read_agent_preset_roster, v);
  try_reader(read_settings_describe_value, v);
  try_reader(read_model_catalog, v);
  try_reader(read_configurable_provider, v);
  try_reader(read_bundle_info, v);
  try_reader(read_change_result, v);
  try_reader(read_localized_text, v);
  if (v.is_object()) {
    try_reader(read_credential_map, v);
    (void)session_page_events(v.value("records", nlohmann::json()));
    (void)session_search_items(v);
    (void)schema_form_fields(v.value("schema", nlohmann::json()));
    (void)read_inbox_message(v);
    (void)read_question(v);
  }
  (void)schema_form_fields(v);
  (void)read_todo_items(v);
  auto bundles = read_bundle_list(v);
  if (bundles.ok()) {
    for (const auto& b : bundles.value()) (void)bundle_listed(b);
  }
  return 0;
}
