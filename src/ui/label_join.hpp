// A label and the value that follows it, as one text of the interface.
#pragma once

#include <string>
#include <string_view>

namespace veknative::ui {

// "label value": one space between, none after a full-width colon ("标签：值").
inline std::string label_then(std::string_view label, std::string_view value) {
  constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
  std::string out(label);
  if (!label.ends_with(kFullWidthColon)) out += ' ';
  out += value;
  return out;
}

// Another party's own words (a system's error, the Host's message) inside a text of the
// interface, which may be in another language: between curly double quotes ("“…”").
inline std::string quoted(std::string_view words) {
  std::string out("\xE2\x80\x9C");
  out += words;
  out += "\xE2\x80\x9D";
  return out;
}

}  // namespace veknative::ui
