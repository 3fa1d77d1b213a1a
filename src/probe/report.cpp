#include "probe/report.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::probe {

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::utf8_next(text, pos);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quote_text(items[i]);
  }
  out += ']';
  return out;
}

std::string optional_text(const std::optional<std::string>& value) {
  return value ? "Some(" + *value + ")" : std::string("None");
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation without a precision gives the shortest form that reads back exactly.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

std::string json_to_text(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::string_view cut_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string_view cut_chars(std::string_view text, std::size_t limit) {
  return text.substr(0, base::utf8_offset_of_char(text, limit));
}

Redactor::Redactor(std::string token) {
  if (token.empty()) return;
  std::string encoded = boost::urls::encode(token, boost::urls::unreserved_chars);
  forms_.push_back(std::move(token));
  if (encoded != forms_.front()) forms_.push_back(std::move(encoded));
}

std::string Redactor::operator()(std::string_view line) const {
  std::string out = base::redact_token(line);
  for (const auto& form : forms_) {
    for (std::size_t p = out.find(form); p != std::string::npos; p = out.find(form, p)) {
      out.replace(p, form.size(), "<redacted>");
      p += 10;
    }
  }
  return out;
}

}  // namespace veknative::probe
