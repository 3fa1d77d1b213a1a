#include "vek/wire/host_json.hpp"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
  bool end_object() { --depth_; return dom_.end_object(); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() { --depth_; return dom_.end_array(); }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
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

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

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

}  // namespace

Result<json> parse_host_json(std::string_view text) {
  // The JSON library takes a NUL byte for the end of the input, which would let anything after
  // it through; a raw NUL is never valid JSON, inside a string or outside.
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    auto offset = static_cast<const char*>(nul) - text.data();
    return err(fmt::format("parse error at byte {}: NUL character in JSON text", offset + 1));
  }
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
  auto first = parse_host_json(text);
  if (first.ok()) return std::move(first).value();
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  auto repaired = repair_lone_surrogates(text);
  if (!repaired) return std::nullopt;
  auto second = parse_host_json(*repaired);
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
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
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
        bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
                         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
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
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<json::number_unsigned_t>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<json::number_integer_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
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
