#include "cast/record_json.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include "base/result.hpp"
#include "base/strict_json.hpp"
#include "cast/fast_record.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::cast {

namespace {
// The value the JSON library's own reader would make of a document the fast parser has read, or
// false at a key given twice. Like the library, a non-negative integer is kept unsigned.
bool from_fast(simdjson::dom::element e, Json& out) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::OBJECT: {
      out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      simdjson::dom::object object = e.get_object().value_unsafe();
      for (auto field : object) {
        auto [at, added] = members.try_emplace(std::string(field.key));
        if (!added || !from_fast(field.value, at->second)) return false;
      }
      return true;
    }
    case T::ARRAY: {
      out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      simdjson::dom::array array = e.get_array().value_unsafe();
      for (simdjson::dom::element item : array) {
        items.emplace_back();
        if (!from_fast(item, items.back())) return false;
      }
      return true;
    }
    case T::STRING: out = std::string(e.get_string().value_unsafe()); return true;
    case T::INT64: {
      std::int64_t v = e.get_int64().value_unsafe();
      if (v >= 0)
        out = static_cast<std::uint64_t>(v);
      else
        out = v;
      return true;
    }
    case T::UINT64: out = e.get_uint64().value_unsafe(); return true;
    case T::DOUBLE: out = e.get_double().value_unsafe(); return true;
    case T::BOOL: out = e.get_bool().value_unsafe(); return true;
    case T::NULL_VALUE: out = nullptr; return true;
  }
  return false;
}

}  // namespace

namespace fast {

// The JSON library keeps the number -0 signed while the fast parser gives a plain 0: "-0" where a
// number can start and not followed by more of one. A match inside a string only sends the text to
// the strict reader.
bool may_hold_minus_zero(std::string_view text) {
  for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    char before = at == 0 ? ' ' : text[at - 1];
    char after = at + 2 < text.size() ? text[at + 2] : ' ';
    bool starts = before == ':' || before == '[' || before == ',' || before == ' ' || before == '\t' ||
                  before == '\n' || before == '\r';
    bool ends = !(after == '.' || after == 'e' || after == 'E' || (after >= '0' && after <= '9'));
    if (starts && ends) return true;
  }
  return false;
}

// Documents up to this size are read with one parser kept per thread; a larger one (a store of
// many sessions) gets a parser of its own, so that no thread keeps the buffers of its largest file.
constexpr std::size_t kKeptParserBytes = 64 * 1024;

simdjson::dom::parser& parser_for(std::size_t size, simdjson::dom::parser& own) {
  thread_local simdjson::dom::parser kept;
  return size <= kKeptParserBytes ? kept : own;
}

}  // namespace fast

Result<void, std::string> visit_record_json(std::string_view text,
                                            const std::function<Result<void, std::string>(const Json&)>& read) {
  // The fast parser reads the stores many times a second (every control request reads the
  // session file whole). Whatever it refuses, and a key given twice, goes to the strict reader,
  // whose messages are the ones reported; it accepts nothing that reader refuses (nor a text of
  // more values than its size allows, which that reader refuses unparsed).
  if (!vek::wire::past_host_json_value_budget(text)) {
    simdjson::dom::parser own;
    simdjson::dom::parser& parser = fast::parser_for(text.size(), own);
    simdjson::dom::element root;
    Json value;
    if (!fast::may_hold_minus_zero(text) && !parser.parse(text.data(), text.size(), true).get(root) &&
        from_fast(root, value))
      return read(value);
  }
  auto parsed = VEK_TRY(base::parse_json_strict(text));
  return read(parsed);
}

std::string indented(const OrderedJson& record) {
  return record.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {
Json record_json_sorted(const OrderedJson& v) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = record_json_sorted(it.value());
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(record_json_sorted(item));
    return out;
  }
  // Scalars keep their exact kind (unsigned, signed, float, text, boolean, null).
  switch (v.type()) {
    case OrderedJson::value_t::number_unsigned: return Json(v.get<std::uint64_t>());
    case OrderedJson::value_t::number_integer: return Json(v.get<std::int64_t>());
    case OrderedJson::value_t::number_float: return Json(v.get<double>());
    case OrderedJson::value_t::boolean: return Json(v.get<bool>());
    case OrderedJson::value_t::string: return Json(v.get<std::string>());
    default: return Json();
  }
}
}  // namespace

Json sorted_value(const OrderedJson& record) { return record_json_sorted(record); }

void IndentedWriter::line_break(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void IndentedWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (levels_.back().count++ > 0) out_ += ',';
  line_break(levels_.size());
}

void IndentedWriter::open(char opener, char closer) {
  before_value();
  out_ += opener;
  levels_.push_back(Level{closer, 0});
}

void IndentedWriter::open_object() { open('{', '}'); }
void IndentedWriter::open_list() { open('[', ']'); }

void IndentedWriter::close() {
  Level level = levels_.back();
  levels_.pop_back();
  if (level.count > 0) line_break(levels_.size());
  out_ += level.closer;
}

void IndentedWriter::key(std::string_view name) {
  if (levels_.empty() || levels_.back().count++ > 0) out_ += ',';
  line_break(levels_.size());
  quoted(name);
  out_ += ": ";
  after_key_ = true;
}

void IndentedWriter::quoted(std::string_view value) {
  // Printable ASCII needs no escape; anything else is written as the JSON library writes it, so
  // the text stays byte for byte the one `indented` makes (invalid UTF-8 replaced alike).
  bool plain =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (plain) {
    out_ += '"';
    out_ += value;
    out_ += '"';
  } else {
    out_ += Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

void IndentedWriter::text(std::string_view value) {
  before_value();
  quoted(value);
}

void IndentedWriter::number(std::uint64_t value) {
  before_value();
  fmt::format_int digits(value);
  out_.append(digits.data(), digits.size());
}

void IndentedWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

}  // namespace veknative::cast
