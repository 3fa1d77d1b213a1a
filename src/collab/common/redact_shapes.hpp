// The shapes of the access tokens the redaction of guests' texts hides (apart from redact.hpp, which
// much of the program includes): for the tests and the fuzz target that check its output.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace veknative::collab {

// A prefix and at least `min_body` characters after it: ASCII letters and digits, and "_" and "-"
// unless `alnum_only`. In the order they are scanned. `body_char` is the redaction's own test of a
// body character, where it has one (a shape whose body is narrower or wider than those two).
struct RedactedTokenShape {
  std::string_view prefix;
  std::size_t min_body = 0;
  bool alnum_only = false;
  bool (*body_char)(char) = nullptr;
};
const std::vector<RedactedTokenShape>& redacted_token_shapes();

}  // namespace veknative::collab
