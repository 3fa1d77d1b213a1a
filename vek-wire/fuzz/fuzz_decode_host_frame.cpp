// Host frame decoding on any byte string, then every record reader on what decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The values of a tree as the value count counts them: the value, and each element or member's.
std::size_t tree_values(const nlohmann::json& v) {
  std::size_t n = 1;
  if (v.is_structured())
    for (const auto& child : v) n += tree_values(child);
  return n;
}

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
  // The count of values stops just past its budget, and counts a value for a byte at most (a
  // comma, or a bracket that opens a container not empty), and the document's.
  const std::size_t counted = count_json_values(text, static_cast<std::size_t>(-2));
  if (counted > text.size() + 1 || count_json_values(text, 3) > 4) std::abort();
  auto value = decode_host_frame(text);
  if (!value) return 0;
  const nlohmann::json& v = *value;
  // A document read counts at least the values of its tree (a repeated key keeps one of its own).
  if (counted < tree_values(v)) std::abort();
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
