// The printed forms of the probe's lines: quoted texts, lists, optional values and numbers, and
// the redaction that keeps the Host token out of every line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/text_forms.hpp"

namespace veknative::probe {

using base::number_text;
using base::quote_text;

// "[" then the quoted items separated by ", " then "]".
std::string quoted_list(const std::vector<std::string>& items);

// "Some(" value ")" or "None".
std::string optional_text(const std::optional<std::string>& value);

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
