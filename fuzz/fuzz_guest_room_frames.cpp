// What a room joined as a guest (or a pasted invite) can hand the guest client: the room socket's
// text frames folded into the timeline, which must stay sorted by seq; the invite text and link
// readers; the replies of the guest API read into their records and error reply. The input is
// split at NUL bytes into the pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collab/guest_client/guest_client.hpp"
#include "collab/guest_client/guest_client_events.hpp"
#include "collab/guest_client/invite.hpp"

namespace collab = veknative::collab;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    auto nul = in.find('\0', at);
    parts.push_back(in.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  collab::GuestRoomTimeline room;
  for (std::string_view frame : parts) {
    if (auto e = collab::read_room_event(frame)) collab::apply_room_event(room, std::move(*e));
    if (!std::is_sorted(room.items.begin(), room.items.end(),
                        [](const auto& a, const auto& b) { return a.seq < b.seq; }))
      __builtin_trap();
  }
  auto invite = collab::parse_invite_text(parts[0]);
  if (auto link = collab::parse_invite_link(invite.link.empty() ? parts[0] : invite.link)) {
    if (link->slug.empty() || link->token.empty() || !link->room_base.ends_with('/')) __builtin_trap();
    (void)collab::room_socket_url(link->room_base);
    (void)collab::guest_api_url(link->room_base, "api/bootstrap");
    (void)collab::room_base_url(link->room_base);
  }
  const std::string_view body = parts.back();
  (void)collab::read_guest_bootstrap(body);
  (void)collab::read_guest_listing(body);
  (void)collab::read_guest_diff(body);
  (void)collab::read_guest_terminal(body);
  (void)collab::read_guest_preview(body);
  (void)collab::read_room_error(400, body);
  return 0;
}
