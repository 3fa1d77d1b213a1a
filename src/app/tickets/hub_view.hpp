// The collaboration hub's page and the pieces of it worth asking about on their own. The apps
// surface draws the page in its frame; only the record's name is needed to hand it on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::tickets {
struct Me;
}

namespace veknative::app {

namespace hub {
struct HubRoom;
struct HubTabLabel;
// A tab of the hub's strip, and the Rooms tab: the rooms this program shares, or a note that there
// are none yet.
toolkit::Element tab_button(const ui::Palette& p, const HubTabLabel& tab, bool selected);
toolkit::Element hub_rooms_tab(const std::vector<HubRoom>& rooms, const ui::Palette& p, ui::UiLanguage language);
}  // namespace hub
struct SuccessRateState;
struct TicketListState;
struct TicketsSlice;

namespace tickets_feature {

// Tickets neither done nor rejected, among those loaded (whatever the list shows of them).
std::size_t open_ticket_count(const TicketListState& list);
std::size_t open_ticket_count(const TicketsSlice& tickets);
// "display · role" of the identity chip: the role pm before tester before the first one.
std::string identity_chip_text(const tickets::Me& me, ui::UiLanguage language);
toolkit::Element hub_success_rate_tab(const SuccessRateState& success, bool light, ui::UiLanguage language);
// What the hub's page on the apps surface reads: the core's facts, the tickets record, the tab the
// hub shows, the rooms this program shares (read while the Rooms tab shows) and whether the window
// holds a relay session.
struct HubPageView : ViewFacts {
  explicit HubPageView(const App& app);  // the aggregate fills it in
  const TicketsSlice& tickets;
  std::uint8_t tab = 0;
  std::vector<hub::HubRoom> rooms;
  bool signed_in = false;
};
// The hub as its page of the apps surface, scrolled under its own header.
toolkit::Element view_hub_apps_page(const TicketsSlice& tickets, const ViewFacts& facts);
// The whole hub page on the tab `tab` (its own header; the apps surface frames it).
// `signed_in`: the window holds a relay session (the Tickets tab's sign-in card otherwise).
toolkit::Element view_collab_hub(const TicketsSlice& tickets, std::uint8_t tab, const std::vector<hub::HubRoom>& rooms,
                                 const ui::Palette& p, bool light, ui::UiLanguage language, bool signed_in);

}  // namespace tickets_feature
}  // namespace veknative::app
