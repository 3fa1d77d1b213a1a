// Base64 (RFC 4648): the standard and the URL alphabet, padded or not. Decoding is strict: a
// symbol outside the alphabet, "=" anywhere but the end of a padded text, a wrong length and
// non-zero bits after the last byte are all refused, and the fault says which and where.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::base {

enum class Base64Alphabet { Standard, Url };  // "+/" or "-_"
enum class Base64Padding { Required, None };  // canonical "=" padding, or none at all

struct Base64Fault {
  enum class Kind { Padding, Length, Symbol, LastSymbol };
  Kind kind = Kind::Padding;
  std::size_t offset = 0;    // of the refused symbol (Symbol, LastSymbol)
  unsigned char symbol = 0;  // the refused byte (Symbol, LastSymbol)
};

// The standard alphabet with padding.
std::string base64_encode(std::string_view bytes);

Result<std::string, Base64Fault> base64_decode(std::string_view text,
                                               Base64Alphabet alphabet = Base64Alphabet::Standard,
                                               Base64Padding padding = Base64Padding::Required);

// The same decoding over the text's own buffer, which then holds the bytes (for payloads too large
// to hold twice); on an error the text is left in an unspecified state.
Result<void, Base64Fault> base64_decode_in_place(std::string& text, Base64Alphabet alphabet = Base64Alphabet::Standard,
                                                 Base64Padding padding = Base64Padding::Required);

}  // namespace veknative::base
