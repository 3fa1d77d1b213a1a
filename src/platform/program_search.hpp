// Finding a program on a search path (Posix systems).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::platform {

// The first executable `program` in the folders of `search_path` (a PATH-style list; the
// process's PATH when none is given). A name with a slash is taken as it is.
std::optional<std::filesystem::path> find_program(std::string_view program,
                                                  const std::optional<std::string>& search_path = std::nullopt);

}  // namespace veknative::platform
