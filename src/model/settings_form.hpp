// The typed form of a Host settings namespace: the text each field shows, and the namespace value
// made from the edited texts. Both are pure; the settings page calls them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::model {

// One field of the form: its dotted path in the namespace value (`path`) and how it is edited.
using SettingsFieldSpec = vek::wire::SchemaField;

// One field's text as the user typed it, addressed by the field's path.
struct SettingsFormEdit {
  std::string key;
  std::string text;
};

// The text a field shows for `value`; empty when the path leads nowhere or the value found has
// another type than the field's kind.
std::string settings_form_field_text(const nlohmann::json& value, const SettingsFieldSpec& field);

// `value` with every edit that names a field applied, in order; always an object. The first edit
// that does not fit its field ends it with that edit's error text.
Result<nlohmann::json, std::string> apply_settings_form_edits(const nlohmann::json& value,
                                                              std::span<const SettingsFieldSpec> fields,
                                                              std::span<const SettingsFormEdit> edits);

}  // namespace veknative::model
