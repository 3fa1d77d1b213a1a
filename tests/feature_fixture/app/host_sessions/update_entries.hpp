// What the window takes of the Host sessions page (core/entries.hpp): its page of the apps surface,
// which loads by the page's own message, and its tile on the rail.
#pragma once

#include <optional>

#include "app/apps/messages.hpp"
#include "app/core/entries.hpp"
#include "app/host_sessions/messages.hpp"
#include "app/host_sessions/texts.hpp"
#include "app/host_sessions/view.hpp"

// The apps surface's pages: (page, record member, the view, what it reads, its load, qualified from
// veknative::app). The page's value is its folder's apps_pages.def.
#define VEK_HOST_SESSIONS_PAGES(X) \
  X(AppsPage::HostSessions, host_sessions, host_sessions::view_page, PageData::Host, host_sessions::page_load)

// The apps surface's tiles: (place, page, label, icon, the message that opens the page).
#define VEK_HOST_SESSIONS_APPS(X) \
  X(201, AppsPage::HostSessions, ui::text_key::HostSessions, ui::IconKind::People, msg::AppsOpenPage(AppsPage::HostSessions))

namespace veknative::app::host_sessions {

inline std::optional<Message> page_load(const AppsPageOpening&) { return msg::HostSessionsLoad(); }

}  // namespace veknative::app::host_sessions
