// Finding a snapshot frame's records in its text without decoding it (private to vek-wire; found
// by the steps frame_from_mark.cpp reads frames from a mark with). Each gives std::string_view::npos
// where the text is not of the shape looked for; well-formed text is only ever found as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace vek::wire::detail {

// Where the records array of the snapshot in `member` opens (its "["), the frame read from its
// start and each value before it passed over.
std::size_t snapshot_records_open(std::string_view text, std::string_view member);
// The "]" that closes that array, found from the text's end.
std::size_t snapshot_records_close(std::string_view text, std::size_t open);
// Past the value that begins at `at`.
std::size_t json_value_end(std::string_view text, std::size_t at);
// Past the first container that closes at `least` or later among the values from `at` (in a
// container: its members or elements, passed over), found by the bracket scan; npos where the
// container they are in, or the text, ends first.
std::size_t json_container_end_from(std::string_view text, std::size_t at, std::size_t least);
// Past the white space from `at`.
std::size_t json_space_end(std::string_view text, std::size_t at);

}  // namespace vek::wire::detail
