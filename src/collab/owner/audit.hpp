// The audit trail: one canonical JSON line per event in "collab-audit.jsonl", each carrying the
// hash of the one before it and its own, rotated once to "collab-audit.1.jsonl" at the size limit,
// and a verifying export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::collab {

enum class AuditKind : std::uint8_t {
  SpaceStart,
  SpaceStop,
  SpaceRestore,
  LinkCreate,
  LinkRevoke,
  GuestJoin,
  GuestLeave,
  GuestKick,
  PasscodeFailed,
  PromptSubmitted,
  ActionUsed,
  FileRead,
  DiffView,
  TerminalOpen,
  Cancel,
  ApprovalAutoDenied,
  QuestionAnswered,
  TierChange,
  RoleChange,
  MergeCompleted,
  MergeConflict,
  DeniedRequest,
  ImageRejected,
  PrecheckConfirmed,
  PrecheckDiscarded,
};
inline constexpr int kAuditKindCount = 25;

std::string_view audit_kind_text(AuditKind kind);
std::optional<AuditKind> audit_kind_from_text(std::string_view text);

struct AuditEvent {
  std::uint64_t time_ms = 0;
  AuditKind kind = AuditKind::SpaceStart;
  std::optional<std::string> space, guest, client, client_kind, detail;

  AuditEvent with_space(std::string_view v) &&;
  AuditEvent with_guest(std::string_view v) &&;
  AuditEvent with_client(std::string_view v) &&;
  AuditEvent with_detail(std::string_view v) &&;
  // Trimmed and cut to 64 characters; a label of only white space leaves the field as it was.
  AuditEvent with_client_kind(std::string_view v) &&;
};

// An event of `kind` stamped with the current time (0 before the epoch).
AuditEvent audit_event_new(AuditKind kind);

// The canonical form: compact, members in byte order of their keys, only the required escapes.
std::string audit_canonical(const nlohmann::json& value);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string audit_record_hash(std::string_view bytes);
// "<stem>.1.jsonl" beside the file.
std::filesystem::path audit_rotated_path(const std::filesystem::path& path);
// The "hash" of the newest line of the file that is a JSON object with one; never fails.
std::optional<std::string> read_last_audit_hash(const std::filesystem::path& path);

class AuditTrail {
 public:
  AuditTrail(std::filesystem::path path, std::uint64_t max_bytes);
  ~AuditTrail();
  AuditTrail(const AuditTrail&) = delete;
  AuditTrail& operator=(const AuditTrail&) = delete;

  const std::filesystem::path& path() const;
  std::uint64_t max_bytes() const;

  // Appends one record. The chain head moves only once the line is on disk, so a failed write
  // leaves the chain intact for the next record. Across processes the appends are serialised by a
  // lock file beside the trail, and a file changed by another writer reloads the head first.
  Status append(const AuditEvent& event);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A trail on `path` whose limit is `max_bytes`, raised to 65536 when smaller. Touches no file.
std::unique_ptr<AuditTrail> open_audit_trail(const std::filesystem::path& path, std::uint64_t max_bytes);
Status append_audit_event(AuditTrail& trail, const AuditEvent& event);

// Verifies the rotated file and then the current one, line by line, and writes their text to
// `destination`; the number of records, or the first fault ("audit line N was modified", "… has
// no hash", "… does not follow the previous hash", "… is not JSON: …").
Result<std::uint64_t> export_verified_audit(const AuditTrail& trail, const std::filesystem::path& destination);

}  // namespace veknative::collab
