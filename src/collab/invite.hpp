// Invites to someone else's collaboration room: the pasted text split into link and passcode, the
// link unwrapped (program links, "/j" redirect pages) and turned into the room's addresses. Pure
// functions, no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veknative::collab {

// A parsed room link. `room_base` is the room's directory (scheme, user info, host and port; the
// path up to and including the slug with a trailing slash; no query or fragment), below which the
// guest page, the guest API and the room socket lie.
struct RoomLink {
  std::string room_base;
  std::string slug;   // as written in the path (percent-encoding unchanged), never empty
  std::string token;  // the decoded, trimmed `t` parameter; empty for a room rebuilt from a saved one
  std::string link;   // the innermost link as parsed, with its query and fragment
  friend bool operator==(const RoomLink&, const RoomLink&) = default;
};

// The room link of an invite link: "veknative://collab?u=…" and ".../j?u=…" (or "#u=…") wrappers
// are unwrapped up to three deep; the room path is the last ".../c/<slug>" of the path.
std::optional<RoomLink> parse_invite_link(std::string_view text);

// The form-decoded value of the first query pair whose key is `key`; none without such a pair.
std::optional<std::string> query_value(std::string_view url, std::string_view key);

// "host" or "host:port" (a port other than the scheme's default) of a URL; empty without a host.
std::string room_base_url(std::string_view url);

// `endpoint` ("api/bootstrap") resolved against the room base; the room base when that fails.
std::string guest_api_url(std::string_view room_base, std::string_view endpoint);

// The room base as a link again, from the room base and slug saved for a room joined before.
std::optional<RoomLink> saved_room_link(std::string_view room_base, std::string_view slug);

// The room socket: "ws" resolved against the room base with the scheme made ws (wss for https).
std::string room_socket_url(std::string_view room_base);

// What a pasted invite holds: its link (a veknative:// or http(s) address) and its passcode, each
// empty when not found. Full-width forms read as ASCII; zero-width spaces and BOMs are dropped.
struct InviteText {
  std::string link;
  std::string passcode;
  friend bool operator==(const InviteText&, const InviteText&) = default;
};
InviteText parse_invite_text(std::string_view text);

// Whether the text parses as an invite link.
bool is_collab_invite(std::string_view link);
// room_base_url of the link's room base; none when the text is no invite link.
std::optional<std::string> invite_room_base(std::string_view link);

// The passcode as the invite form shows it back: its first two characters, then one "•" for each
// further character (characters, not bytes: a multi-byte character is never split).
std::string masked_passcode(std::string_view passcode);

}  // namespace veknative::collab
