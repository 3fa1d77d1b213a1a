// What the window takes of the tickets identity (core/entries.hpp): its tile on
// the apps surface, the collaboration hub, which opens on the tab it was left at.
#pragma once

#include "app/core/entries.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/tickets/messages.hpp"

// The apps surface's pages: (page, record member, the view, qualified from veknative::app).
#define VEK_TICKETS_PAGES(X) \
  X(AppsPage::Hub, tickets, tickets_feature::view_hub_apps_page)

// The apps surface's tiles: (place, page, label, icon, the message that opens the page).
#define VEK_TICKETS_APPS(X) \
  X(40, AppsPage::Hub, ui::text_key::Collaboration, 32, msg::TicketsOpen())
