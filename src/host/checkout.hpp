// Finding a source checkout of the Host (a pnpm workspace with apps/cli).
#pragma once

#include <filesystem>
#include <optional>

namespace veknative::host {

// Older name of VEK_NATIVE_REPO, still honoured when the new one is unset.
inline constexpr const char* kLegacyRepoVar = "VEKNATIVE_REPO";

bool is_checkout(const std::filesystem::path& dir);
std::optional<std::filesystem::path> find_checkout();

}  // namespace veknative::host
