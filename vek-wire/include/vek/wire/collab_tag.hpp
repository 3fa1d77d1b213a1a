// The collaboration tag: "collab:{first}:{escaped middle}:{third}", carried as a prompt's rpcId.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vek::wire {

// Writes a tag; the middle part is escaped ("%" → "%25", ":" → "%3A", line feed → blank). The
// first part must hold no colon.
std::string collab_tag(std::string_view first, std::string_view middle, std::string_view third);

// The escaped middle part of a tag, or nothing when the text is no tag or the middle is empty.
std::optional<std::string> parse_collab_tag(std::string_view text);

// "%3A" → ":", then "%25" → "%".
std::string unescape_collab_tag_part(std::string_view part);

}  // namespace vek::wire
