#include "vek/wire/host_json.hpp"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace vek::wire {

using json = nlohmann::json;

namespace {

// Builds the document tree like the library's own DOM parser, but refuses nesting deeper than
// kHostJsonMaxDepth and keeps the parser's message instead of throwing.
class LimitedDomSax {
 public:
  explicit LimitedDomSax(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(std::string& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error_ = std::string(what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > kHostJsonMaxDepth) {
      error_ = fmt::format("nesting deeper than {} levels", kHostJsonMaxDepth);
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
  std::string error_;
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of "\uXXXX" at `p` (six characters available), or -1 when it is no such escape.
int escape_value(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int v = 0;
  for (int i = 2; i < 6; ++i) {
    char c = p[i];
    if (!is_hex(c)) return -1;
    v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

void write_stderr_line(const std::string& line) {
  std::string out = line;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// ---- the fast road ------------------------------------------------------------------------------
//
// The fast parser reads nearly every document. It accepts nothing that the library's parser below
// refuses, and whatever it refuses (bad syntax, but also integers past 64 bits, which the library
// reads as floating point, and lone surrogates, which the repair step looks for in the library's
// message) goes to the library's parser, which decides and words the error. What it accepts is
// copied into the same tree the library would build: non-negative integers unsigned, negative ones
// signed, the rest floating point, keys in byte order, the last of a repeated key kept.

enum class Built { kOk, kTooDeep, kNegativeZero };

class TreeBuilder {
 public:
  Built build(simdjson::dom::element e, json& out) {
    if (!fill(e, out, 0)) return Built::kTooDeep;
    return saw_zero_ ? Built::kNegativeZero : Built::kOk;
  }

 private:
  bool fill(simdjson::dom::element e, json& out, int depth) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
      case T::OBJECT: {
        if (++depth > kHostJsonMaxDepth) return false;
        out = json::object();
        auto& obj = out.get_ref<json::object_t&>();
        simdjson::dom::object fields = e.get_object().value_unsafe();
        for (auto field : fields) {
          auto [it, fresh] = obj.try_emplace(std::string(field.key));
          if (!fresh) it->second = json();
          if (!fill(field.value, it->second, depth)) return false;
        }
        return true;
      }
      case T::ARRAY: {
        if (++depth > kHostJsonMaxDepth) return false;
        out = json::array();
        auto& arr = out.get_ref<json::array_t&>();
        simdjson::dom::array items = e.get_array().value_unsafe();
        arr.reserve(items.size());
        for (simdjson::dom::element item : items) {
          arr.emplace_back();
          if (!fill(item, arr.back(), depth)) return false;
        }
        return true;
      }
      case T::STRING: {
        std::string_view s = e.get_string().value_unsafe();
        out = json::string_t(s);
        return true;
      }
      case T::INT64: {
        std::int64_t v = e.get_int64().value_unsafe();
        if (v < 0) {
          out = static_cast<json::number_integer_t>(v);
        } else {
          // "-0" reads as the integer zero too; the library keeps it signed.
          if (v == 0) saw_zero_ = true;
          out = static_cast<json::number_unsigned_t>(v);
        }
        return true;
      }
      case T::UINT64: out = static_cast<json::number_unsigned_t>(e.get_uint64().value_unsafe()); return true;
      case T::DOUBLE: out = static_cast<json::number_float_t>(e.get_double().value_unsafe()); return true;
      case T::BOOL: out = e.get_bool().value_unsafe(); return true;
      case T::NULL_VALUE: out = nullptr; return true;
    }
    return true;
  }

  bool saw_zero_ = false;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Whether `text` may hold the number "-0" (it may also be inside a string: that costs only the
// slower road).
bool may_hold_negative_zero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    if (at + 2 == text.size() || !is_number_byte(text[at + 2])) return true;
  }
  return false;
}

// Documents up to this size are parsed with one parser kept per thread; a larger one gets a parser
// of its own, so that no thread keeps the buffers of its largest document.
constexpr std::size_t kKeptParserBytes = 64 * 1024;

// The fast road's tree, or nothing when the library's parser is to decide.
std::optional<Result<json>> parse_fast(std::string_view text) {
  thread_local simdjson::dom::parser kept;
  std::optional<simdjson::dom::parser> own;
  simdjson::dom::parser* parser = &kept;
  if (text.size() > kKeptParserBytes) parser = &own.emplace();
  simdjson::dom::element root;
  if (parser->parse(text.data(), text.size(), /*realloc_if_needed=*/true).get(root)) return std::nullopt;
  json tree;
  switch (TreeBuilder().build(root, tree)) {
    case Built::kOk: return Result<json>(std::move(tree));
    case Built::kTooDeep: return Result<json>(err(fmt::format("nesting deeper than {} levels", kHostJsonMaxDepth)));
    case Built::kNegativeZero:
      if (may_hold_negative_zero(text)) return std::nullopt;
      return Result<json>(std::move(tree));
  }
  return std::nullopt;
}

}  // namespace

std::size_t count_json_values(std::string_view text, std::size_t budget) {
  // One value for the document, one for each comma (an element or a member after the first) and
  // one for the first of each container that is not empty.
  std::size_t values = 1;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr) return values;
        const char* back = quote;
        while (back > p && back[-1] == '\\') --back;
        p = quote + 1;
        if ((quote - back) % 2 == 0) break;
      }
    } else if (c == ',') {
      if (++values > budget) return budget + 1;
    } else if (c == '{' || c == '[') {
      const char* next = p;
      while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r')) ++next;
      if (next < end && *next != '}' && *next != ']' && ++values > budget) return budget + 1;
    }
  }
  return values;
}

bool past_host_json_value_budget(std::string_view text) {
  return past_host_json_value_budget(text, host_json_value_budget(text.size()));
}

bool past_host_json_value_budget(std::string_view text, std::size_t budget) {
  // A text holds at most a value for every two bytes, and one more.
  if (text.size() / 2 + 1 <= budget) return false;
  return count_json_values(text, budget) > budget;
}

std::string host_json_budget_error(std::size_t bytes) {
  return fmt::format("more than {} values in {} bytes", host_json_value_budget(bytes), bytes);
}

json parse_peer_json(std::string_view text, bool* past_budget) {
  return parse_peer_json(text, host_json_value_budget(text.size()), past_budget);
}

json parse_peer_json(std::string_view text, std::size_t budget, bool* past_budget) {
  const bool past = past_host_json_value_budget(text, budget);
  if (past_budget) *past_budget = past;
  if (past) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

Result<json> parse_host_json(std::string_view text) {
  return parse_host_json(text, host_json_value_budget(text.size()));
}

Result<json> parse_host_json(std::string_view text, std::size_t value_budget) {
  // The JSON library takes a NUL byte for the end of the input, which would let anything after
  // it through; a raw NUL is never valid JSON, inside a string or outside.
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    auto offset = static_cast<const char*>(nul) - text.data();
    return err(fmt::format("parse error at byte {}: NUL character in JSON text", offset + 1));
  }
  // Counted before it is parsed: the parsers' own buffers of a text of many small values are
  // several times its size before a tree is built.
  if (past_host_json_value_budget(text, value_budget))
    return err(fmt::format("too many values: more than {} values in {} bytes", value_budget, text.size()));
  if (auto fast = parse_fast(text)) return std::move(*fast);
  json root;
  LimitedDomSax sax(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json,
                            /*strict=*/true);
  if (!ok) {
    std::string e = sax.error();
    if (e.empty()) e = "undecodable JSON text";
    return err(std::move(e));
  }
  return root;
}

std::optional<std::string> repair_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* bs = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
    if (!bs) {
      out.append(p, end);
      break;
    }
    out.append(p, bs);
    p = bs;
    if (p + 1 >= end) {  // a trailing backslash
      out.push_back('\\');
      break;
    }
    if (p[1] != 'u') {  // any other escape: the backslash and the character after it
      out.append(p, 2);
      p += 2;
      continue;
    }
    int v = escape_value(p, end);
    if (v < 0) {  // "\u" without four hexadecimal digits
      out.append(p, 2);
      p += 2;
      continue;
    }
    if (v >= 0xDC00 && v <= 0xDFFF) {
      out.append("\\ufffd");
      changed = true;
      p += 6;
    } else if (v >= 0xD800 && v <= 0xDBFF) {
      int low = escape_value(p + 6, end);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(p, 12);
        p += 12;
      } else {
        out.append("\\ufffd");
        changed = true;
        p += 6;
      }
    } else {
      out.append(p, 6);
      p += 6;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<json> decode_host_frame(std::string_view text) {
  return decode_host_frame(text, host_json_value_budget(text.size()));
}

std::optional<json> decode_host_frame(std::string_view text, std::size_t value_budget) {
  auto first = parse_host_json(text, value_budget);
  if (first.ok()) return std::move(first).value();
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  auto repaired = repair_lone_surrogates(text);
  if (!repaired) return std::nullopt;
  auto second = parse_host_json(*repaired, value_budget);
  if (second.ok()) {
    write_stderr_line(fmt::format("vek: repaired a lone surrogate in a Host frame ({})", first.error()));
    return std::move(second).value();
  }
  write_stderr_line(fmt::format("vek: undecodable Host frame: {}", second.error()));
  return std::nullopt;
}

std::optional<json> decode_host_json(std::string_view text) { return decode_host_frame(text); }

namespace {

void append_utf8_escaped_debug(std::string& out, std::string_view s) {
  // Quote marks and backslashes get a backslash; \t \r \n \0 their short forms; other control or
  // invisible formatting characters \u{hex}. Bytes that are no valid UTF-8 (not reachable from a
  // parsed document) are written as \u{fffd}.
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
    } else {
      out += "\\u{fffd}";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default: {
        bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
                         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
        if (invisible) {
          out += fmt::format("\\u{{{:x}}}", cp);
        } else {
          out.append(s.substr(i, len));
        }
      }
    }
    i += len;
  }
}

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<json::number_unsigned_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<json::number_integer_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string: {
      std::string out = "string \"";
      append_utf8_escaped_debug(out, value.get_ref<const std::string&>());
      out += '"';
      return out;
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "discarded value";
  }
  return "unknown value";
}

std::string invalid_type_error(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

}  // namespace vek::wire
