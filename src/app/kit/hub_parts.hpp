// The collaboration hub's parts, which the apps surface and the tickets feature's hub page draw
// with: its texts, icons and buttons, the rooms this program shares (their record) and the tabs.
// The hub page, which reads the tickets record, is the tickets feature's (tickets/hub_view.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/message.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/text_keys.hpp"

namespace veknative::toolkit {
class Text;
}

namespace veknative::app {

namespace hub {

// A one-line text of the apps surface (line height 1.3, no wrapping).
toolkit::Text text_of(std::string s, float size, toolkit::Color c);
// A text button without a background (hover fill Palette hover); disabled without a message.
toolkit::Element ghost_text_button(const ui::Palette& p, std::string text, float size, toolkit::Color colour,
                                   float padding, std::optional<Message> m, float radius);

// A page of the apps surface in place of the conversation: 920 px wide, centred and scrolled, with
// `top` and `bottom` room around it.
toolkit::Element apps_page_scroll(toolkit::Element page, float top, float bottom);
// The same under the surface's header: the close button (sending `close`), the page's icon, its
// title and its description over the body.
toolkit::Element apps_page_frame(const ui::Palette& p, ui::UiLanguage language, ui::IconKind icon, ui::UiTextKey title,
                                 ui::UiTextKey description, toolkit::Element body, Message close);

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

// The tabs the strip offers: Configuration and Success rate only while the configuration is
// readable; Tickets carries the open count when there is one.
std::vector<HubTabLabel> hub_tabs(bool config_readable, std::size_t open_tickets, ui::UiLanguage language);

// The percentage text and its colour (0 green, 1 amber, 2 red) of a success rate; the colour is
// chosen from the unrounded value.
struct RateLook {
  std::string text;
  int tone = 0;
  friend bool operator==(const RateLook&, const RateLook&) = default;
};
RateLook rate_look(double success_rate);

// The hub's look: its one-line texts, primary button (drawn disabled without a message), a
// message in place of content, a name-and-value tile and a tab of the strip.
toolkit::Text hub_text(std::string s, float size, toolkit::Color c);
toolkit::Element primary_button(const ui::Palette& p, std::string label, std::optional<Message> m);
// A message in place of content (loading, an error, nothing to show): an empty 40 px, then the
// text under it, muted; centred across the width, or at the left edge with `align` Start.
toolkit::Element hub_card(std::string text, const ui::Palette& p, toolkit::Align align = toolkit::Align::Centre);
toolkit::Element collab_hub_metric_cell(std::string name, std::string value, const ui::Palette& p);

}  // namespace hub

}  // namespace veknative::app
