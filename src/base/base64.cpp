#include "base/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace veknative::base {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const bool url = alphabet == Base64Alphabet::Url;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

Base64Fault fault_at(Base64Fault::Kind kind, std::string_view text, std::size_t at) {
  return Base64Fault{kind, at, static_cast<unsigned char>(text[at])};
}

// Decodes `text` into `out`, which holds at least text.size() / 4 * 3 bytes and may be text's own
// buffer: each group of four is read before its bytes are written, never ahead of the read.
Result<std::size_t, Base64Fault> decode_to(std::string_view text, char* out, Base64Alphabet alphabet,
                                           Base64Padding padding) {
  const bool padded = padding == Base64Padding::Required;
  if (padded && text.size() % 4 != 0) return err(Base64Fault{Base64Fault::Kind::Padding});
  if (!padded && text.size() % 4 == 1) return err(Base64Fault{Base64Fault::Kind::Length});
  std::size_t n_out = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::size_t have = std::min<std::size_t>(4, text.size() - i);
    const bool last = i + have == text.size();
    std::uint32_t n = 0;
    int equals = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      n <<= 6;
      if (k >= have) continue;
      const char c = text[i + k];
      if (padded && c == '=' && last && k >= 2) {
        ++equals;
        continue;
      }
      const int v = equals > 0 ? -1 : symbol_value(c, alphabet);
      if (v < 0) return err(fault_at(Base64Fault::Kind::Symbol, text, i + k));
      n |= static_cast<std::uint32_t>(v);
    }
    const int missing = equals + static_cast<int>(4 - have);  // symbols short of a whole group
    const std::uint32_t spare = missing == 2 ? 0xFFFFu : missing == 1 ? 0xFFu : 0u;
    if ((n & spare) != 0) return err(fault_at(Base64Fault::Kind::LastSymbol, text, i + 3 - missing));
    out[n_out++] = static_cast<char>(n >> 16);
    if (missing < 2) out[n_out++] = static_cast<char>((n >> 8) & 0xFF);
    if (missing < 1) out[n_out++] = static_cast<char>(n & 0xFF);
  }
  return n_out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += {kStandard[v >> 18], kStandard[(v >> 12) & 63], kStandard[(v >> 6) & 63], kStandard[v & 63]};
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += {kStandard[v >> 18], kStandard[(v >> 12) & 63], '=', '='};
  } else if (rest == 2) {
    const std::uint32_t v =
        (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    out += {kStandard[v >> 18], kStandard[(v >> 12) & 63], kStandard[(v >> 6) & 63], '='};
  }
  return out;
}

Result<std::string, Base64Fault> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
  std::string out((text.size() + 3) / 4 * 3, '\0');
  const std::size_t size = VEK_TRY(decode_to(text, out.data(), alphabet, padding));
  out.resize(size);
  return out;
}

Result<void, Base64Fault> base64_decode_in_place(std::string& text, Base64Alphabet alphabet, Base64Padding padding) {
  const std::size_t size = VEK_TRY(decode_to(text, text.data(), alphabet, padding));
  text.resize(size);
  return {};
}

}  // namespace veknative::base
