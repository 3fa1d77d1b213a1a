// Invites to someone else's collaboration room: the pasted text split into link and passcode, the
// link unwrapped (program links, "/j" redirect pages) and turned into the room's addresses. Pure
// functions, no network.
#pragma once

#include <cstddef>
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

// What a pasted invite holds: its link (a veknative:// or http(s) address, in the text's letter
// case, without the sentence's closing marks) and its passcode (upper case), each empty when not
// found. Full-width letters, digits and common marks read as ASCII; zero-width spaces and byte
// order marks are dropped before any search. The passcode is the one after the first keyword
// ("口令", "密码", "邀请码", "验证码", "passcode", "pass:") followed on its line by 4 to 16
// letters and digits (spaces, tabs and - : = _ between them pass; a joining word first, as in
// "passcode is" or "口令是", is passed over), else the word of the rest that looks most like one.
struct InviteParts {
  std::string link;
  std::string passcode;
  friend bool operator==(const InviteParts&, const InviteParts&) = default;
};
InviteParts parse_invite_text(std::string_view text);

// A passcode as typed into a field of its own (or read after a keyword): its letters and digits
// in upper case, across spaces, tabs and - : = _, up to the first other character; none unless 4
// to 16 of them.
std::optional<std::string> passcode_of(std::string_view text);

// A word of letters and digits as a passcode, weighed against the best so far: it counts only with
// 4 to 16 characters and at least one digit; the one whose length is nearest 8 wins, the earlier
// one on a tie. Returns the new best (the word in upper case, or `best` unchanged).
struct PasscodeCandidate {
  std::size_t score = 0;  // |length - 8|
  std::string text;
  friend bool operator==(const PasscodeCandidate&, const PasscodeCandidate&) = default;
};
std::optional<PasscodeCandidate> pick_passcode_candidate(std::string_view word, std::optional<PasscodeCandidate> best);

// Whether the invite's link parses as a room link.
bool is_collab_invite(const InviteParts& invite);
// room_base_url of the link's room base; none when the link is no room link.
std::optional<std::string> invite_room_base(const InviteParts& invite);

// The passcode as the invite form shows it back: its first two characters, then one "•" for each
// further character (characters, not bytes: a multi-byte character is never split).
std::string masked_passcode(std::string_view passcode);

}  // namespace veknative::collab
