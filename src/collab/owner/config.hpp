// The owner's collaboration settings, "collab.json" in the configuration root: one record with
// twelve members read strictly, normalised into their ranges and written back in a fixed form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::collab {

enum class Tier : std::uint8_t { Read, Write };
enum class Precheck : std::uint8_t { Off, Advise, Strict };

std::string_view tier_text(Tier t);
std::string_view precheck_text(Precheck p);
std::optional<Tier> tier_from_text(std::string_view text);          // exact texts only
std::optional<Precheck> precheck_from_text(std::string_view text);  // exact texts only

inline constexpr const char* kDefaultPasscodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// The lengths a room's passcode may have.
inline constexpr std::uint64_t kShortestPasscode = 6, kLongestPasscode = 12;
inline constexpr std::uint16_t kDefaultLanPort = 17882;

struct LanConfig {
  bool enabled = true;
  std::uint16_t port = kDefaultLanPort;
  std::string bind = "0.0.0.0";
  friend bool operator==(const LanConfig&, const LanConfig&) = default;
};
struct RemoteConfig {
  bool enabled = false;
  std::optional<std::string> join_base;
  friend bool operator==(const RemoteConfig&, const RemoteConfig&) = default;
};
struct Defaults {
  Tier tier = Tier::Read;
  std::uint32_t ttl_minutes = 480;
  std::uint64_t max_guests = 3;
  bool allow_stop = true;
  bool allow_full_access = false;
  Precheck precheck = Precheck::Advise;
  friend bool operator==(const Defaults&, const Defaults&) = default;
};
struct ImageConfig {
  std::uint64_t max_bytes = 204800;
  std::uint64_t max_per_message = 4;
  friend bool operator==(const ImageConfig&, const ImageConfig&) = default;
};
struct Limits {
  std::uint64_t max_spaces = 5;
  std::uint64_t max_guests = 8;
  std::uint32_t prompts_per_minute = 6;
  std::uint64_t max_message_chars = 20000;
  std::uint64_t max_queue = 50;
  std::uint64_t max_queue_per_guest = 5;
  friend bool operator==(const Limits&, const Limits&) = default;
};
struct Security {
  std::uint64_t passcode_length = 8;
  std::string passcode_alphabet = kDefaultPasscodeAlphabet;
  std::uint32_t lockout_attempts = 5;
  std::uint64_t lockout_seconds = 30;
  bool redact = true;
  bool keep_links_after_restart = false;
  friend bool operator==(const Security&, const Security&) = default;
};
struct AuditConfig {
  bool enabled = true;
  std::uint64_t max_bytes = 5242880;
  friend bool operator==(const AuditConfig&, const AuditConfig&) = default;
};
struct MergeConfig {
  std::optional<std::string> check_command;
  std::uint64_t check_timeout_secs = 300;
  friend bool operator==(const MergeConfig&, const MergeConfig&) = default;
};
struct Notifications {
  std::optional<std::string> webhook_url;
  bool on_merge = false;
  bool on_conflict = false;
  std::string format = "generic";
  std::string secret;
  std::uint32_t max_attempts = 3;
  friend bool operator==(const Notifications&, const Notifications&) = default;
};
struct FilesConfig {
  bool reuse_rooms = false;
  friend bool operator==(const FilesConfig&, const FilesConfig&) = default;
};
struct TerminalConfig {
  bool enabled = false;
  friend bool operator==(const TerminalConfig&, const TerminalConfig&) = default;
};

struct CollabConfig {
  bool enabled = true;
  LanConfig lan;
  RemoteConfig remote;
  Defaults defaults;
  ImageConfig images;
  Limits limits;
  Security security;
  AuditConfig audit;
  MergeConfig merge;
  Notifications notifications;
  FilesConfig files;
  TerminalConfig terminal;
  friend bool operator==(const CollabConfig&, const CollabConfig&) = default;
};

CollabConfig default_collab_config();

// Brings every value into its range (clamps, canonical texts, absent addresses).
void normalize_collab_config(CollabConfig& config);

// "generic", "slack" or "feishu" from a text trimmed and lower-cased.
std::string normalize_webhook_format(std::string_view text);

// <config root>/collab.json.
std::filesystem::path collab_config_path();

// Reads and normalises the file: the defaults when it does not exist; "read <path>: <reason>"
// when it cannot be read; "parse <path>" with the reader's message as its cause when it is not a
// valid record. Never writes.
Result<CollabConfig, Error> load_collab_config_at(const std::filesystem::path& path);
Result<CollabConfig, Error> load_collab_config();

// The pretty form the file holds: two-space indentation, every key, nulls for absent texts, no
// final line feed.
std::string encode_collab_config(const CollabConfig& normalized);

// Writes a normalised copy atomically. The file holds the webhook signing secret, so it is made
// readable by its owner only (also when it replaces an older file), in a folder of mode 0700 when
// the folder is new.
Status save_collab_config_at(const std::filesystem::path& path, const CollabConfig& config);
Status save_collab_config(const CollabConfig& config);

}  // namespace veknative::collab
