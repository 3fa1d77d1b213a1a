// Wrapping of bare web addresses in markdown as autolinks ("<…>"), leaving code, links and inline
// markup alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::model {

// The text with every bare http(s) address wrapped in "<" and ">". When nothing is wrapped the
// input string itself is handed back (moved, not copied).
std::string autolink_bare_urls(std::string text);

// True when the text holds fewer `open` than `close` characters.
bool brackets_unbalanced(std::string_view text, char open, char close);

// Byte position of the `close` that balances the `open` at the start of `text` (nesting counted, a
// character after "\" is plain), or nothing.
std::optional<std::size_t> find_matching_close(std::string_view text, char open, char close);

}  // namespace veknative::model
