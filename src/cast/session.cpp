#include "cast/session.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 4> kSessionStateWords = {"preparing", "casting", "paused",
                                                                "ended"};
constexpr std::array<std::string_view, 7> kSessionDeckKinds = {
    "image", "image-set", "document", "artifact-card", "video", "audio", "mixed"};

Result<SessionPeer, std::string> read_session_peer(const Json& v) {
  FieldReader r(v, "SessionPeer");
  SessionPeer p{r.text("deviceId"), r.text("name")};
  if (auto done = r.finish(); !done) return vek::wire::err(done.error());
  return p;
}

Result<SessionDeck, std::string> read_session_deck(const Json& v) {
  FieldReader r(v, "SessionDeck");
  SessionDeck d;
  d.id = r.text("id");
  d.title = r.text_or("title", "");
  d.kind = static_cast<DeckKind>(r.word("kind", kSessionDeckKinds));
  d.pages = r.u32("pages");
  if (auto done = r.finish(); !done) return vek::wire::err(done.error());
  return d;
}
}  // namespace

std::string_view session_state_word(SessionState s) {
  return kSessionStateWords[static_cast<std::size_t>(s)];
}
std::optional<SessionState> session_state_from_word(std::string_view w) {
  for (std::size_t i = 0; i < kSessionStateWords.size(); ++i)
    if (kSessionStateWords[i] == w) return static_cast<SessionState>(i);
  return std::nullopt;
}

Result<CastSession, std::string> read_cast_session_value(const Json& v) {
  FieldReader r(v, "CastSession");
  CastSession s;
  s.version = r.u32("version");
  s.id = r.text("id");
  s.account_id = r.opt_text("accountId");
  s.source = r.nested<SessionPeer>("source", read_session_peer);
  s.targets = r.text_list("targets");
  s.deck = r.nested<SessionDeck>("deck", read_session_deck);
  s.page = r.u32("page");
  s.rev = r.u64("rev");
  s.state = static_cast<SessionState>(r.word("state", kSessionStateWords));
  s.blackout = r.boolean_or("blackout", false);
  s.controller = r.text("controller");
  s.guest = r.opt_text("guest");
  s.created_at = r.u64("createdAt");
  s.updated_at = r.u64_or("updatedAt", 0);
  s.pinged = r.boolean_or("pinged", false);
  s.lan_base = r.opt_text("lanBase");
  s.lan_ticket = r.opt_text("lanTicket");
  s.expires_at = r.u64("expiresAt");
  if (auto done = r.finish(); !done) return vek::wire::err(done.error());
  return s;
}

Result<CastSession, std::string> read_cast_session(std::string_view text) {
  return read_record_text<CastSession>(text, read_cast_session_value);
}

Result<SessionFile, std::string> read_session_file(std::string_view text) {
  return read_record_text<SessionFile>(text, [](const Json& v) -> Result<SessionFile, std::string> {
    FieldReader r(v, "SessionFile");
    SessionFile f;
    f.version = r.u32("version");
    f.sessions = r.list<CastSession>("sessions", read_cast_session_value);
    if (auto done = r.finish(); !done) return vek::wire::err(done.error());
    return f;
  });
}

OrderedJson cast_session_json(const CastSession& s) {
  OrderedJson o = OrderedJson::object();
  // Room for every member at once: the file of all sessions makes a thousand of these.
  o.get_ref<OrderedJson::object_t&>().reserve(19);
  o["version"] = s.version;
  o["id"] = s.id;
  if (s.account_id) o["accountId"] = *s.account_id;
  OrderedJson source = OrderedJson::object();
  source["deviceId"] = s.source.device_id;
  source["name"] = s.source.name;
  o["source"] = std::move(source);
  OrderedJson targets = OrderedJson::array();
  for (const auto& t : s.targets) targets.push_back(t);
  o["targets"] = std::move(targets);
  OrderedJson deck = OrderedJson::object();
  deck["id"] = s.deck.id;
  deck["title"] = s.deck.title;
  deck["kind"] = deck_kind_word(s.deck.kind);
  deck["pages"] = s.deck.pages;
  o["deck"] = std::move(deck);
  o["page"] = s.page;
  o["rev"] = s.rev;
  o["state"] = session_state_word(s.state);
  o["blackout"] = s.blackout;
  o["controller"] = s.controller;
  if (s.guest) o["guest"] = *s.guest;
  o["createdAt"] = s.created_at;
  o["updatedAt"] = s.updated_at;
  o["pinged"] = s.pinged;
  if (s.lan_base) o["lanBase"] = *s.lan_base;
  if (s.lan_ticket) o["lanTicket"] = *s.lan_ticket;
  o["expiresAt"] = s.expires_at;
  return o;
}

OrderedJson session_file_json(const SessionFile& f) {
  OrderedJson o = OrderedJson::object();
  o["version"] = f.version;
  OrderedJson list = OrderedJson::array();
  list.get_ref<OrderedJson::array_t&>().reserve(f.sessions.size());
  for (const auto& s : f.sessions) list.push_back(cast_session_json(s));
  o["sessions"] = std::move(list);
  return o;
}

Json write_cast_session(const CastSession& s) { return sorted_value(cast_session_json(s)); }

CastSession new_cast_session(std::string id, SessionPeer source, std::vector<std::string> targets,
                             SessionDeck deck) {
  std::uint64_t now = now_secs();
  CastSession s;
  s.id = std::move(id);
  s.controller = source.device_id;
  s.source = std::move(source);
  s.targets = std::move(targets);
  s.deck = std::move(deck);
  s.created_at = s.updated_at = now;
  s.expires_at = now + kSessionLifetimeSecs;
  return s;
}

void stamp_session_change(CastSession& s, std::uint64_t now) {
  s.rev += 1;
  s.updated_at = now;
  s.expires_at = now + kSessionLifetimeSecs;
}

bool session_is_live(const CastSession& s, std::uint64_t now) {
  switch (s.state) {
    case SessionState::Ended: return false;
    case SessionState::Preparing: return now < s.created_at + 90;
    case SessionState::Casting:
    case SessionState::Paused: {
      if (now >= s.expires_at) return false;
      std::uint64_t silence = now > s.updated_at ? now - s.updated_at : 0;
      return silence <= (s.pinged ? 10u : 45u);
    }
  }
  return false;
}

}  // namespace veknative::cast
