// Preparing the managed Node.js runtime: download, digest check and unpacking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "runtime/manifest.hpp"

namespace veknative::runtime {

struct DownloadProgress {
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
};

struct RuntimeProgress {
  bool total_known = false;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};
struct RuntimeUnpacking {};
struct RuntimeDone {};
// Why the runtime could not be prepared (the window words the failure around it).
struct RuntimeFailed {
  std::string reason;
};
using RuntimeMessage = std::variant<RuntimeProgress, RuntimeUnpacking, RuntimeDone, RuntimeFailed>;

RuntimeProgress to_runtime_progress(const DownloadProgress& p);

// Downloads the artifact into a private temporary folder, checks its digest and unpacks it as
// the folder of managed_node_dir. Error texts as the download and unpack steps name them.
Status prepare_runtime(const RuntimeArtifact& artifact,
                       const std::function<void(const DownloadProgress&)>& progress,
                       const std::function<void()>& unpacking);

inline constexpr std::string_view kShasumsFile = "SHASUMS256.txt";

// The digest the release's SHASUMS256.txt gives for `file`: lines of 64 hexadecimal digits, white
// space (and "*" for binary mode) and the file name; CRLF lines are read as LF lines. No line, two
// lines or a malformed digest for the file are errors.
Result<std::string> digest_from_shasums(std::string_view text, std::string_view file);

// Unpacks into a staging folder of the runtime directory, then puts it in place of the previous
// runtime folder (which is kept until the new one is complete). Returns the runtime folder.
Result<std::filesystem::path> unpack_runtime_archive(const std::filesystem::path& archive,
                                                     const RuntimeArtifact& artifact);

// The entry's path below the root folder, or none when the entry is to be skipped (outside the
// root folder, the root folder itself, "..", absolute or device paths).
std::optional<std::filesystem::path> strip_archive_root(std::string_view entry,
                                                        std::string_view root);

// Thread body: runs the whole preparation and reports through `send` (Progress messages, maybe
// Unpacking, then exactly one Done or Failed with "Runtime preparation failed: {reason}").
void runtime_download_thread(const RuntimeArtifact& artifact,
                             const std::function<void(const RuntimeMessage&)>& send);

}  // namespace veknative::runtime
