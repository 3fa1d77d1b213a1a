// A JSON reader that refuses an object key given twice (nlohmann's own parser keeps the last one
// silently), for stored records and peer replies where a repeated key is an error.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::base {

// Parses `text` as one JSON document; only white space may follow it. Errors: the reader's
// message, "duplicate field `{key}`" for a repeated key (at any depth), or "too many values: ..."
// for a text of more values than vek::wire::host_json_value_budget allows its size (refused
// before it is parsed).
Result<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// The JSON reader's own message taken apart: `text` is it without its "[json.exception.…] " tag;
// of a "parse error at line 1, column 38: …", `where` is "line 1, column 38" and `what` the rest,
// else `where` is empty and `what` is `text`.
struct JsonReaderMessage {
  std::string_view text, where, what;
};
JsonReaderMessage split_json_reader_message(std::string_view message);

// The JSON reader's own message ("[json.exception.parse_error.101] parse error at line 1, column
// 38: syntax error while parsing value - unexpected end of input; ...") in words, for a store
// named in the log: "not JSON at line 1, column 38: unexpected end of input; ...", without the
// reader's error number and the parser's state. Any other text is given back as it is.
std::string json_error_in_words(std::string_view what);

}  // namespace veknative::base
