// The check every new or changed name of a project entry goes through before anything on disk
// changes. The messages are Chinese in both interface languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veknative::project_files {

// Nothing when `name` may name a file or folder (one path component, on every platform the
// project may be opened on), else the message of the first rule it breaks.
std::optional<std::string> validate_entry_name(std::string_view name);

}  // namespace veknative::project_files
