#include "cast/session.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cast/fast_record.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 4> kSessionStateWords = {"preparing", "casting", "paused", "ended"};
constexpr std::array<std::string_view, 7> kSessionDeckKinds = {"image", "image-set", "document", "artifact-card",
                                                               "video", "audio",     "mixed"};

Result<SessionPeer, std::string> read_session_peer(const Json& v) {
  FieldReader r(v, "SessionPeer");
  SessionPeer p{r.text("deviceId"), r.text("name")};
  VEK_TRY(r.finish());
  return p;
}

Result<SessionDeck, std::string> read_session_deck(const Json& v) {
  FieldReader r(v, "SessionDeck");
  SessionDeck d;
  d.id = r.text("id");
  d.title = r.text_or("title", "");
  d.kind = static_cast<DeckKind>(r.word("kind", kSessionDeckKinds));
  d.pages = r.u32("pages");
  VEK_TRY(r.finish());
  return d;
}
}  // namespace

std::string_view session_state_word(SessionState s) { return kSessionStateWords[static_cast<std::size_t>(s)]; }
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
  s.guest_seat = r.opt_text("guestSeat");
  s.created_at = r.u64("createdAt");
  s.updated_at = r.u64_or("updatedAt", 0);
  s.pinged = r.boolean_or("pinged", false);
  s.lan_base = r.opt_text("lanBase");
  s.lan_ticket = r.opt_text("lanTicket");
  s.expires_at = r.u64("expiresAt");
  VEK_TRY(r.finish());
  return s;
}

Result<CastSession, std::string> read_cast_session(std::string_view text) {
  return read_record_text<CastSession>(text, read_cast_session_value);
}

namespace {
// The session file straight from the fast parser's document (see fast_record.hpp).
constexpr std::array<std::string_view, 2> kPeerKeys = {"deviceId", "name"};
constexpr std::array<std::string_view, 4> kDeckKeys = {"id", "title", "kind", "pages"};
constexpr std::array<std::string_view, 19> kSessionKeys = {
    "version", "id",      "accountId", "source",     "targets",  "deck",      "page",
    "rev",     "state",   "blackout",  "controller", "guest",    "createdAt", "updatedAt",
    "pinged",  "lanBase", "lanTicket", "expiresAt",  "guestSeat"};

bool fast_session(fast::Element e, CastSession& s) {
  fast::Members<kSessionKeys.size()> m;
  if (!fast::collect(e, kSessionKeys, m)) return false;
  fast::Members<kPeerKeys.size()> peer;
  fast::Members<kDeckKeys.size()> deck;
  simdjson::dom::array targets;
  std::size_t kind = 0, state = 0;
  bool ok = fast::uint(m.get(0), s.version) && fast::text(m.get(1), s.id) && fast::opt_text(m.get(2), s.account_id) &&
            m.get(3) && fast::collect(*m.get(3), kPeerKeys, peer) && fast::text(peer.get(0), s.source.device_id) &&
            fast::text(peer.get(1), s.source.name) && m.get(4) && !m.get(4)->get_array().get(targets) && m.get(5) &&
            fast::collect(*m.get(5), kDeckKeys, deck) && fast::text(deck.get(0), s.deck.id) &&
            fast::text_or(deck.get(1), s.deck.title, "") && fast::word(deck.get(2), kSessionDeckKinds, kind) &&
            fast::uint(deck.get(3), s.deck.pages) && fast::uint(m.get(6), s.page) && fast::uint(m.get(7), s.rev) &&
            fast::word(m.get(8), kSessionStateWords, state) && fast::boolean_or(m.get(9), s.blackout, false) &&
            fast::text(m.get(10), s.controller) && fast::opt_text(m.get(11), s.guest) &&
            fast::uint(m.get(12), s.created_at) && fast::uint_or<std::uint64_t>(m.get(13), s.updated_at, 0) &&
            fast::boolean_or(m.get(14), s.pinged, false) && fast::opt_text(m.get(15), s.lan_base) &&
            fast::opt_text(m.get(16), s.lan_ticket) && fast::uint(m.get(17), s.expires_at) &&
            fast::opt_text(m.get(18), s.guest_seat);
  if (!ok) return false;
  s.deck.kind = static_cast<DeckKind>(kind);
  s.state = static_cast<SessionState>(state);
  for (fast::Element t : targets) {
    std::string& out = s.targets.emplace_back();
    if (!fast::text(&t, out)) return false;
  }
  return true;
}

std::optional<SessionFile> fast_session_file(fast::Element root) {
  constexpr std::array<std::string_view, 2> keys = {"version", "sessions"};
  fast::Members<keys.size()> m;
  simdjson::dom::array list;
  SessionFile f;
  if (!fast::collect(root, keys, m) || !fast::uint(m.get(0), f.version) || !m.get(1) || m.get(1)->get_array().get(list))
    return std::nullopt;
  for (fast::Element item : list)
    if (!fast_session(item, f.sessions.emplace_back())) return std::nullopt;
  return f;
}
}  // namespace

Result<SessionFile, std::string> read_session_file(std::string_view text) {
  if (auto f = fast::read_text<SessionFile>(text, fast_session_file)) return std::move(*f);
  return read_session_file_generic(text);
}

Result<SessionFile, std::string> read_session_file_generic(std::string_view text) {
  return read_record_text<SessionFile>(text, [](const Json& v) -> Result<SessionFile, std::string> {
    FieldReader r(v, "SessionFile");
    SessionFile f;
    f.version = r.u32("version");
    f.sessions = r.list<CastSession>("sessions", read_cast_session_value);
    VEK_TRY(r.finish());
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
  if (s.guest_seat) o["guestSeat"] = *s.guest_seat;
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

namespace {
void write_session(IndentedWriter& w, const CastSession& s) {
  w.open_object();
  w.member("version", s.version);
  w.member("id", s.id);
  if (s.account_id) w.member("accountId", *s.account_id);
  w.key("source");
  w.open_object();
  w.member("deviceId", s.source.device_id);
  w.member("name", s.source.name);
  w.close();
  w.key("targets");
  w.open_list();
  for (const auto& t : s.targets) w.text(t);
  w.close();
  w.key("deck");
  w.open_object();
  w.member("id", s.deck.id);
  w.member("title", s.deck.title);
  w.member("kind", deck_kind_word(s.deck.kind));
  w.member("pages", s.deck.pages);
  w.close();
  w.member("page", s.page);
  w.member("rev", s.rev);
  w.member("state", session_state_word(s.state));
  w.member("blackout", s.blackout);
  w.member("controller", s.controller);
  if (s.guest) w.member("guest", *s.guest);
  if (s.guest_seat) w.member("guestSeat", *s.guest_seat);
  w.member("createdAt", s.created_at);
  w.member("updatedAt", s.updated_at);
  w.member("pinged", s.pinged);
  if (s.lan_base) w.member("lanBase", *s.lan_base);
  if (s.lan_ticket) w.member("lanTicket", *s.lan_ticket);
  w.member("expiresAt", s.expires_at);
  w.close();
}
}  // namespace

// A session's part is written as the first element of the file's list, so it begins with the
// element's line break and indent and carries no separator: the file joins the parts with ",".
std::string session_file_part(const CastSession& s) {
  static const std::size_t opening = [] {
    IndentedWriter w;
    w.open_object();
    w.key("sessions");
    w.open_list();
    return w.take().size();
  }();
  IndentedWriter w;
  w.reserve(opening + 700);  // about 650 bytes a session with its LAN ticket
  w.open_object();
  w.key("sessions");
  w.open_list();
  write_session(w, s);
  return w.take().substr(opening);
}

std::string session_file_text(std::uint32_t version, std::span<const std::string> parts) {
  IndentedWriter head;
  head.open_object();
  head.member("version", version);
  head.key("sessions");
  head.open_list();
  std::string out = head.take();
  std::size_t bytes = out.size() + 8;
  for (const auto& part : parts) bytes += part.size() + 1;
  out.reserve(bytes);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ',';
    out += parts[i];
  }
  // The writer closes a list with elements on a line of its own, an empty one at once.
  out += parts.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

std::string session_file_text(const SessionFile& f) {
  std::vector<std::string> parts;
  parts.reserve(f.sessions.size());
  for (const auto& s : f.sessions) parts.push_back(session_file_part(s));
  return session_file_text(f.version, parts);
}

Json write_cast_session(const CastSession& s) {
  Json out = sorted_value(cast_session_json(s));
  out.erase("guestSeat");  // the store's own, for matching a guest's casts
  return out;
}

CastSession new_cast_session(std::string id, SessionPeer source, std::vector<std::string> targets, SessionDeck deck) {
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

std::optional<std::uint64_t> session_live_until(const CastSession& s) {
  switch (s.state) {
    case SessionState::Ended: return std::nullopt;
    case SessionState::Preparing: return s.created_at + 90;
    case SessionState::Casting:
    case SessionState::Paused: return std::min(s.expires_at, s.updated_at + (s.pinged ? 10u : 45u) + 1);
  }
  return std::nullopt;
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
