// Display texts of tool calls and the character-based cutting functions every view uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace veknative::model {

// The first `max` characters followed by "…" when the text is longer; otherwise a copy.
std::string truncate_chars(std::string_view text, std::size_t max);

// "…/" followed by the last `max` − 2 characters when the text is longer than `max`; otherwise a
// copy. Used for paths and commands, whose end is the informative part.
std::string keep_tail_chars(std::string_view text, std::size_t max);

// The text without terminal control sequences (CSI, OSC and two-character escapes).
std::string strip_ansi_sequences(std::string_view text);

// The constant English title of a tool ("Tool call" for ids not known).
std::string_view tool_display_name(std::string_view tool_id);

// One-line summary of what a call with this JSON input does.
std::string describe_tool_call(std::string_view tool_id, std::string_view input);

// The output without escape sequences, cut to the limit of the tool's kind.
std::string tool_output_preview(std::string_view tool_id, std::string_view output);

// Splits "<tag>…</tag><tag2>…</tag2>" output into (tag, trimmed content) pairs; nothing when the
// text is not made of such sections only.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_markup_output(std::string_view text);

// The string value of the first of the two keys that holds a JSON string.
std::optional<std::string> json_first_string(const nlohmann::json& value, std::string_view first,
                                             std::string_view second);

}  // namespace veknative::model
