#include "base/strict_json.hpp"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vek/wire/host_json.hpp"

namespace veknative::base {

namespace {

using json = nlohmann::json;

// Builds the document like nlohmann's DOM parser, remembering the keys of every open object.
class StrictSax final : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) override {
    json* at = place(json::object());
    stack_.push_back(Frame{at, nullptr});
    return true;
  }
  bool key(string_t& k) override {
    // The object being built is its own record of the keys seen so far.
    Frame& f = stack_.back();
    auto [at, added] = f.value->get_ref<json::object_t&>().try_emplace(std::move(k));
    if (!added) {
      error = fmt::format("duplicate field `{}`", at->first);
      return false;
    }
    f.slot = &at->second;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* at = place(json::array());
    stack_.push_back(Frame{at, nullptr});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  struct Frame {
    json* value;
    json* slot;  // the member whose key came last
  };
  std::vector<Frame> stack_;

  json* place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      return &f.value->back();
    }
    *f.slot = std::move(v);
    return f.slot;
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
};

}  // namespace

JsonReaderMessage split_json_reader_message(std::string_view message) {
  if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string_view::npos)
    message.remove_prefix(end + 2);
  JsonReaderMessage out{message, {}, message};
  constexpr std::string_view kAt = "parse error at ";
  if (const auto colon = message.find(": "); message.starts_with(kAt) && colon != std::string_view::npos) {
    out.where = message.substr(kAt.size(), colon - kAt.size());
    out.what = message.substr(colon + 2);
  }
  return out;
}

std::string json_error_in_words(std::string_view message) {
  if (!message.starts_with("[json.exception.")) return std::string(message);
  const JsonReaderMessage parts = split_json_reader_message(message);
  std::string_view what = parts.what;
  if (parts.where.empty() && what.starts_with("parse error: ")) what.remove_prefix(13);
  if (const auto dash = what.find(" - "); what.starts_with("syntax error") && dash != std::string_view::npos)
    what.remove_prefix(dash + 3);
  if (const auto last = what.find("; last read"); last != std::string_view::npos) what = what.substr(0, last);
  if (parts.where.empty()) return fmt::format("not JSON: {}", what);
  return fmt::format("not JSON at {}: {}", parts.where, what);
}

Result<json, std::string> parse_json_strict(std::string_view text) {
  // Counted before it is parsed: a text of many small values costs tens of times its bytes.
  if (vek::wire::past_host_json_value_budget(text))
    return err("too many values: " + vek::wire::host_json_budget_error(text.size()));
  StrictSax sax;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
  if (!ok) return err(sax.error.empty() ? std::string("invalid JSON") : sax.error);
  return std::move(sax.root);
}

}  // namespace veknative::base
