// Lower case by Unicode rules, for orders that must not depend on how a name is capitalised.
#pragma once

#include <string>
#include <string_view>

namespace veknative::base {

// The lowercase form of UTF-8 text by the system's Unicode character tables, with the two
// mappings a character-by-character table misses: "İ" (U+0130) becomes "i" and a combining dot
// above, and a capital sigma that ends a word becomes the final "ς". A malformed byte becomes
// U+FFFD. Only ASCII letters change where the system has no UTF-8 tables.
std::string unicode_lower(std::string_view text);

}  // namespace veknative::base
