// The sub-views the root view places, each drawn by its feature: the transcript
// (transcript/views.hpp), the session view with its sidebar, popovers and menus (sessions/views.hpp),
// the pickers (pickers/views.hpp), and the window's own menu bar.
#pragma once

#include "app/pickers/views.hpp"
#include "app/sessions/views.hpp"
#include "app/transcript/views.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::app {

struct WindowView;  // window/view_input.hpp: callers with the App include it

toolkit::Element view_menu_bar(const WindowView& app);
// The session area: the sessions feature's header, tabs and strips around the transcript, the
// composer, the terminal pane, the apps surface or the guest room page, as the screen asks.
toolkit::Element view_session(const SessionsView& app);

}  // namespace veknative::app
