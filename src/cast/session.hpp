// Cast sessions: the record that binds a deck to the displays showing it, the file of all
// sessions ("sessions.json"), and the rules for a new session, a change and liveness.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "cast/deck.hpp"

namespace veknative::cast {

enum class SessionState { Preparing, Casting, Paused, Ended };
std::string_view session_state_word(SessionState s);
std::optional<SessionState> session_state_from_word(std::string_view w);

inline constexpr std::uint64_t kSessionLifetimeSecs = 7200;

struct SessionPeer {
  std::string device_id;
  std::string name;
  friend bool operator==(const SessionPeer&, const SessionPeer&) = default;
};

struct SessionDeck {
  std::string id;
  std::string title;
  DeckKind kind = DeckKind::Image;
  std::uint32_t pages = 0;
  friend bool operator==(const SessionDeck&, const SessionDeck&) = default;
};

struct CastSession {
  std::uint32_t version = 1;
  std::string id;
  std::optional<std::string> account_id;
  SessionPeer source;
  std::vector<std::string> targets;
  SessionDeck deck;
  std::uint32_t page = 1;
  std::uint64_t rev = 0;
  SessionState state = SessionState::Preparing;
  bool blackout = false;
  std::string controller;
  std::optional<std::string> guest;
  // The grant seat of that guest ("guestSeat"): the casts a guest may steer are those of its seat.
  std::optional<std::string> guest_seat;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  bool pinged = false;
  std::optional<std::string> lan_base;
  std::optional<std::string> lan_ticket;
  std::uint64_t expires_at = 0;
  friend bool operator==(const CastSession&, const CastSession&) = default;
};

struct SessionFile {
  std::uint32_t version = 1;
  std::vector<CastSession> sessions;
};

Result<CastSession, std::string> read_cast_session_value(const nlohmann::json& v);
Result<CastSession, std::string> read_cast_session(std::string_view text);
Result<SessionFile, std::string> read_session_file(std::string_view text);
// The same file through the record reader that every store uses, whose value and messages the
// first one keeps (it reads the common file without a JSON value in between).
Result<SessionFile, std::string> read_session_file_generic(std::string_view text);
nlohmann::ordered_json cast_session_json(const CastSession& s);
nlohmann::ordered_json session_file_json(const SessionFile& f);
// `indented(session_file_json(f))`, written straight from the records.
std::string session_file_text(const SessionFile& f);
// One session's part of that text, and the text made of a file's version and its sessions' parts
// in order: a store that keeps each session's part writes again only the parts that changed.
std::string session_file_part(const CastSession& s);
std::string session_file_text(std::uint32_t version, std::span<const std::string> parts);
// The reply form (keys sorted).
nlohmann::json write_cast_session(const CastSession& s);

CastSession new_cast_session(std::string id, SessionPeer source, std::vector<std::string> targets, SessionDeck deck);
void stamp_session_change(CastSession& s, std::uint64_t now);
bool session_is_live(const CastSession& s, std::uint64_t now);
// The Unix second from which the session is no longer live unless it changes before; none for an
// ended session.
std::optional<std::uint64_t> session_live_until(const CastSession& s);

}  // namespace veknative::cast
