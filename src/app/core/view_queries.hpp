// The questions a feature's view asks about the rest of the window, answered by the App from
// whichever feature holds the answer. A view hands on the App it was built from (ViewFacts::root).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/named_values.hpp"
#include "app/core/notice.hpp"
#include "app/core/overlay.hpp"
#include "toolkit/render/render.hpp"
#include "ui/language.hpp"

namespace veknative::toolkit {
class Element;
}

namespace veknative::app {

class App;
class CollabRooms;
class DiagramRenderCache;
struct Picture;
class ViewCache;

// The offer to cast pictures to a display, as the offer bar shows it.
struct CastOfferView {
  std::string label;
  std::optional<toolkit::ImageHandle> thumbnail;
  bool second_screen_target = false;
  bool second_screen_on = false;
};

// A page of the apps surface is open, and which (AppsPage::None while none is).
bool apps_page_open(const App& app);
AppsPage open_apps_page(const App& app);
// The clock's time, in seconds since 1970.
std::uint64_t unix_seconds_now(const App& app);
// The apps surface's "Join collaboration" page is open (the guest room feature draws it).
bool guest_room_page_open(const App& app);
// The terminal pane, the reminders panel and the jobs panel are shown.
bool terminal_pane_open(const App& app);
bool reminders_panel_open(const App& app);
bool jobs_panel_open(const App& app);
// The dialog or side pane that is open.
DialogKind open_modal(const App& app);
// The current branch's name and whether the branch panel is open.
const std::string& current_branch(const App& app);
bool branch_panel_open(const App& app);
// The files pane is shown for this session.
bool files_pane_shows(const App& app, const std::string& session_id);
// What the open new-session form has chosen so far; none while the form is closed.
struct NewSessionChoices {
  bool creating = false;    // the first prompt was sent and the session is being created
  bool has_folder = false;  // a workspace or a picked folder
  std::optional<std::string> permission;
  std::optional<std::string> model;  // the chosen model's id
};
std::optional<NewSessionChoices> new_session_choices(const App& app);
bool new_session_form_open(const App& app);
// The transcript item the pointer is over, which the trajectory's record panel shows.
std::optional<std::uint64_t> hovered_transcript_item(const App& app);
// The roles of the tickets identity the App holds, joined as the account badge shows them; none
// while the App holds no identity.
std::optional<std::string> ticket_roles_text(const App& app, ui::UiLanguage language);
// The picture the files pane shows, by the path it shows and the key it was opened by; none
// while the pane is closed or shows no picture.
struct PanePictureShown {
  std::string path, source_path;
  const Picture* picture = nullptr;
};
std::optional<PanePictureShown> pane_picture_shown(const App& app);
// The loaded tickets that are neither done nor rejected, as the apps launcher counts them.
std::size_t open_tickets(const App& app);
// The name of the account the user is signed in with, trimmed: the tickets identity's display
// name, else the relay connection's account; none when neither gives one.
std::optional<std::string> signed_in_account_name(const App& app);
// The notice line over the composer.
const std::optional<NoticeText>& notice_line(const App& app);
// The window's status line: the last notice, shown while it belongs to the session on screen.
const std::optional<StatusNotice>& status_notice(const App& app);
// The address typed after the Host refused the token, and why the last one was not taken.
const std::string& host_address_text(const App& app);
const std::optional<NoticeText>& host_address_error(const App& app);
// The width the session area has: the window less the sidebar and an open side pane.
float session_area_width(const App& app);
// The offer to cast pictures, while one is made.
std::optional<CastOfferView> cast_offer_view(const App& app);
// The to-dos card is expanded.
bool todos_expanded(const App& app);
// The prompt queue's panel: a row is dragged, a prompt is edited in place, the list is unfolded.
struct QueuePanelFacts {
  bool dragging = false;
  bool editing = false;
  bool expanded = false;
};
QueuePanelFacts queue_panel_facts(const App& app);
// A fork of the session waits for the Host's answer.
bool fork_pending(const App& app);
// The file tree is open and its preview shows this attachment.
bool tree_preview_shows(const App& app, const std::string& attachment_id);
// The loaded picture of an attachment (by attachment id, else among the linked pictures), or none.
const Picture* loaded_picture(const App& app, const std::string& attachment_id);
// Where the window's views keep the pictures they decoded (see decoded_picture).
const ViewCache& picture_cache(const App& app);
// What the Host's desktop does with files, once the Host said: open them with this computer's
// programs, and whether the Host's disk is this computer's.
struct DesktopReach {
  bool can_open = false;
  bool is_local = false;
};
std::optional<DesktopReach> desktop_reach(const App& app);
// The laid-out diagrams the transcript keeps, which the readers draw from too.
DiagramRenderCache* shared_diagram_cache(const App& app);
// The window talks to a Host through a link of its own (the Host's disk is then not this computer's).
bool has_own_host_link(const App& app);
// The relay link's state as the rail's badge shows it (0 signed out, 1 connecting, 2 online,
// 3 failed, 4 disconnected) and the account it is signed in with, if any.
std::uint8_t relay_link_status(const App& app);
std::optional<std::string> relay_account(const App& app);
// The collaboration rooms this window shares, as the sharing views read them.
const CollabRooms& collab_rooms(const App& app);
// The session's header as the sessions feature draws it, for a page that covers the body below it.
toolkit::Element session_header_of(const App& app);
// The reply's live decode speed in tokens per second, while the session streams one.
std::optional<double> live_decode_speed(const App& app, const std::string& session_id);

// What the features' key answers (core/key_answers.hpp) ask of the others.
// The screenshot chord the settings capture (0 the area, 1 the full screen; 2 while none is), and
// whether the desktop delivers the chords as system-wide chords.
std::uint8_t shortcut_capture_slot(const App& app);
bool system_shortcuts_registered(const App& app);
// The page the settings dialog shows.
std::uint8_t settings_section(const App& app);
// The files pane holds a picture or a file the picture viewer may show.
bool files_pane_holds_picture(const App& app);
// The git error dialog is open.
bool git_failure_dialog_open(const App& app);
// The file tree asks for a name or confirms a move to the trash.
bool file_tree_prompt_open(const App& app);
// The open new-session form is locked (a first prompt went out), and the sidebar's search field shows.
bool new_session_form_locked(const App& app);
bool sidebar_search_open(const App& app);
// The dialog drawn over the window's body that answers Enter and Escape itself, as the root view
// stacks them (the update dialog over everything, then the first of the others that is open).
enum class BodyDialog : std::uint8_t { None, Update, CastTarget, GitError, About, PairingRequest, QueueRestore };
BodyDialog body_dialog_shown(const App& app);
// The open session's transcript lies uncovered: nothing stands over it (no overlay, page, reader,
// viewer, git error or queued prompt being edited), so it takes the paging keys.
bool transcript_uncovered(const App& app);

}  // namespace veknative::app
