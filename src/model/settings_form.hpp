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

// Why an edit does not fit its field: what is wrong, the field's path and what the field got or
// allows (the typed text quoted, the bound, the choices joined by ", ", the path's piece that is
// not an object). The settings page words it in the user's language.
struct SettingsFormProblem {
  enum class Kind { NotANumber, BelowMinimum, AboveMaximum, NotTrueOrFalse, NotAChoice, NotAnObject, EmptyPath };
  Kind kind = Kind::NotANumber;
  std::string field;
  std::string got;      // the typed text, quoted (NotANumber, NotTrueOrFalse, NotAChoice, EmptyPath)
  std::string allowed;  // the bound (BelowMinimum, AboveMaximum), the choices (NotAChoice), the piece (NotAnObject)
  friend bool operator==(const SettingsFormProblem&, const SettingsFormProblem&) = default;
};

// `value` with every edit that names a field applied, in order; always an object. The first edit
// that does not fit its field ends it with that edit's problem.
Result<nlohmann::json, SettingsFormProblem> apply_settings_form_edits(const nlohmann::json& value,
                                                                      std::span<const SettingsFieldSpec> fields,
                                                                      std::span<const SettingsFormEdit> edits);

}  // namespace veknative::model
