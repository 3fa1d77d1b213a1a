// Which Host version this machine runs or would run: checkout, npx cache or a fixed version.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veknative::host {

enum class HostSource : std::uint8_t { Checkout = 0, Npx = 1, Url = 2, Relay = 3 };
std::string_view host_source_text(HostSource s);

struct HostVersionRecord {
  HostSource source = HostSource::Npx;
  std::optional<std::string> version;
  std::optional<std::string> commit;
  std::optional<std::string> path;
  std::optional<std::string> note;

  friend bool operator==(const HostVersionRecord&, const HostVersionRecord&) = default;
};

// What is known of the Host version before the Host runs.
struct HostIdentityKnown {
  HostVersionRecord record;
};
struct HostIdentityNpxLatest {};
struct HostIdentityNpxPinned {
  std::string version;
};
using HostIdentity = std::variant<HostIdentityKnown, HostIdentityNpxLatest, HostIdentityNpxPinned>;

struct NpxCacheEntry {
  std::string version;
  std::filesystem::path manifest;
  std::optional<std::filesystem::file_time_type> modified;
};

std::optional<std::string> checkout_package_version(const std::filesystem::path& dir);
std::optional<std::string> git_short_commit(const std::filesystem::path& dir);
HostVersionRecord checkout_host_record(const std::filesystem::path& checkout);
std::vector<NpxCacheEntry> npx_cache_entries();
std::optional<NpxCacheEntry> newest_npx_entry(const std::vector<NpxCacheEntry>& entries);
HostVersionRecord host_version_summary();
HostVersionRecord resolve_host_identity(const HostIdentity& identity);

// The record as compact JSON, keys in their fixed order, absent fields left out.
std::string host_version_record_json(const HostVersionRecord& r);

}  // namespace veknative::host
