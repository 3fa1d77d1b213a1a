#include "records_desc.hpp"

using namespace vek::wire;
using vek::wire::detail::kDefault;
using vek::wire::detail::kRequired;

VEK_DEFINE_RECORD(SettingsNamespaceView, "SettingsNamespaceView", VEK_FIELD(SettingsNamespaceView, ns, "ns", kRequired),
                  VEK_FIELD(SettingsNamespaceView, auto_generate, "autoGenerate", kDefault),
                  VEK_FIELD(SettingsNamespaceView, schema, "schema", kDefault),
                  VEK_FIELD(SettingsNamespaceView, base, "base", kDefault),
                  VEK_FIELD(SettingsNamespaceView, user, "user", kDefault),
                  VEK_FIELD(SettingsNamespaceView, value, "value", kDefault),
                  VEK_FIELD(SettingsNamespaceView, applies, "applies", kDefault),
                  VEK_FIELD(SettingsNamespaceView, revision, "revision", kDefault),
                  VEK_FIELD(SettingsNamespaceView, secrets, "secrets", kDefault))

VEK_DEFINE_RECORD(SettingsDescribeValue, "SettingsDescribeValue",
                  VEK_FIELD(SettingsDescribeValue, writable, "writable", kDefault),
                  VEK_FIELD(SettingsDescribeValue, has_document, "hasDocument", kDefault),
                  VEK_FIELD(SettingsDescribeValue, namespaces, "namespaces", kDefault))

namespace vek::wire {

VEK_RECORD_READERS(SettingsNamespaceView, read_settings_namespace_view)
VEK_RECORD_READERS(SettingsDescribeValue, read_settings_describe_value)
VEK_LIST_READER(SettingsNamespaceView, read_settings_namespace_list)

namespace {

using json = nlohmann::json;

constexpr int kMaxSchemaDepth = 8;
// A description whose properties refer back to their object repeats its tree at every level, so
// eight levels of a wide object would be billions of nodes. Walking stops after this many nodes.
constexpr std::size_t kMaxSchemaNodes = 20000;

class SchemaWalker {
 public:
  explicit SchemaWalker(const json::object_t& refs) : refs_(refs) {}

  const json* resolve(const json& ref) const {
    if (!ref.is_string()) return nullptr;
    auto it = refs_.find(ref.get_ref<const std::string&>());
    return it == refs_.end() ? nullptr : &it->second;
  }

  void describe(const json& node, const std::string& path, int depth) {
    if (depth > kMaxSchemaDepth) return;
    if (++visited_ > kMaxSchemaNodes) return;
    if (!node.is_object()) return;
    auto type_it = node.find("type");
    if (type_it == node.end() || !type_it->is_string()) return;
    const auto& type = type_it->get_ref<const std::string&>();
    if (type == "object") {
      auto dict = node.find("dict");
      if (dict == node.end() || !dict->is_object() || dict->empty()) return;
      for (const auto& [name, ref] : dict->items()) {
        const json* child = resolve(ref);
        if (!child) continue;
        describe(*child, path.empty() ? name : path + "." + name, depth + 1);
      }
    } else if (type == "boolean") {
      fields_.push_back({path, {SchemaFieldKind::Boolean{}}});
    } else if (type == "string") {
      fields_.push_back({path, {SchemaFieldKind::Text{}}});
    } else if (type == "number") {
      SchemaFieldKind::Number n;
      auto meta = node.find("meta");
      if (meta != node.end() && meta->is_object()) {
        auto min = meta->find("min");
        if (min != meta->end() && min->is_number()) n.min = min->get<double>();
        auto max = meta->find("max");
        if (max != meta->end() && max->is_number()) n.max = max->get<double>();
      }
      fields_.push_back({path, {n}});
    } else if (type == "array") {
      auto inner = node.find("inner");
      if (inner == node.end()) return;
      const json* element = resolve(*inner);
      if (!element || !element->is_object()) return;
      auto et = element->find("type");
      if (et != element->end() && (*et == "const" || *et == "string")) {
        fields_.push_back({path, {SchemaFieldKind::TextList{}}});
      }
    } else if (type == "union") {
      auto list = node.find("list");
      if (list == node.end() || !list->is_array() || list->empty()) return;
      SchemaFieldKind::Choice choice;
      for (const auto& ref : *list) {
        const json* alt = resolve(ref);
        if (!alt || !alt->is_object()) return;
        auto at = alt->find("type");
        auto av = alt->find("value");
        if (at == alt->end() || *at != "const" || av == alt->end() || !av->is_string()) return;
        choice.options.push_back(av->get<std::string>());
      }
      fields_.push_back({path, {std::move(choice)}});
    }
  }

  std::vector<SchemaField> take() { return std::move(fields_); }

 private:
  const json::object_t& refs_;
  std::vector<SchemaField> fields_;
  std::size_t visited_ = 0;
};

}  // namespace

std::vector<SchemaField> schema_form_fields(const json& schema) {
  if (!schema.is_object()) return {};
  auto uid = schema.find("uid");
  auto refs = schema.find("refs");
  if (uid == schema.end() || !uid->is_string() || refs == schema.end() || !refs->is_object()) {
    return {};
  }
  SchemaWalker walker(refs->get_ref<const json::object_t&>());
  const json* root = walker.resolve(*uid);
  if (!root) return {};
  walker.describe(*root, "", 0);
  return walker.take();
}

std::string debug_string(const SchemaField& f) {
  std::string out = "SchemaField { path: ";
  detail::debug_value(out, f.path);
  out += ", kind: ";
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, SchemaFieldKind::Number>) {
          out += "Number { min: ";
          detail::debug_value(out, k.min);
          out += ", max: ";
          detail::debug_value(out, k.max);
          out += " }";
        } else if constexpr (std::is_same_v<K, SchemaFieldKind::Boolean>) {
          out += "Boolean";
        } else if constexpr (std::is_same_v<K, SchemaFieldKind::Text>) {
          out += "Text";
        } else if constexpr (std::is_same_v<K, SchemaFieldKind::Choice>) {
          out += "Choice { options: ";
          detail::debug_value(out, k.options);
          out += " }";
        } else {
          out += "TextList";
        }
      },
      f.kind.value);
  out += " }";
  return out;
}

}  // namespace vek::wire
