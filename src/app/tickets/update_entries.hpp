// What the window takes of the tickets identity (core/entries.hpp): its tile on
// the apps surface, the collaboration hub, which opens on the tab it was left at.
#pragma once

#include "app/core/entries.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/tickets/messages.hpp"

// The apps surface's pages: (page, record member, the view, what it reads, its load, qualified
// from veknative::app). The hub loads what the tab it opens on shows.
#define VEK_TICKETS_PAGES(X) \
  X(AppsPage::Hub, tickets, tickets_feature::view_hub_apps_page, PageData::Local, tickets_feature::hub_load)

// The apps surface's tiles: (place, page, label, icon, the message that opens the page).
#define VEK_TICKETS_APPS(X) X(40, AppsPage::Hub, ui::text_key::Collaboration, ui::IconKind::Branch, msg::TicketsOpen())

namespace veknative::app::tickets_feature {

inline std::optional<Message> hub_load(const AppsPageOpening& opening) { return msg::TicketsHubLoad(opening.tab); }

}  // namespace veknative::app::tickets_feature
