// What the window takes of the apps surface (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/apps/view.hpp"
#include "ui/text_keys/apps.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"

#define VEK_APPS_ESCAPES(X) \
  X(BodyLayer, view_apps_launcher_layer, 0, apps, escape_apps_launcher) \
  X(Base, session_area, 2, apps, escape_apps_page)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_APPS_LAYERS(X) X(70, apps, view_apps_launcher_layer)

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app; the agent team's panel is the popover slot's third member.
#define VEK_APPS_VIEWS(X) X(ViewPlace::Popover, 3, apps, view_agent_team_popover, no_height)

// The apps surface's pages: (page, record member, the view, what it reads, its load, qualified
// from veknative::app). Each Host page loads by a message of this feature's (update.hpp).
#define VEK_APPS_PAGES(X) \
  X(AppsPage::Overview, apps, view_overview_page, PageData::Host, apps::overview_load) \
  X(AppsPage::Plugins, apps, view_plugins_apps_page, PageData::Host, apps::plugins_load) \
  X(AppsPage::Automation, apps, view_automation_page, PageData::Host, apps::automation_load) \
  X(AppsPage::GuestRoom, apps, view_guest_room_apps_page, PageData::Local, no_page_load)

// The apps surface's tiles: (place, page, label, icon, the message that opens the page).
#define VEK_APPS_APPS(X) \
  X(10, AppsPage::Overview, ui::text_key::WorkspaceOverview, ui::IconKind::Grid, \
    msg::AppsOpenPage(AppsPage::Overview)) \
  X(20, AppsPage::Plugins, ui::text_key::Plugins, ui::IconKind::Cube, msg::AppsOpenPage(AppsPage::Plugins)) \
  X(30, AppsPage::Automation, ui::text_key::AutomationTasks, ui::IconKind::Clock, \
    msg::AppsOpenPage(AppsPage::Automation))

namespace veknative::app::apps {

inline std::optional<Message> overview_load(const AppsPageOpening&) { return msg::AppsOverviewLoad(); }
inline std::optional<Message> plugins_load(const AppsPageOpening&) { return msg::AppsPluginsLoad(); }
inline std::optional<Message> automation_load(const AppsPageOpening&) { return msg::AppsAutomationLoad(); }

inline EscapeAnswer escape_apps_launcher(AppsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::AppsLauncher>(slot));
}
inline EscapeAnswer escape_apps_page(AppsSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (s.apps_page == AppsPage::None) return EscapeAnswer::not_open();
  return close_by(msg::AppsClose(), [&] { s.apps_page = AppsPage::None; });
}

}  // namespace veknative::app::apps
