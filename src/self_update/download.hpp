// The installer download: the process-wide table of expected digests that the check fills, the
// choice of the file in Downloads, and the verified transfer itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "self_update/manifest.hpp"
#include "self_update/settings.hpp"

namespace veknative::self_update {

// Records the release's digest and size under its trimmed download URL (nothing without a valid
// digest or a URL).
void remember_release_digest(const ManifestRelease& release);
// The digest recorded for the trimmed URL, lower case.
std::optional<std::string> release_digest_for(std::string_view download_url);

// What a downloaded installer must be: its digest, and its length when the release gave one.
struct ExpectedInstaller {
  std::string sha256;
  std::optional<std::uint64_t> size;
};
std::optional<ExpectedInstaller> expected_installer_for(std::string_view download_url);

// Installers that matched their release's digest, by path: only these are handed to the helper,
// and the helper's launch checks the file against the digest once more.
void remember_verified_installer(const std::filesystem::path& installer, std::string sha256);
std::optional<std::string> verified_installer_digest(const std::filesystem::path& installer);

std::string sanitize_file_stem(std::string_view text);
std::string_view default_installer_extension(UpdatePlatform platform);
// (stem, extension) from the URL's encoded path, the version for a fallback name and the platform.
std::pair<std::string, std::string> installer_file_name(std::string_view url_path, std::string_view version,
                                                        UpdatePlatform platform);
std::filesystem::path installer_download_path(const std::filesystem::path& folder, std::string_view stem,
                                              std::string_view extension);
// The path between double quotes, every double quote inside removed.
std::string quote_for_cmd(const std::filesystem::path& path);

struct InstallerProgress {
  std::optional<std::uint64_t> total;
  std::uint64_t written = 0;
  bool operator==(const InstallerProgress&) const = default;
};

struct InstallerDownload {
  std::string download_url;
  std::string version;
  UpdatePlatform platform = build_platform();
  std::optional<std::filesystem::path> ca_file;
  // Where the file goes; none: the user's Downloads folder.
  std::optional<std::filesystem::path> folder;
  // The longest wait for incoming data before the download is given up.
  std::chrono::seconds stall_limit{60};
  // Polled during the transfer; true abandons it (the partial file is removed).
  std::function<bool()> abort;
};

// Streams the installer into a new file, checks it against the recorded digest (and length) and
// returns its path. A release without a recorded digest is not downloaded, and a body whose end
// the server did not announce is refused. On any failure no file is left behind. `progress` is called once the file
// exists and after every chunk of the body.
Result<std::filesystem::path, std::string> download_installer(
    const InstallerDownload& request, const std::function<void(const InstallerProgress&)>& progress);

// Whether `download_installer` refused with `error` because the file that came is not the
// release's (its length or its SHA-256 digest differ from the release's record). That file is
// gone, and downloading it again from the same address gives the same file.
bool installer_not_the_release(std::string_view error);

}  // namespace veknative::self_update
