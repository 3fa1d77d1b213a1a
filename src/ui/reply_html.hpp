// One agent reply as a standalone HTML page in the colours of the current appearance.
#pragma once

#include <string>
#include <string_view>

#include "base/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {

// The text with ", &, ', < and > written as character references.
std::string html_escape(std::string_view text);

// The whole UTF-8 document: a header with the label (left) and the topic (right) over the reply's
// markdown rendered as CommonMark with tables, footnotes, strikethrough and task lists. Raw HTML of
// the markdown is left out. A diagram code block is drawn as the window draws it, a PNG picture
// inside the page, with its source kept beside it; one that does not parse stays code. The page
// refers to nothing outside itself and declares the interface language as its own.
std::string export_reply_html(std::string_view markdown, const Palette& palette, std::string_view label,
                              std::string_view topic, base::UiLanguage language = base::UiLanguage::Chinese);

}  // namespace veknative::ui
