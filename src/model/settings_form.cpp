#include "model/settings_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/text_forms.hpp"

namespace veknative::model {

namespace {

using json = nlohmann::json;
using Kind = vek::wire::SchemaFieldKind;

// The path's segments; empty segments are kept ("a..b" has three).
std::vector<std::string_view> path_segments(std::string_view key) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    out.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

const json* value_at(const json& value, std::string_view key) {
  const json* at = &value;
  for (std::string_view segment : path_segments(key)) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(segment);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The decimal number grammar the form accepts: an optional sign, then "inf", "infinity" or "nan"
// in any letter case, or digits with an optional fraction and exponent.
std::optional<double> parse_form_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string word = base::ascii_lower(text);
  if (word == "inf" || word == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  std::string_view mantissa = text, exponent;
  if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    exponent = text.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
    if (exponent.empty() || !all_digits(exponent)) return std::nullopt;
  }
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;

  double out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: infinity when the number's first significant digit stands
    // left of the decimal point, else zero, as rounding the exact decimal would give.
    long long power = 0;
    const bool exponent_negative =
        text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    for (char c : exponent) power = std::min<long long>(power * 10 + (c - '0'), 1'000'000);
    if (exponent_negative) power = -power;
    const std::size_t lead = whole.find_first_not_of('0');
    const long long magnitude = lead != std::string_view::npos
                                    ? static_cast<long long>(whole.size() - lead) + power
                                    : power - static_cast<long long>(fraction.find_first_not_of('0'));
    out = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -out : out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

using Problem = SettingsFormProblem;

Problem problem(Problem::Kind kind, const SettingsFormEdit& edit, std::string got, std::string allowed = {}) {
  return Problem{kind, edit.key, std::move(got), std::move(allowed)};
}

// The value an edit's text stands for, or the edit's problem.
Result<json, Problem> convert(const SettingsFormEdit& edit, const Kind& kind) {
  const std::string_view trimmed = base::trim_unicode(edit.text);
  if (const auto* number = kind.get<Kind::Number>()) {
    const auto parsed = parse_form_number(trimmed);
    if (!parsed) return err(problem(Problem::Kind::NotANumber, edit, base::quote_text(edit.text)));
    if (number->min && *parsed < *number->min)
      return err(problem(Problem::Kind::BelowMinimum, edit, {}, base::number_text(*number->min)));
    if (number->max && *parsed > *number->max)
      return err(problem(Problem::Kind::AboveMaximum, edit, {}, base::number_text(*number->max)));
    if (!std::isfinite(*parsed)) return json(nullptr);
    return json(*parsed);
  }
  if (kind.is<Kind::Boolean>()) {
    if (trimmed == "true") return json(true);
    if (trimmed == "false") return json(false);
    return err(problem(Problem::Kind::NotTrueOrFalse, edit, base::quote_text(trimmed)));
  }
  if (kind.is<Kind::Text>()) return json(edit.text);
  if (const auto* choice = kind.get<Kind::Choice>()) {
    for (const auto& option : choice->options)
      if (option == trimmed) return json(option);
    return err(problem(Problem::Kind::NotAChoice, edit, base::quote_text(trimmed), join(choice->options, ", ")));
  }
  // A list of texts, written with commas between them.
  json items = json::array();
  std::string_view rest = edit.text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = base::trim_unicode(rest.substr(0, comma));
    if (!piece.empty()) items.push_back(std::string(piece));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

}  // namespace

std::string settings_form_field_text(const json& value, const SettingsFieldSpec& field) {
  const json* found = value_at(value, field.path);
  if (!found) return {};
  const auto& kind = field.kind;
  if (kind.is<Kind::Boolean>()) return found->is_boolean() ? (found->get<bool>() ? "true" : "false") : "";
  if (kind.is<Kind::Text>() || kind.is<Kind::Choice>()) return found->is_string() ? found->get<std::string>() : "";
  if (kind.is<Kind::Number>()) return found->is_number() ? base::number_text(found->get<double>()) : "";
  if (!found->is_array()) return {};
  std::vector<std::string> items;
  for (const auto& item : *found)
    if (item.is_string()) items.push_back(item.get<std::string>());
  return join(items, ", ");
}

Result<json, SettingsFormProblem> apply_settings_form_edits(const json& value,
                                                            std::span<const SettingsFieldSpec> fields,
                                                            std::span<const SettingsFormEdit> edits) {
  json out = value.is_object() ? value : json::object();
  for (const auto& edit : edits) {
    const SettingsFieldSpec* field = nullptr;
    for (const auto& f : fields)
      if (f.path == edit.key) {
        field = &f;
        break;
      }
    if (!field) continue;
    if (edit.key.empty()) return err(problem(Problem::Kind::EmptyPath, edit, base::quote_text(edit.key)));
    auto converted = VEK_TRY(convert(edit, field->kind));
    const auto segments = path_segments(edit.key);
    json* at = &out;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      const std::string segment(segments[i]);
      auto it = at->find(segment);
      if (it == at->end()) {
        at = &((*at)[segment] = json::object());
      } else if (!it->is_object()) {
        return err(problem(Problem::Kind::NotAnObject, edit, {}, segment));
      } else {
        at = &*it;
      }
    }
    (*at)[std::string(segments.back())] = std::move(converted);
  }
  return out;
}

}  // namespace veknative::model
