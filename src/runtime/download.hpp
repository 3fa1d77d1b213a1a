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
// What kept the runtime from being prepared, for the window to word in its language.
enum class RuntimeFailure : std::uint8_t {
  Local,            // on this computer: no data folder, a work folder, an invalid mirror address
  Unreachable,      // the mirror could not be reached for `file` (no name, no connection, no answer in time)
  Download,         // `file` could not be fetched otherwise (refused, an HTTP status)
  Incomplete,       // the download of `file` ended before all of it had arrived
  NoDigest,         // SHASUMS256.txt has no line for `file`
  TwoDigests,       // SHASUMS256.txt gives `file` two different digests
  BadDigest,        // SHASUMS256.txt gives `file` no valid SHA-256 digest
  PinnedDisagrees,  // the digest pinned in the manifest for `file` disagrees with SHASUMS256.txt
  Damaged,          // `file` does not match its digest
  Unpack,           // `file` could not be unpacked
};
struct RuntimeFailed {
  std::string reason;  // the technical reason, as the steps name it
  RuntimeFailure kind = RuntimeFailure::Local;
  std::string file;  // the file the failure concerns (the archive or SHASUMS256.txt); may be empty
};

// Where the runtime comes from and whom its download trusts.
struct RuntimeSource {
  // The mirror's base the user set (the preferences' runtime mirror); blank: VEK_RUNTIME_BASE,
  // else the manifest's.
  std::string mirror;
  // Trust only the certificates of this bundle for HTTPS; none: the system's.
  std::optional<std::filesystem::path> ca_file;
};
using RuntimeMessage = std::variant<RuntimeProgress, RuntimeUnpacking, RuntimeDone, RuntimeFailed>;

RuntimeProgress to_runtime_progress(const DownloadProgress& p);

// Downloads the artifact from the source's mirror into a private temporary folder, checks its
// digest and unpacks it as the folder of managed_node_dir. Nothing is unpacked unless the digest
// matched; a failure leaves the previous runtime and no work folder.
Result<void, RuntimeFailed> prepare_runtime(const RuntimeArtifact& artifact, const RuntimeSource& source,
                                            const std::function<void(const DownloadProgress&)>& progress,
                                            const std::function<void()>& unpacking);

inline constexpr std::string_view kShasumsFile = "SHASUMS256.txt";

// The digest (lower case) the release's SHASUMS256.txt gives for `file`: lines of 64 hexadecimal
// digits, white space (and "*" for binary mode) and the file name; CRLF lines are read as LF
// lines. No line, a malformed digest, or lines for the file that disagree are errors; lines that
// repeat one digest are one.
Result<std::string, RuntimeFailed> digest_from_shasums(std::string_view text, std::string_view file);

// Unpacks into a staging folder of the runtime directory, then puts it in place of the previous
// runtime folder (which is kept until the new one is complete). Returns the runtime folder.
Result<std::filesystem::path> unpack_runtime_archive(const std::filesystem::path& archive,
                                                     const RuntimeArtifact& artifact);

// The entry's path below the root folder, or none when the entry is to be skipped (outside the
// root folder, the root folder itself, "..", absolute or device paths).
std::optional<std::filesystem::path> strip_archive_root(std::string_view entry, std::string_view root);

// Thread body: runs the whole preparation and reports through `send` (Progress messages, maybe
// Unpacking, then exactly one Done or Failed).
void runtime_download_thread(const RuntimeArtifact& artifact, const RuntimeSource& source,
                             const std::function<void(const RuntimeMessage&)>& send);

}  // namespace veknative::runtime
