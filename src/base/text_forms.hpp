// Texts as the program prints them inside messages: a quoted text with its escapes, and a number
// in its shortest plain decimal form.
#pragma once

#include <string>
#include <string_view>

namespace veknative::base {

// Between double quotes; double quote and backslash escaped by a backslash, line feed, carriage
// return and tab as \n, \r, \t, every other control character as \u{hex}.
std::string quote_text(std::string_view text);

// The shortest decimal that reads back to the same value, never with an exponent, without a
// fractional part when the value is integral ("NaN", "inf" and "-inf" for the others).
std::string number_text(double value);

}  // namespace veknative::base
