// Access grants: a six-digit code that admits guests to one display for a limited time, kept in
// "grants.json". Guest tokens are stored as their SHA-256 digests. Every wrong code counts
// against each live grant (the code names no grant, so any of them may be the one guessed); a
// grant whose guess budget is spent is shown locked until the owner opens a new one, and takes
// only the claims its caller lets through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

enum class GrantState { Active, Revoked, Expired };

// Wrong codes a grant takes over its life before its code locks. Six digits give a million codes:
// until then a guesser who never saw the code wins with a chance of at most 20 in 1,000,000; a
// locked code is checked once a turn of the server's line (cast_server::GrantGuessers), which
// adds no more than one code every 5 s (at most 180 over the 15 minutes the cast centre gives a
// grant, 1440 over the longest grant of 2 hours).
inline constexpr std::uint32_t kGrantGuessBudget = 20;
inline constexpr std::uint32_t kGrantCodeSpace = 1'000'000;
// A guest's name is kept to this many characters.
inline constexpr std::size_t kGuestNameChars = 64;

struct GrantGuest {
  std::string name;
  std::optional<std::string> account_id;
  std::string token;  // SHA-256 digest (64 hex digits), or an older plain 32-digit token
  std::uint64_t claimed_at = 0;
  friend bool operator==(const GrantGuest&, const GrantGuest&) = default;
};

struct Grant {
  std::string id;
  std::string display_id;
  std::string code;
  GrantState state = GrantState::Active;
  std::uint32_t max_guests = 1;
  std::uint64_t created_at = 0;
  std::uint64_t expires_at = 0;
  std::vector<GrantGuest> guests;
  std::uint32_t failed_claims = 0;  // wrong codes counted against it ("failedClaims", absent when 0)
  // When it was opened to the millisecond ("openedMs"; absent from grants of earlier runs).
  std::uint64_t opened_ms = 0;
  bool code_locked() const { return failed_claims >= kGrantGuessBudget; }
  // Its opening in milliseconds: of a grant of an earlier run, the start of its second.
  std::uint64_t opened_at_ms() const { return opened_ms != 0 ? opened_ms : created_at * 1000; }
  friend bool operator==(const Grant&, const Grant&) = default;
};

struct GrantFile {
  std::uint32_t version = 1;
  std::vector<Grant> grants;
};

struct GrantInvite {
  std::string id;
  std::string display_id;
  std::string code;
  std::string qr_payload;
  std::uint64_t expires_at = 0;
  std::uint32_t max_guests = 0;
  bool code_locked = false;  // "codeLocked": true in the invite's JSON (absent when false)
  friend bool operator==(const GrantInvite&, const GrantInvite&) = default;
};

struct GrantClaim {
  std::string grant_id;
  std::string display_id;
  std::string guest_token;
};

struct OpenGrantBody {
  std::string display_id;
  std::optional<std::uint64_t> minutes;
  std::optional<std::uint32_t> max_guests;
};
struct ClaimGrantBody {
  std::string code;
  std::optional<std::string> name;
};
struct ConsentBody {
  std::optional<std::uint64_t> minutes;
};

// The end of a grant (or an accept window) asked for `minutes` from now: 60 seconds for 0,
// otherwise at most 120 minutes.
std::uint64_t grant_expiry_time(std::uint64_t minutes);
std::uint64_t grant_expiry_from(std::uint64_t now, std::uint64_t minutes);

Result<GrantFile, std::string> read_grant_file(std::string_view text);
Result<OpenGrantBody, std::string> read_open_grant_body(std::string_view text);
Result<ClaimGrantBody, std::string> read_claim_grant_body(std::string_view text);
Result<ConsentBody, std::string> read_consent_body(std::string_view text);
nlohmann::json write_grant_invite(const GrantInvite& g);
nlohmann::json write_grant_claim(const GrantClaim& c);
nlohmann::ordered_json grant_file_record(const GrantFile& f);

Result<GrantFile, Error> load_grants(const std::filesystem::path& path);
Result<void, Error> save_grants(const std::filesystem::path& path, const GrantFile& file);
GrantInvite grant_invite(const Grant& g);
Result<std::vector<GrantInvite>, Error> list_grants(const std::filesystem::path& path);
Result<std::optional<GrantInvite>, Error> active_grant_for_display(const std::filesystem::path& path,
                                                                   std::string_view display_id);
Result<GrantInvite, Error> open_grant(const std::filesystem::path& path, std::string_view display_id,
                                      std::uint64_t minutes, std::uint32_t seats);
// The active, unexpired grant with that id; none when there is no such grant.
Result<std::optional<GrantInvite>, Error> live_grant(const std::filesystem::path& path, std::string_view grant_id);
// A new code for a live grant in one step: a new grant for its display, with its seats and as long
// as it was given, in place of it. Errors: "unknown grant" (none live with that id), a file error.
Result<GrantInvite, Error> renew_grant(const std::filesystem::path& path, std::string_view grant_id);
// Errors: "unknown code" (also counted against every live grant), "code expired", "no seats",
// "code locked" (the grant's guess budget is spent, and `seat_locked` does not seat this claim
// on it: none seats nobody), or a file error.
Result<GrantClaim, Error> claim_grant(const std::filesystem::path& path, std::string_view code, std::string name,
                                      std::optional<std::string> account_id,
                                      const std::function<bool(const Grant&)>& seat_locked = {});
// Whether a live grant's guess budget is spent (never writes).
Result<bool, Error> any_live_grant_locked(const std::filesystem::path& path);
Result<std::optional<std::pair<GrantInvite, GrantGuest>>, Error> grant_by_guest_token(const std::filesystem::path& path,
                                                                                      std::string_view token);
Result<GrantInvite, Error> revoke_grant(const std::filesystem::path& path, std::string_view grant_id);

}  // namespace veknative::cast
