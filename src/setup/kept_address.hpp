// The address of the last Host the window connected to by its URL, kept so that the next start
// without a URL offers it again. The URL carries the Host's access token: the file is private.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace veknative::setup {

inline constexpr const char* kKeptAddressFile = "host-address.json";

// {"url": "…"} in the configuration root, written whole and readable by the user alone.
Status keep_host_address(const std::filesystem::path& config_root, const std::string& url);
// The kept URL when the file holds one that still reads as a Host URL; none otherwise.
std::optional<std::string> kept_host_address(const std::filesystem::path& config_root);

}  // namespace veknative::setup
