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
