// The collaboration hub of the apps surface: its header, tab strip and tabs (the rooms this
// program shares, the tickets, the configuration centre and the success rate), and the pieces of
// it that are worth asking about on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/tickets/views.hpp"
#include "toolkit/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::toolkit {
class Text;
}

namespace veknative::app {

class App;
struct AppsView;  // apps/view.hpp

namespace apps {

// A one-line text of the apps surface (line height 1.3, no wrapping).
toolkit::Text text_of(std::string s, float size, toolkit::Color c);

// The hub's tabs.
inline constexpr std::uint8_t kRoomsTab = 0, kTicketsTab = 1, kConfigTab = 2, kSuccessRateTab = 3;

// A room this program shares as its owner, as the Rooms tab shows it.
struct HubRoom {
  enum class State : std::uint8_t { Starting, Live, Degraded, Stopping };
  std::string workspace_id;
  std::string title;
  bool write = false;  // guests may write
  State state = State::Live;
  std::vector<std::string> guests;  // display names, in the room's order
  std::optional<std::string> branch, merge_state, link, passcode, session_id;
};

struct HubTabLabel {
  std::uint8_t tab = 0;
  std::string label;
  friend bool operator==(const HubTabLabel&, const HubTabLabel&) = default;
};

// Tickets neither done nor rejected.
std::size_t open_ticket_count(const TicketListState& list);
// The tabs the strip offers: Configuration and Success rate only while the configuration is
// readable; Tickets carries the open count when there is one.
std::vector<HubTabLabel> hub_tabs(bool config_readable, std::size_t open_tickets, bool zh);
// "display · role" of the identity chip: the role pm before tester before the first one.
std::string identity_chip_text(const tickets::Me& me, bool zh);

// The percentage text and its colour (0 green, 1 amber, 2 red) of a success rate; the colour is
// chosen from the unrounded value.
struct RateLook {
  std::string text;
  int tone = 0;
  friend bool operator==(const RateLook&, const RateLook&) = default;
};
RateLook rate_look(double success_rate);

toolkit::Element hub_rooms_tab(const std::vector<HubRoom>& rooms, const ui::Palette& p, bool zh);
toolkit::Element hub_success_rate_tab(const SuccessRateState& success, bool light, bool zh);
// The guest room page while no room is joined: the join form, off until a guest client exists.
toolkit::Element guest_room_page(const ui::Palette& p, bool zh);

}  // namespace apps

// The whole hub page (its own header; the apps surface frames it).
toolkit::Element view_collab_hub(const AppsView& app, const ui::Palette& p, bool zh);

}  // namespace veknative::app
