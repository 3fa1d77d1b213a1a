// The release manifest of an update channel: its request URL, the release record it offers and the
// local rules that decide whether and how urgently a release is offered.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/settings.hpp"

namespace veknative::self_update {

enum class ReleaseMode { Notify = 1, Voluntary = 2, Force = 3 };
std::string_view mode_text(ReleaseMode mode);

// An offered release, from either source.
struct ManifestRelease {
  std::string version;
  std::string download_url;
  ReleaseMode mode = ReleaseMode::Voluntary;
  std::string version_id;
  std::optional<std::string> changelog;
  std::optional<std::string> sha256;  // 64 lower-case hex digits
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> published_at;
  bool operator==(const ManifestRelease&) const = default;
};

// The answer of one update check.
struct UpdateOutcome {
  std::optional<std::uint64_t> check_interval_secs;
  std::optional<ManifestRelease> release;
  bool operator==(const UpdateOutcome&) const = default;
};

// Parts split at ".", each counted by its leading ASCII digits; none for an invalid version.
std::optional<std::vector<std::uint64_t>> parse_release_version(std::string_view text);
// An invalid side compares equal; missing parts count as 0.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);
ReleaseMode parse_release_mode(std::string_view text);

// True for an absolute https URL with a host, or plain http to a loopback host.
bool check_download_url(std::string_view text);
bool is_sha256_hex(std::string_view text);

// The manifest URL with the query parameter "t" (the request's second) appended.
Result<std::string, UpdateError> manifest_request_url(const UpdateSettings& settings, std::uint64_t unix_seconds);

// The offered release for this program, none when the manifest offers nothing newer for its
// platform and channel, or an error for a failed status or a body that is not JSON.
Result<std::optional<ManifestRelease>, UpdateError> read_manifest_release(int status, std::string_view body,
                                                                          const UpdateSettings& settings);

}  // namespace veknative::self_update
