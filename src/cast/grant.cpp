#include "cast/grant.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 3> kGrantStateWords = {"active", "revoked", "expired"};

bool grant_live(const Grant& g, std::uint64_t now) { return g.state == GrantState::Active && now < g.expires_at; }

Result<GrantGuest, std::string> read_guest(const Json& v) {
  FieldReader r(v, "GrantGuest");
  GrantGuest g;
  g.name = r.text("name");
  g.account_id = r.opt_text("accountId");
  g.token = r.text("token");
  g.claimed_at = r.u64("claimedAt");
  VEK_TRY(r.finish());
  return g;
}

Result<Grant, std::string> read_grant(const Json& v) {
  FieldReader r(v, "Grant");
  Grant g;
  g.id = r.text("id");
  g.display_id = r.text("displayId");
  g.code = r.text("code");
  g.state = static_cast<GrantState>(r.word("state", kGrantStateWords));
  g.max_guests = r.u32("maxGuests");
  g.created_at = r.u64("createdAt");
  g.expires_at = r.u64("expiresAt");
  g.failed_claims = r.opt_u32("failedClaims").value_or(0);
  g.opened_ms = r.opt_u64("openedMs").value_or(0);
  if (r.ok() && v.contains("guests")) g.guests = r.list<GrantGuest>("guests", read_guest);
  VEK_TRY(r.finish());
  return g;
}

OrderedJson grant_file_json(const GrantFile& f) {
  OrderedJson o = OrderedJson::object();
  o["version"] = f.version;
  o["grants"] = OrderedJson::array();
  for (const auto& g : f.grants) {
    OrderedJson j = OrderedJson::object();
    j["id"] = g.id;
    j["displayId"] = g.display_id;
    j["code"] = g.code;
    j["state"] = kGrantStateWords[static_cast<std::size_t>(g.state)];
    j["maxGuests"] = g.max_guests;
    j["createdAt"] = g.created_at;
    j["expiresAt"] = g.expires_at;
    if (g.failed_claims) j["failedClaims"] = g.failed_claims;
    if (g.opened_ms) j["openedMs"] = g.opened_ms;
    j["guests"] = OrderedJson::array();
    for (const auto& guest : g.guests) {
      OrderedJson gj = OrderedJson::object();
      gj["name"] = guest.name;
      if (guest.account_id) gj["accountId"] = *guest.account_id;
      gj["token"] = guest.token;
      gj["claimedAt"] = guest.claimed_at;
      j["guests"].push_back(std::move(gj));
    }
    o["grants"].push_back(std::move(j));
  }
  return o;
}

// Marks active grants at or past their end as expired; true when one changed.
bool sweep(GrantFile& f, std::uint64_t now) {
  bool changed = false;
  for (auto& g : f.grants) {
    if (g.state == GrantState::Active && g.expires_at <= now) {
      g.state = GrantState::Expired;
      changed = true;
    }
  }
  return changed;
}

// Lock, load, `change` (sets whether to save), save, unlock. A change that must save even when it
// then fails (the sweep before a refused claim) saves before it returns its error.
template <class T, class F>
Result<T, Error> change_grants(const fs::path& path, F&& change) {
  return with_store_lock(path, [&]() -> Result<T, Error> {
    auto file = VEK_TRY(load_grants(path));
    bool save = false;
    Result<T, Error> out = change(file, save);
    if (save) VEK_TRY(save_grants(path, file));
    return out;
  });
}
}  // namespace

std::uint64_t grant_expiry_from(std::uint64_t now, std::uint64_t minutes) {
  return now + (minutes == 0 ? 60 : std::min<std::uint64_t>(minutes, 120) * 60);
}

std::uint64_t grant_expiry_time(std::uint64_t minutes) { return grant_expiry_from(now_secs(), minutes); }

Result<GrantFile, std::string> read_grant_file(std::string_view text) {
  return read_record_text<GrantFile>(text, [](const Json& v) -> Result<GrantFile, std::string> {
    FieldReader r(v, "GrantFile");
    GrantFile f;
    f.version = r.u32("version");
    f.grants = r.list<Grant>("grants", read_grant);
    VEK_TRY(r.finish());
    return f;
  });
}

Result<OpenGrantBody, std::string> read_open_grant_body(std::string_view text) {
  return read_record_text<OpenGrantBody>(text, [](const Json& v) -> Result<OpenGrantBody, std::string> {
    FieldReader r(v, "OpenGrantBody");
    OpenGrantBody b{r.text("displayId"), r.opt_u64("minutes"), r.opt_u32("maxGuests")};
    VEK_TRY(r.finish());
    return b;
  });
}

Result<ClaimGrantBody, std::string> read_claim_grant_body(std::string_view text) {
  return read_record_text<ClaimGrantBody>(text, [](const Json& v) -> Result<ClaimGrantBody, std::string> {
    FieldReader r(v, "ClaimGrantBody");
    ClaimGrantBody b{r.text("code"), r.opt_text("name")};
    VEK_TRY(r.finish());
    return b;
  });
}

Result<ConsentBody, std::string> read_consent_body(std::string_view text) {
  return read_record_text<ConsentBody>(text, [](const Json& v) -> Result<ConsentBody, std::string> {
    FieldReader r(v, "ConsentBody");
    ConsentBody b{r.opt_u64("minutes")};
    VEK_TRY(r.finish());
    return b;
  });
}

Json write_grant_invite(const GrantInvite& g) {
  Json out{{"id", g.id},
           {"displayId", g.display_id},
           {"code", g.code},
           {"qrPayload", g.qr_payload},
           {"expiresAt", g.expires_at},
           {"maxGuests", g.max_guests}};
  if (g.code_locked) out["codeLocked"] = true;
  return out;
}

Json write_grant_claim(const GrantClaim& c) {
  return Json{{"grantId", c.grant_id}, {"displayId", c.display_id}, {"guestToken", c.guest_token}};
}

Result<GrantFile, Error> load_grants(const fs::path& path) {
  return load_store<GrantFile>(path, read_grant_file, GrantFile{});
}

Result<void, Error> save_grants(const fs::path& path, const GrantFile& file) {
  return write_store_file(path, grant_file_json(file));
}

GrantInvite grant_invite(const Grant& g) {
  return GrantInvite{
      g.id,         g.display_id, g.code,         fmt::format("veknative://grant?c={}&d={}", g.code, g.display_id),
      g.expires_at, g.max_guests, g.code_locked()};
}

Result<std::vector<GrantInvite>, Error> list_grants(const fs::path& path) {
  return change_grants<std::vector<GrantInvite>>(
      path, [](GrantFile& f, bool& save) -> Result<std::vector<GrantInvite>, Error> {
        save = sweep(f, now_secs());
        std::uint64_t now = now_secs();
        std::vector<GrantInvite> out;
        for (const auto& g : f.grants)
          if (grant_live(g, now)) out.push_back(grant_invite(g));
        return out;
      });
}

Result<std::optional<GrantInvite>, Error> active_grant_for_display(const fs::path& path, std::string_view display_id) {
  return change_grants<std::optional<GrantInvite>>(
      path, [&](GrantFile& f, bool& save) -> Result<std::optional<GrantInvite>, Error> {
        save = sweep(f, now_secs());
        std::uint64_t now = now_secs();
        const Grant* best = nullptr;
        for (const auto& g : f.grants)
          if (grant_live(g, now) && g.display_id == display_id && (!best || g.created_at >= best->created_at))
            best = &g;
        if (!best) return std::optional<GrantInvite>();
        return std::optional<GrantInvite>(grant_invite(*best));
      });
}

namespace {
// A new grant for the display in the file; the display's live one is revoked.
GrantInvite add_grant(GrantFile& f, std::string_view display_id, std::uint64_t minutes, std::uint32_t seats,
                      std::uint64_t now) {
  for (auto& g : f.grants)
    if (grant_live(g, now) && g.display_id == display_id) g.state = GrantState::Revoked;
  std::string code;
  do {
    code = random_six_digits();
  } while (std::any_of(f.grants.begin(), f.grants.end(),
                       [&](const auto& g) { return grant_live(g, now) && g.code == code; }));
  Grant g;
  g.id = "gr_" + random_hex32().substr(0, 8);
  g.display_id = std::string(display_id);
  g.code = code;
  g.max_guests = seats == 0 ? 1 : seats;
  g.created_at = now;
  // (Never before the second it is dated in, whatever clock `now` came from.)
  g.opened_ms = std::max(base::unix_ms_now(), now * 1000);
  g.expires_at = grant_expiry_from(now, minutes);
  f.grants.push_back(g);
  return grant_invite(g);
}
}  // namespace

Result<GrantInvite, Error> open_grant(const fs::path& path, std::string_view display_id, std::uint64_t minutes,
                                      std::uint32_t seats) {
  return change_grants<GrantInvite>(path, [&](GrantFile& f, bool& save) -> Result<GrantInvite, Error> {
    save = true;
    return add_grant(f, display_id, minutes, seats, now_secs());
  });
}

Result<std::optional<GrantInvite>, Error> live_grant(const fs::path& path, std::string_view grant_id) {
  auto file = VEK_TRY(load_grants(path));
  const std::uint64_t now = now_secs();
  for (const auto& g : file.grants)
    if (g.id == grant_id && grant_live(g, now)) return std::optional<GrantInvite>(grant_invite(g));
  return std::optional<GrantInvite>();
}

Result<GrantInvite, Error> renew_grant(const fs::path& path, std::string_view grant_id) {
  return change_grants<GrantInvite>(path, [&](GrantFile& f, bool& save) -> Result<GrantInvite, Error> {
    save = sweep(f, now_secs());
    const std::uint64_t now = now_secs();
    auto it = std::find_if(f.grants.begin(), f.grants.end(),
                           [&](const auto& g) { return g.id == grant_id && grant_live(g, now); });
    if (it == f.grants.end()) return vek::wire::err(Error("unknown grant"));
    // As long as the old one was given, in whole minutes; its seats.
    const std::uint64_t span = it->expires_at > it->created_at ? it->expires_at - it->created_at : 60;
    const std::uint64_t minutes = std::max<std::uint64_t>(1, (span + 59) / 60);
    const std::string display = it->display_id;
    const std::uint32_t seats = it->max_guests;
    save = true;
    return add_grant(f, display, minutes, seats, now);
  });
}

Result<GrantClaim, Error> claim_grant(const fs::path& path, std::string_view code, std::string name,
                                      std::optional<std::string> account_id,
                                      const std::function<bool(const Grant&)>& seat_locked) {
  return change_grants<GrantClaim>(path, [&](GrantFile& f, bool& save) -> Result<GrantClaim, Error> {
    save = sweep(f, now_secs());
    std::uint64_t now = now_secs();
    std::string_view wanted = base::trim_unicode(code);
    // A live grant first: an old grant may have had the same code.
    auto it = std::find_if(f.grants.begin(), f.grants.end(),
                           [&](const auto& g) { return g.code == wanted && grant_live(g, now); });
    if (it == f.grants.end()) {
      // A wrong code for every live grant: each one's budget shrinks.
      for (auto& g : f.grants) {
        if (grant_live(g, now) && !g.code_locked()) {
          ++g.failed_claims;
          save = true;
        }
      }
      bool old = std::any_of(f.grants.begin(), f.grants.end(), [&](const auto& g) { return g.code == wanted; });
      return vek::wire::err(Error(old ? "code expired" : "unknown code"));
    }
    if (it->code_locked() && !(seat_locked && seat_locked(*it))) return vek::wire::err(Error("code locked"));
    if (it->guests.size() >= it->max_guests) return vek::wire::err(Error("no seats"));
    std::string token = random_hex32();
    it->guests.push_back(GrantGuest{std::string(base::utf8_prefix(name, kGuestNameChars)), std::move(account_id),
                                    base::sha256_hex(token), now});
    save = true;
    return GrantClaim{it->id, it->display_id, std::move(token)};
  });
}

Result<bool, Error> any_live_grant_locked(const fs::path& path) {
  auto file = VEK_TRY(load_grants(path));
  const std::uint64_t now = now_secs();
  return std::any_of(file.grants.begin(), file.grants.end(),
                     [&](const Grant& g) { return grant_live(g, now) && g.code_locked(); });
}

Result<std::optional<std::pair<GrantInvite, GrantGuest>>, Error> grant_by_guest_token(const fs::path& path,
                                                                                      std::string_view token) {
  using Found = std::optional<std::pair<GrantInvite, GrantGuest>>;
  auto file = VEK_TRY(load_grants(path));
  std::uint64_t now = now_secs();
  std::string digest = base::sha256_hex(token);
  for (const auto& g : file.grants) {
    for (const auto& guest : g.guests) {
      bool match = guest.token.size() == 64   ? base::secure_equal(guest.token, digest)
                   : guest.token.size() == 32 ? base::secure_equal(guest.token, token)
                                              : false;
      if (!match) continue;
      if (!grant_live(g, now)) return Found();
      return Found(std::pair(grant_invite(g), guest));
    }
  }
  return Found();
}

Result<GrantInvite, Error> revoke_grant(const fs::path& path, std::string_view grant_id) {
  return change_grants<GrantInvite>(path, [&](GrantFile& f, bool& save) -> Result<GrantInvite, Error> {
    auto it = std::find_if(f.grants.begin(), f.grants.end(), [&](const auto& g) { return g.id == grant_id; });
    if (it == f.grants.end()) return vek::wire::err(Error("unknown grant"));
    it->state = GrantState::Revoked;
    save = true;
    return grant_invite(*it);
  });
}

OrderedJson grant_file_record(const GrantFile& f) { return grant_file_json(f); }

}  // namespace veknative::cast
