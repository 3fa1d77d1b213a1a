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

}  // namespace veknative::ui
