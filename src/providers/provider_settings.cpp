#include "providers/provider_settings.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"
#include "providers/provider_rows.hpp"
#include "base/utf8.hpp"

namespace veknative::providers {

namespace {

using json = nlohmann::json;

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

const ConfigurableProvider* first_provider(const std::vector<ConfigurableProvider>& providers, std::string_view id) {
  for (const auto& p : providers)
    if (p.provider == id) return &p;
  return nullptr;
}

bool has_id(const json& element, std::string_view id) {
  if (!element.is_object()) return false;
  auto it = element.find("id");
  return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

}  // namespace

const vek::wire::SettingsNamespaceView* namespace_view(const SettingsDescribeValue& settings, const std::string& ns) {
  for (const auto& v : settings.namespaces)
    if (v.ns == ns) return &v;
  return nullptr;
}

const json* json_at_path(const json& value, const std::vector<std::string>& path) {
  const json* at = &value;
  for (const auto& key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::optional<std::string> normalize_route_id(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode(text);
  std::string out;
  bool separator_before = false;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    char32_t c = base::utf8_next(trimmed, pos);
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (!ascii_alnum(c)) {
      separator_before = true;
      continue;
    }
    if (separator_before && !out.empty()) out += '-';
    separator_before = false;
    out += static_cast<char>(c);
  }
  if (out.empty()) return std::nullopt;
  if (out.front() >= '0' && out.front() <= '9') out = "route-" + out;
  if (!route_id_is_valid(out)) return std::nullopt;
  return out;
}

bool route_id_is_valid(std::string_view text) {
  if (text.empty() || !(text.front() >= 'a' && text.front() <= 'z')) return false;
  if (text.back() == '-' || text.find("--") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return ascii_alnum(static_cast<unsigned char>(c)) || c == '-'; });
}

std::string api_key_env_name(std::string_view route_id) {
  std::string out;
  std::size_t pos = 0;
  while (pos < route_id.size()) {
    const char32_t c = base::utf8_next(route_id, pos);
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += static_cast<char>(c);
    else
      out += '_';
  }
  return out + "_API_KEY";
}

std::optional<std::uint64_t> parse_token_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

RowOutcome validate_model_row(const ModelRowInput& input) {
  const std::string id(base::trim_unicode(input.id));
  if (id.empty()) return BlankRow{};
  const auto limit = [](std::string_view text, std::uint64_t fallback) -> std::optional<std::uint64_t> {
    const std::string_view t = base::trim_unicode(text);
    if (t.empty()) return fallback;
    return parse_token_count(t);
  };
  const auto window = limit(input.context_window, 128000);
  const auto tokens = limit(input.max_tokens, 8192);
  if (!window || !tokens) return InvalidRow{};
  std::string name(base::trim_unicode(input.name));
  if (name.empty()) name = id;
  std::vector<std::string> kinds{"text"};
  if (input.image_input) kinds.emplace_back("image");
  return ModelRow{id, std::move(name), std::move(kinds), *window, *tokens};
}

std::vector<std::string> input_kinds_filter(const std::vector<std::string>& kinds) {
  std::vector<std::string> out;
  for (const auto& k : kinds)
    if ((k == "text" || k == "image") && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  if (out.empty()) out.emplace_back("text");
  return out;
}

ModelRow model_row_from_catalog(const CatalogModelRow& row) {
  return ModelRow{row.id, row.name, input_kinds_filter(row.input), row.context_window, row.max_tokens};
}

json model_row_to_json(const ModelRow& row, const std::string& input_key) {
  return json{{"id", row.id},
              {"name", row.name},
              {"contextWindow", row.context_window},
              {"maxTokens", row.max_tokens},
              {input_key, row.input}};
}

std::pair<std::vector<json>, std::size_t> merge_model_rows(std::vector<json> stored, const std::vector<ModelRow>& rows,
                                                           const std::string& input_key) {
  std::size_t appended = 0;
  for (const auto& row : rows) {
    json entry = model_row_to_json(row, input_key);
    auto it = std::find_if(stored.begin(), stored.end(), [&](const json& e) { return has_id(e, row.id); });
    if (it != stored.end()) {
      for (auto& [k, v] : entry.items()) (*it)[k] = v;
    } else {
      stored.push_back(std::move(entry));
      ++appended;
    }
  }
  return {std::move(stored), appended};
}

std::vector<std::string> models_array_path(const ConfigurableProvider& provider) {
  std::vector<std::string> path = provider.settings_path;
  path.emplace_back("models");
  return path;
}

json settings_set_op(std::vector<std::string> path, json value) {
  return json{{"op", "set"}, {"path", std::move(path)}, {"value", std::move(value)}};
}

json settings_unset_op(std::vector<std::string> path) { return json{{"op", "unset"}, {"path", std::move(path)}}; }

bool provider_is_editable(const ConfigurableProvider& p) {
  return provider_kind_of_route(p) != ProviderKind::not_editable;
}

bool find_editable_provider(const std::vector<ConfigurableProvider>& providers, std::string_view id) {
  return std::any_of(providers.begin(), providers.end(),
                     [&](const ConfigurableProvider& p) { return p.provider == id && provider_is_editable(p); });
}

std::vector<std::pair<std::string, json>> provider_model_rows(const std::vector<ConfigurableProvider>& providers,
                                                              const SettingsDescribeValue& settings,
                                                              std::string_view id) {
  const auto* provider = first_provider(providers, id);
  if (!provider || !provider_is_editable(*provider) || !settings.writable) return {};
  const auto* view = namespace_view(settings, provider->settings_ns);
  if (!view) return {};
  const json* array = json_at_path(view->value, models_array_path(*provider));
  if (!array || !array->is_array()) return {};
  std::vector<std::pair<std::string, json>> out;
  for (const auto& e : *array) {
    if (!e.is_object()) continue;
    auto it = e.find("id");
    if (it != e.end() && it->is_string()) out.emplace_back(it->get<std::string>(), e);
  }
  return out;
}

bool removes_provider(const ModelDeleteChange& change) {
  return change.ops.size() == 1 && change.ops[0].is_object() && change.ops[0].value("op", "") == "unset";
}

std::variant<ModelDeleteChange, ModelFormProblem> build_delete_model_change(
    const std::vector<ConfigurableProvider>& providers, const SettingsDescribeValue& settings,
    std::string_view provider_id, std::string_view model_id_in) {
  using K = ModelFormProblem::Kind;
  const std::string model_id(base::trim_unicode(model_id_in));
  if (model_id.empty()) return ModelFormProblem{K::NoStoredRow, {}};
  const auto* provider = first_provider(providers, provider_id);
  if (!provider || !provider_is_editable(*provider)) return ModelFormProblem{K::ProviderNotEditable, {}};
  const auto* view = settings.writable ? namespace_view(settings, provider->settings_ns) : nullptr;
  if (!view) return ModelFormProblem{K::NamespaceNotWritable, provider->settings_ns};
  const auto path = models_array_path(*provider);
  const json* array = json_at_path(view->value, path);
  if (!array || !array->is_array()) return ModelFormProblem{K::NoStoredRow, {}};
  if (std::none_of(array->begin(), array->end(), [&](const json& e) { return has_id(e, model_id); }))
    return ModelFormProblem{K::NoStoredRow, {}};
  json remaining = json::array();
  for (const auto& e : *array)
    if (!has_id(e, model_id)) remaining.push_back(e);
  ModelDeleteChange change;
  change.ns = provider->settings_ns;
  change.expected_revision = view->revision;
  if (remaining.empty() && provider->declared && !provider->settings_path.empty())
    change.ops.push_back(settings_unset_op(provider->settings_path));
  else
    change.ops.push_back(settings_set_op(path, std::move(remaining)));
  return change;
}

}  // namespace veknative::providers
