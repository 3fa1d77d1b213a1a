// Settings records: the description of every settings namespace, one namespace's view, and the
// typed form fields made from a namespace's schema.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

struct SettingsNamespaceView {
  std::string ns;  // required
  bool auto_generate = false;
  nlohmann::json schema;
  std::optional<nlohmann::json> base;
  std::optional<nlohmann::json> user;
  nlohmann::json value;
  std::string applies;
  double revision = 0;
  std::vector<nlohmann::json> secrets;
};

struct SettingsDescribeValue {
  bool writable = false;
  bool has_document = false;
  std::vector<SettingsNamespaceView> namespaces;
};

// How one form field is edited.
struct SchemaFieldKind {
  struct Number {
    std::optional<double> min;
    std::optional<double> max;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Boolean {
    friend bool operator==(const Boolean&, const Boolean&) = default;
  };
  struct Text {
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Choice {
    std::vector<std::string> options;  // at least one
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  struct TextList {
    friend bool operator==(const TextList&, const TextList&) = default;
  };

  std::variant<Number, Boolean, Text, Choice, TextList> value;

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(value);
  }
  template <class K>
  const K* get() const {
    return std::get_if<K>(&value);
  }
  friend bool operator==(const SchemaFieldKind&, const SchemaFieldKind&) = default;
};

// One typed form field: its dotted path from the namespace value's root, and its kind.
struct SchemaField {
  std::string path;
  SchemaFieldKind kind;
  friend bool operator==(const SchemaField&, const SchemaField&) = default;
};

Result<SettingsDescribeValue> read_settings_describe_value(nlohmann::json value);
Result<SettingsNamespaceView> read_settings_namespace_view(nlohmann::json value);
Result<std::vector<SettingsNamespaceView>> read_settings_namespace_list(nlohmann::json value);

// The form fields of a schema description, depth first, properties in ascending byte order.
// Never fails: what does not fit the schema grammar yields no field.
std::vector<SchemaField> schema_form_fields(const nlohmann::json& schema);

std::string debug_string(const SettingsNamespaceView& r);
std::string debug_string(const SettingsDescribeValue& r);
std::string debug_string(const SchemaField& f);

}  // namespace vek::wire
