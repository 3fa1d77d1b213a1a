// The guest client: joining someone else's collaboration room from an invite, resuming a room
// joined before, and the room's requests (files, diff, terminal, prompt, cancel, leave). Every
// call blocks on `net::HttpClient` (20 s per request, replies over 16 MiB refused): run it from a
// task, never from the GUI thread. Failures come back as the text to show; nothing is retried or
// logged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "collab/guest_client/invite.hpp"
#include "net/http_message.hpp"

namespace veknative::net {
class HttpClient;
}

namespace veknative::collab {

// The records of the guest API as the client reads them.
struct GuestBranch {
  std::string isolation;
  std::optional<std::string> branch;
  std::optional<std::string> merge_state;
  friend bool operator==(const GuestBranch&, const GuestBranch&) = default;
};
struct GuestCapabilities {
  bool files = false;
  bool diff = false;
  bool terminal = false;
  friend bool operator==(const GuestCapabilities&, const GuestCapabilities&) = default;
};
struct GuestSpace {
  std::string id;
  std::string title;
  std::string tier;
  std::optional<std::string> room;
  GuestBranch branch;
  GuestCapabilities capabilities;
  friend bool operator==(const GuestSpace&, const GuestSpace&) = default;
};
struct GuestPolicy {
  bool allow_stop = false;
  bool images = false;
  std::uint64_t max_images = 0;
  std::uint64_t max_image_bytes = 0;
  friend bool operator==(const GuestPolicy&, const GuestPolicy&) = default;
};
struct GuestMe {
  std::string name;
  std::string tier;
  std::string role;
  friend bool operator==(const GuestMe&, const GuestMe&) = default;
};
struct GuestBootstrap {
  GuestSpace space;
  GuestPolicy policy;
  GuestMe me;
  friend bool operator==(const GuestBootstrap&, const GuestBootstrap&) = default;
};
struct GuestFileEntry {
  std::string name;
  std::string type;
  std::optional<std::uint64_t> size;
  friend bool operator==(const GuestFileEntry&, const GuestFileEntry&) = default;
};
struct GuestFileListing {
  std::string path;
  std::vector<GuestFileEntry> entries;
  bool truncated = false;
  friend bool operator==(const GuestFileListing&, const GuestFileListing&) = default;
};
struct GuestFilePreview {
  std::string path;
  std::uint64_t bytes = 0;
  bool binary = false;
  std::string text;
  std::uint64_t lines = 0;
  friend bool operator==(const GuestFilePreview&, const GuestFilePreview&) = default;
};
struct GuestDiff {
  std::string branch;
  std::optional<std::string> base;
  std::string stat;
  std::vector<std::string> files;
  bool truncated = false;
  friend bool operator==(const GuestDiff&, const GuestDiff&) = default;
};
struct GuestTerminal {
  std::string title;
  std::string status;
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  std::vector<std::string> lines;
  friend bool operator==(const GuestTerminal&, const GuestTerminal&) = default;
};

// Readers of the records. The bootstrap is read from the reply text itself (one value, then only
// white space; a repeated key is an error); the others from the named member of the reply
// document. Errors: the reader's message, naming the record and member.
Result<GuestBootstrap> read_guest_bootstrap(std::string_view text);
Result<GuestFileListing> read_guest_listing(std::string_view text);  // member "listing"
Result<GuestFilePreview> read_guest_preview(std::string_view text);  // member "file"
Result<GuestDiff> read_guest_diff(std::string_view text);            // member "diff"
// Member "terminal"; null or absent: the room has no terminal open.
Result<std::optional<GuestTerminal>> read_guest_terminal(std::string_view text);

// The failure of a guest request: not an invite, the room's own error reply, or any other text.
struct GuestError {
  enum class Kind { NotInvite, Room, Other };
  Kind kind = Kind::Other;
  std::string code;     // Room
  std::string message;  // Room: the room's message; Other: the text
  std::uint16_t status = 0;
  bool room_worded = false;  // Room: the message is the room's own, not the stand-in
  // What the user is shown.
  std::string text() const;
  friend bool operator==(const GuestError&, const GuestError&) = default;
};
template <class T>
using GuestResult = Result<T, GuestError>;

// The error reply of a room: {"error":{"code","message"}}, or the top-level "code" and "message"
// when there is no "error" object; "join_failed" and "the room rejected this join" stand in.
GuestError read_room_error(std::uint16_t status, std::string_view body);

// The cookies a join collects: name to value, in byte order of the names.
using CookieJar = std::map<std::string, std::string>;
void capture_set_cookies(CookieJar& jar, const net::HeaderList& headers);
std::optional<std::string> join_cookie_header(const CookieJar& jar);
net::HeaderList cookie_headers(const CookieJar& jar);

// The room as joined: its link, its bootstrap, the Cookie value of every later request and the
// client that all of the room's requests share.
struct JoinedRoom {
  RoomLink link;
  GuestBootstrap bootstrap;
  std::string cookie;
  std::shared_ptr<const net::HttpClient> client;
  std::string key() const { return link.room_base + "|" + link.slug; }
  friend bool operator==(const JoinedRoom& a, const JoinedRoom& b) {
    return a.link == b.link && a.bootstrap == b.bootstrap && a.cookie == b.cookie && a.client == b.client;
  }
};

// One image of a prompt: its media type and bytes.
struct GuestImage {
  std::string media_type;
  std::string bytes;
  friend bool operator==(const GuestImage&, const GuestImage&) = default;
};

// The seams of the requests: the trust bundle (tests) and the random source of request ids.
struct GuestClientOptions {
  std::optional<std::string> ca_file;
};

// Opens the invite link, unlocks the room with the passcode and the name, reads its bootstrap.
GuestResult<JoinedRoom> join_room(std::string_view link, std::string_view passcode, std::string_view name,
                                  const GuestClientOptions& options = {});
// Reads the bootstrap of a room joined before with its saved cookie.
GuestResult<JoinedRoom> resume_room(std::string_view room_base, std::string_view slug, std::string_view cookie,
                                    const GuestClientOptions& options = {});

GuestResult<GuestFileListing> load_files(const JoinedRoom& room, std::string_view path);
GuestResult<GuestFilePreview> load_file(const JoinedRoom& room, std::string_view path);
GuestResult<GuestDiff> load_diff(const JoinedRoom& room);
// Opens the room's terminal, then reads its screen.
GuestResult<std::optional<GuestTerminal>> load_terminal(const JoinedRoom& room);
// `request_id`: 32 lower-case hexadecimal digits, new for each prompt.
GuestResult<std::monostate> send_prompt(const JoinedRoom& room, std::string_view text,
                                        const std::vector<GuestImage>& images, std::string_view request_id);
GuestResult<std::monostate> cancel_turn(const JoinedRoom& room);
// Tells the room the guest leaves; its outcome is not looked at.
void leave_room(const JoinedRoom& room);

// A new prompt request id: 32 lower-case hexadecimal digits from the system's random source.
std::string new_request_id();

}  // namespace veknative::collab
