#include "base/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "vek/sys/hex.hpp"

namespace veknative::base {

void append_json_string(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  // What needs no escape is copied a run at a time (a reply's text is a long run).
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0a: out += "\\n"; break;
      case 0x0c: out += "\\f"; break;
      case 0x0d: out += "\\r"; break;
      default: out += "\\u00"; vek::sys::append_hex(out, c);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

std::string shortest_double(double v) {
  if (!std::isfinite(v)) return "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string& ObjectWriter::member(std::string_view key) {
  if (!first_) out_.push_back(',');
  first_ = false;
  append_json_string(key, out_);
  out_.push_back(':');
  return out_;
}

void ObjectWriter::str(std::string_view key, std::string_view v) { append_json_string(v, member(key)); }

void ObjectWriter::u64(std::string_view key, std::uint64_t v) { member(key) += std::to_string(v); }

void ObjectWriter::boolean(std::string_view key, bool v) { member(key) += v ? "true" : "false"; }

void ObjectWriter::f32_two_decimals(std::string_view key, const std::optional<float>& v) {
  if (!v) return;
  double d = static_cast<double>(*v);
  member(key) += std::isfinite(d) ? shortest_double(std::round(d * 100.0) / 100.0) : "0.0";
}

}  // namespace veknative::base
