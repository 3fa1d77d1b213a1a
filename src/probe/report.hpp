// The printed forms of the probe's lines: quoted texts, lists, optional values and numbers, and
// the redaction that keeps the Host token out of every line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace veknative::probe {

// Between double quotes; double quote and backslash escaped by a backslash, line feed, carriage
// return and tab as \n, \r, \t, every other control character as \u{hex}.
std::string quote_text(std::string_view text);

// "[" then the quoted items separated by ", " then "]".
std::string quoted_list(const std::vector<std::string>& items);

// "Some(" value ")" or "None".
std::string optional_text(const std::optional<std::string>& value);

// The shortest decimal that reads back to the same value, never with an exponent, without a
// fractional part when the value is integral.
std::string number_text(double value);

// Compact JSON text; empty when the value cannot be rendered.
std::string json_to_text(const nlohmann::json& value);

// At most `limit` bytes of `text`, ending at a character boundary.
std::string_view cut_bytes(std::string_view text, std::size_t limit);

// At most `limit` characters of `text`, without an ellipsis.
std::string_view cut_chars(std::string_view text, std::size_t limit);

// Removes the Host token from a line: the value of every "token" query parameter, and the token
// itself wherever it appears, as it is and percent-encoded.
class Redactor {
 public:
  explicit Redactor(std::string token = {});
  std::string operator()(std::string_view line) const;

 private:
  std::vector<std::string> forms_;
};

}  // namespace veknative::probe
