// Checking a downloaded file against its expected SHA-256 digest.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::runtime {

// Success, or "invalid expected sha256 digest {}", "open {}: {}", "read {}: {}" or
// "installer checksum mismatch (安装包校验失败): expected sha256 {}, got {}".
Status verify_file_sha256(const std::filesystem::path& file, std::string_view expected);

}  // namespace veknative::runtime
