// The redaction of text shown to collaboration guests: no output may keep a token prefix followed
// by as many characters of its body as make a token of its shape, nor the opening line of a
// private key; and the text redacted as it grows (a third, two thirds, then all of it) gives at
// each step what redacting that much whole gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "collab/common/redact.hpp"
#include "collab/common/redact_shapes.hpp"

namespace {

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void check(std::string_view out) {
  for (const auto& shape : veknative::collab::redacted_token_shapes()) {
    const std::string_view prefix = shape.prefix;
    for (std::size_t at = out.find(prefix); at != std::string_view::npos; at = out.find(prefix, at + 1)) {
      std::size_t n = 0;
      for (std::size_t i = at + prefix.size(); i < out.size(); ++i, ++n) {
        const char c = out[i];
        if (shape.body_char ? !shape.body_char(c) : (!token_char(c) || (shape.alnum_only && (c == '_' || c == '-'))))
          break;
      }
      if (n >= shape.min_body) std::abort();
    }
  }
  // An opening boundary of a private key left in the output: "-----BEGIN " and, on the same
  // line, "PRIVATE KEY-----".
  for (std::size_t at = out.find("PRIVATE KEY-----"); at != std::string_view::npos;
       at = out.find("PRIVATE KEY-----", at + 1)) {
    const std::size_t line = out.rfind('\n', at);
    const std::size_t begin = out.rfind("-----BEGIN ", at);
    if (begin == std::string_view::npos || (line != std::string_view::npos && begin < line)) continue;
    if (out.substr(begin + 11, at - begin - 11).find("-----") != std::string_view::npos) continue;
    if (out.substr(begin, at - begin).find('\r') != std::string_view::npos) continue;
    if (at - begin > 160) continue;  // the longest label the redaction reads
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto labels = veknative::collab::redaction_labels("/home/ann/project", "/home/ann");
  check(veknative::collab::redact_secrets(labels, text));
  static const veknative::collab::RedactionRules rules(labels);
  veknative::collab::GrowingRedaction growing(rules);
  for (const std::size_t n : {size / 3, 2 * size / 3, size})
    if (growing.redact(text.substr(0, n)) != veknative::collab::redact_for_guests(rules, text.substr(0, n)))
      std::abort();
  return 0;
}
