// A JSON reader that refuses an object key given twice (nlohmann's own parser keeps the last one
// silently), for stored records and peer replies where a repeated key is an error.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::base {

// Parses `text` as one JSON document; only white space may follow it. Errors: the reader's
// message, or "duplicate field `{key}`" for a repeated key (at any depth).
Result<nlohmann::json, std::string> parse_json_strict(std::string_view text);

}  // namespace veknative::base
