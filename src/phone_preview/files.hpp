// The file discipline of the exchange folder: whole files replaced by a rename (so the Host's
// bridge plugin never reads half a file), a private folder, and modification times.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace veknative::phone_preview {

// Creates `dir` and its missing parents (new folders 0700): "create {dir}: {cause}".
Status create_exchange_dir(const std::filesystem::path& dir);
// Writes `bytes` to a temporary file beside `path` and renames it over `path`; the file is 0600
// (the folder holds the Host's launch token). "write {path}: {cause}" on failure, the old file
// untouched.
Status write_file_replace(const std::filesystem::path& path, std::string_view bytes);
// The same, but a file that already holds exactly these bytes is left alone: a list published on
// every tick costs no write (and no flush) while it stays the same.
Status write_file_if_changed(const std::filesystem::path& path, std::string_view bytes);
// The file's modification time; none when it has no metadata.
std::optional<std::chrono::system_clock::time_point> modified_at(const std::filesystem::path& path);
// A file modified at most `window` before `now` (inclusive); `future_counts` decides for a time
// after `now`.
bool fresh(const std::filesystem::path& path, std::chrono::system_clock::time_point now,
           std::chrono::milliseconds window, bool future_counts);
// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

}  // namespace veknative::phone_preview
