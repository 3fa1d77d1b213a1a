// The App's view side: the view entry with its frame timing, the theme and the subscription set,
// and the views' inputs and questions: the aggregate builds each feature's view input from the App
// and answers the views' questions from whichever feature holds the answer.
#include "app/app.hpp"
#include "base/clock.hpp"
#include "protocol/helpers.hpp"
#include "phone_preview/exchange.hpp"
#include "phone_preview/exchange_watch.hpp"
#include "phone_preview/files.hpp"
#include "phone_preview/requests.hpp"
#include "app/slices.hpp"
#include "base/text.hpp"
#include "app/window/event_filters.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/view_queries.hpp"
#include "app/apps/view.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/view.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/view_input.hpp"
#include "app/collab/views.hpp"
#include "app/composer/views.hpp"
#include "app/core/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/core/shortcut_events.hpp"
#include "app/guest_room/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/view_input.hpp"
#include "app/guest_room/views.hpp"
#include "app/models/view.hpp"
#include "app/pickers/views.hpp"
#include "app/pictures/view_input.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "app/sessions/view_input.hpp"
#include "app/sessions/views.hpp"
#include "app/files/views.hpp"
#include "app/git/views.hpp"
#include "app/terminal/views.hpp"
#include "app/terminal/view_jobs.hpp"
#include "app/terminal/state.hpp"
#include "app/tickets/form.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/transcript/markdown_pictures.hpp"
#include "app/transcript/views.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/self_update/view.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/kit/layers.hpp"
#include "app/window/messages.hpp"
#include "app/window/root_view.hpp"
#include "app/window/view_input.hpp"
#include "toolkit/runtime/receiver_subscription.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/markdown.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

// The GUI toolkit runs the App as a program: update, view, subscription and theme.
static_assert(toolkit::Application<App>);

// The view only draws: the runtime times its builds, and the frame log takes them from there.
toolkit::Element App::view() const { return root_view ? root_view(*this) : toolkit::Element(); }

void App::attach_view_times(const toolkit::ViewTimes* times) {
  if (times == view_times_) return;
  view_times_ = times;
  // Builds before the runtime showed the App (the setup screen's) are not the window's frames.
  if (window.view_flags.frame_stats) frame_log_start_views(*window.view_flags.frame_stats, times);
}

// The toolkit's own widgets (text inputs, buttons without a style of their own) then take their
// colours from the same palette as the views.
toolkit::Theme App::theme() const { return ui::app_theme(appearance); }

std::optional<std::string> App::default_focus() const {
  if (overlay || !session_model.selected_session_id || trajectory_view || apps.apps_page != AppsPage::None ||
      terminal.terminal_pane)
    return std::nullopt;
  return std::string(kComposerEditorId);
}

namespace {

// The id of a source over one object: a new object (after a Host switch, a new connect) is a new
// source, so its waker is set again.
std::string source_id(std::string_view name, const void* object) {
  return std::string(name) + "@" + std::to_string(reinterpret_cast<std::uintptr_t>(object));
}

toolkit::Msg services_reported() { return toolkit::Msg(msg::ServicesReported()); }

// The wake of a service port that takes a waker (through `set`), while the port lives: each wake
// is `to_msg()` (by default, its reports are taken with the others').
template <class Port>
toolkit::Subscription port_wake(std::string_view name, const std::shared_ptr<Port>& port,
                                std::function<toolkit::Msg()> to_msg = services_reported,
                                void (Port::*set)(std::function<void()>) = &Port::set_waker) {
  std::weak_ptr<Port> weak = port;
  return toolkit::wake_on(
      source_id(name, port.get()),
      [weak, set](std::function<void()> wake) {
        if (auto p = weak.lock()) (p.get()->*set)(std::move(wake));
      },
      std::move(to_msg));
}

// When the phone preview's tick is next due while no phone is busy with it: at once before its
// first tick, then when the auto-configuration is due again or a web ticket runs out.
std::optional<std::chrono::steady_clock::time_point> preview_idle_deadline(const PreviewSlice& pv) {
  if (!pv.ticked) return std::chrono::steady_clock::time_point{};
  std::optional<std::chrono::steady_clock::time_point> due = pv.web_ticket_expires_at;
  if (!pv.autoconfig_running && pv.last_autoconfig) {
    const auto again = *pv.last_autoconfig + std::chrono::seconds(30);
    if (!due || again < *due) due = again;
  }
  return due;
}

// A collaboration message of `kind`, as a wake of the collaboration port makes it.
std::function<toolkit::Msg()> collab_msg(CollabPanelMsg::Kind kind) {
  return [kind] { return toolkit::Msg(msg::CollabPanel(CollabPanelMsg::of(kind))); };
}

// Whether a running room's LAN address or join link is on screen: the sharing panel over a room
// that is being made or runs, or the hub's rooms tab.
bool collab_join_data_shown(const App& app) {
  const auto& panel = app.collab_panel.panel;
  const bool panel_room =
      panel && panel->phase != SharePanelPhase::NotShared && overlay_is<overlay::SharePanel>(app.overlay);
  const bool hub_rooms = app.apps.apps_page == AppsPage::Hub && app.apps.hub_tab == hub::kRoomsTab;
  return (panel_room || hub_rooms) && app.services.collab->collab_has_rooms();
}

}  // namespace

bool App::wants_frame_ticks() const {
  // The ticks after a message, and those that still build a view after a change.
  if (steps_wanted > 0) return true;
  // The last view showed an animation, which the tick moves on.
  if (anim_phase.was_read() || tick_count.was_read()) return true;
  // A dragged file's place follows the system cursor; the item notice counts down; a long
  // session's replies are parsed a few a tick.
  return composer.drag_active || transcript.item_notice.has_value() || transcript.markdown_pending;
}

toolkit::Subscription App::subscription() const {
  using namespace std::chrono_literals;
  std::vector<toolkit::Subscription> subs;
  const toolkit::Msg tick{msg::Tick()};
  if (wants_frame_ticks()) subs.push_back(toolkit::Subscription::every(33ms, tick));
  // The relative times move on with the minute.
  subs.push_back(toolkit::Subscription::every(60s, tick));
  // Once a second: the cast centre's page refreshes, and the frame log writes its line.
  if (apps.apps_page == AppsPage::CastCentre)
    subs.push_back(toolkit::Subscription::every(1s, toolkit::Msg(msg::CastCentreDue())));
  if (window.view_flags.frame_log_enabled) subs.push_back(toolkit::Subscription::every(1s, tick));
  // The phone preview's own tick while it is on: five times a second while a phone is busy with
  // it (or where the exchange folder cannot be watched), else on the phone's writes and at the
  // preview's deadlines; and the phone's input drained every 33 ms while it holds control.
  if (preview.exchange && phone_preview::phone_preview_on(*preview.exchange)) {
    const toolkit::Msg preview_tick{msg::PreviewTick()};
    if (const auto& watch = preview.exchange_watch)
      subs.push_back(toolkit::wake_on(source_id("preview-exchange", watch.get()), watch->changes(),
                                      [preview_tick] { return preview_tick; }));
    if (!preview.exchange_watch || preview.phone_busy)
      subs.push_back(toolkit::Subscription::every(200ms, preview_tick));
    else if (const auto due = preview_idle_deadline(preview))
      subs.push_back(toolkit::Subscription::at(*due, preview_tick));
    if (phone_preview::remote_control_active(*preview.exchange, base::unix_ms(std::chrono::system_clock::now())))
      subs.push_back(toolkit::Subscription::every(33ms, toolkit::Msg(msg::PreviewInputTick())));
  }
  // The e-mail code's countdown moves on by itself, second by second, while the user waits.
  if (const auto at = relay_panel::email_code_next_change(relay.account_form, std::chrono::steady_clock::now()))
    subs.push_back(toolkit::Subscription::at(*at, tick));
  // The next deadline of the window's waits.
  if (const auto at = next_wait_deadline())
    subs.push_back(toolkit::Subscription::at(*at, toolkit::Msg(msg::WaitsDue())));
  // The next automatic update check, when one is due.
  if (updates.updater_settings.automatic_check && updates.next_check_due)
    subs.push_back(toolkit::Subscription::at(*updates.next_check_due, toolkit::Msg(msg::UpdateCheckAuto())));
  // What the rooms show wakes the window through the service: a finished start-up, a room's answer
  // for the Host, a guest who came or went, restored rooms that came back. Only the LAN address,
  // and the links built on it, change with the system's interfaces and tell no one: read again
  // each second while the sharing panel or the hub's rooms tab shows them.
  if (collab_join_data_shown(*this))
    subs.push_back(toolkit::Subscription::every(
        1s, toolkit::Msg(msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::WorkerTick)))));
  if (const auto& collab = services.collab) {
    subs.push_back(port_wake("collab-rooms", collab, collab_msg(CollabPanelMsg::Kind::RoomsReported),
                             &CollabRooms::set_rooms_waker));
    // The phone bridge runs on its own thread; a pass that answered the phone wakes the window.
    subs.push_back(port_wake("collab-bridge", collab, collab_msg(CollabPanelMsg::Kind::BridgePassed),
                             &CollabRooms::set_bridge_waker));
  }
  // The installer download's progress, taken as its reports come while it runs.
  if (const auto& progress = updates.download_progress)
    subs.push_back(toolkit::wake_on(source_id("update-download", progress.get()), progress,
                                    [] { return toolkit::Msg(msg::UpdateDownloadProgressTick()); }));
  // Each Host event is a message of its own, delivered as the client queues it (and the step after
  // the events of one wake follows them).
  if (const auto& events = host_link ? host_link->events : nullptr) {
    subs.push_back(toolkit::Subscription::source(
        source_id("host-events", events.get()),
        [events](std::function<void()> wake) { events->set_waker(std::move(wake)); },
        [events] {
          std::vector<toolkit::Msg> out;
          for (auto& m : host_event_messages(*events)) out.emplace_back(std::move(m));
          return out;
        },
        [events] { events->set_waker(nullptr); }));
  }
  // The joined room's socket: each of its events is a message (a new socket, a new subscription).
  if (const auto& link = collab_rooms.guest_connection)
    subs.push_back(toolkit::receive<collab::RoomSocketEvent>(
        "guest-room-" + std::to_string(collab_rooms.connection_serial), link->events(),
        [](collab::RoomSocketEvent e) { return toolkit::Msg(msg::RoomSocketReported(std::move(e))); }));
  if (const auto& shortcuts = settings.shortcut_events) subs.push_back(port_wake("shortcuts", shortcuts));
  // The cast stores' changes, a receiver window's end and a grant's or a session's end.
  if (const auto& cast_port = services.cast)
    subs.push_back(port_wake("cast-stores", cast_port, [] { return toolkit::Msg(msg::CastStoresChanged()); }));
  if (const auto& pairing = relay.pairing_service) {
    const toolkit::Msg pairing_tick{msg::PairingTick()};
    std::weak_ptr<PairingService> weak = pairing;
    // A phone's request shows at once: a connection request (the one-second tick below takes it
    // from there), a phone paired or its record not saved.
    subs.push_back(toolkit::Subscription::source(
        source_id("pairing", pairing.get()),
        [weak](std::function<void()> wake) {
          if (auto p = weak.lock()) p->set_waker(std::move(wake));
        },
        [weak, pairing_tick, request_shown = relay.pairing_request_shown, shown = relay.pairing_shown] {
          auto p = weak.lock();
          if (!p || request_shown) return std::vector<toolkit::Msg>{};
          PairingSnapshot snap = p->snapshot();
          if (!snap.pending_request && relay_panel::pairing_shown_of(std::move(snap)) == shown)
            return std::vector<toolkit::Msg>{};
          return std::vector<toolkit::Msg>{pairing_tick};
        },
        [weak] {
          if (auto p = weak.lock()) p->set_waker(nullptr);
        }));
    // A pending request counts down on screen every second; the pairing code is renewed once it
    // expires, also while the window is idle (and tried every second while there is none).
    const PairingSnapshot snap = pairing->snapshot();
    if (snap.pending_request || relay.pairing_request_shown || !snap.code)
      subs.push_back(toolkit::Subscription::every(1s, pairing_tick));
    else
      subs.push_back(toolkit::Subscription::at(snap.code_expires_at, pairing_tick));
  }
  subs.push_back(toolkit::Subscription::listen(
      [](const toolkit::Event& event, toolkit::Status status, int) -> std::optional<toolkit::Msg> {
        if (auto m = filter_window_event(event, status)) return toolkit::Msg(std::move(*m));
        return std::nullopt;
      }));
  // The relay: its status as it changes while a connection runs, a connect's outcome as soon as it
  // comes.
  if (const auto* conn = relay_panel::relay_connection(relay); conn && conn->worker) {
    std::weak_ptr<relay::RelayShared> weak = conn->worker->shared();
    subs.push_back(toolkit::wake_on(
        source_id("relay-status", conn->worker->shared().get()),
        [weak](std::function<void()> wake) {
          if (auto shared = weak.lock()) shared->set_status_waker(std::move(wake));
        },
        [] { return toolkit::Msg(msg::RelayStatusTick()); }));
  }
  if (relay_panel::connect_pending(relay)) {
    auto* outcome = &*relay.links->connect_rx;
    subs.push_back(toolkit::wake_on(
        source_id("relay-connect", outcome) + "#" + std::to_string(relay.links->connect_generation),
        [outcome](std::function<void()> wake) {
          // Set once as the source starts, while the receiver is the one pending; a receiver that
          // goes takes its waker with it.
          if (wake) outcome->set_waker(std::move(wake));
        },
        [] { return toolkit::Msg(msg::PlatformSignInTick()); }));
  }
  subs.push_back(
      toolkit::Subscription::resizes([](int, toolkit::Size size) -> toolkit::Msg { return msg::WindowResized(size); }));
  return toolkit::Subscription::batch(std::move(subs));
}

ViewFacts::ViewFacts(const App& app)
    : root(app),
      session_model(app.session_model),
      prefs(app.prefs),
      ui_language(app.ui_language),
      appearance(app.appearance),
      window_size(app.window_size),
      cursor_position(app.cursor_position),
      overlay(app.overlay),
      text_selection(app.window.text_selection),
      layout(app.layout()),
      anim_phase(app.anim_phase),
      tick_count(app.tick_count),
      trajectory_view(app.trajectory_view),
      virtualized_transcript(app.virtualized_transcript) {}

SessionsView::SessionsView(const App& app)
    : ViewFacts(app),
      sessions(app.sessions),
      shared_rooms(app.services.collab->room_badges()),
      remote_rooms([&app](const ui::Palette& p) { return views::view_remote_rooms(app, p); }) {}
TerminalView::TerminalView(const App& app) : ViewFacts(app), terminal(app.terminal) {}
ComposerView::ComposerView(const App& app) : ViewFacts(app), composer(app.composer) {}
TranscriptView::TranscriptView(const App& app)
    : ViewFacts(app),
      transcript(app.transcript),
      queue_strip([&app](const std::vector<vek::wire::InboxItem>& items) { return view_queue_editor(app, items); }) {}
WindowView::WindowView(const App& app) : ViewFacts(app), window(app.window) {}
GuestRoomView::GuestRoomView(const App& app) : ViewFacts(app), collab_rooms(app.collab_rooms) {}
settings_view::SettingsView::SettingsView(const App& app)
    : ViewFacts(app),
      settings(app.settings),
      collab_service(*app.services.collab),
      now_ms(app.services.clock->unix_seconds() * 1000),
      host_runtime(app.host_runtime),
      display_config(app.preview.display_config),
      display_power(app.preview.display_power),
      keep_awake_report(app.preview.keep_awake.last_report()),
      current_version(app.updates.updater.current_version),
      update_channel(app.updates.updater_settings.update_channel),
      updater(app.updates.updater),
      earlier_copies(app.updates.earlier_copies),
      automatic_update_check(app.updates.updater_settings.automatic_check),
      now(app.services.clock->now()),
      shortcuts_registering(global_shortcuts_registering(app.settings)),
      effort_model_id(views::effort_model_id(views::PickersView(app))),
      host_linked(app.host_link.has_value()),
      host_loopback(app.host_endpoint && protocol::host_url_is_loopback(app.host_endpoint->base)),
      collab_page([&app](const ui::Palette& p) {
        return collab_feature::view_collab_settings(*app.services.collab, p, app.ui_language,
                                                    app.services.clock->unix_seconds() * 1000);
      }),
      models_page([&app](const ui::Palette& p) { return models_view::models_page(app, p); }) {}
AppsView::AppsView(const App& app)
    : ViewFacts(app),
      apps(app.apps),
      open_tickets(tickets_feature::open_ticket_count(app.tickets)),
      plugin_panel(app.settings.plugin_panel),
      plugins_requested(app.settings.plugins_requested),
      plugin_add_open(app.settings.plugin_add_open),
      experimental_plugins_shown(app.settings.experimental_plugins_shown),
      translations(app.translations),
      expanded_agents(app.transcript.expanded_agents) {}
tickets_feature::HubPageView::HubPageView(const App& app)
    : ViewFacts(app), tickets(app.tickets), tab(app.apps.hub_tab), signed_in(relay_panel::relay_signed_in(app.relay)) {
  if (app.apps.apps_page != AppsPage::Hub || app.apps.hub_tab != hub::kRoomsTab) return;
  for (auto& r : app.services.collab->list_rooms()) {
    hub::HubRoom room;
    room.workspace_id = std::move(r.workspace_id);
    room.title = std::move(r.title);
    room.write = r.write;
    room.state = static_cast<hub::HubRoom::State>(r.state);
    for (auto& g : r.guests) room.guests.push_back(std::move(g.name));
    room.branch = std::move(r.branch);
    room.merge_state = std::move(r.merge_state);
    room.link = std::move(r.link);
    room.passcode = std::move(r.passcode);
    room.session_id = std::move(r.room_session_id);
    rooms.push_back(std::move(room));
  }
}
views::PickersView::PickersView(const App& app) : ViewFacts(app) {
  if (const auto& form = app.sessions.new_session) {
    DraftPicks& d = draft.emplace();
    d.workspace = form->workspace;
    d.pending_path = form->pending_path;
    d.preset = form->preset;
    d.permission = form->permission;
    if (form->model) d.model = std::pair{form->model->provider, form->model->model};
    d.staged_reasoning = form->staged_reasoning;
    d.staged_reasoning_set = form->staged_reasoning_set;
  }
  if (const auto& pending = app.models.pending_model_selection) pending_effort = pending->reasoning_effort;
}
models_view::ModelsView::ModelsView(const App& app) : ViewFacts(app), models(app.models) {}
JobsView::JobsView(const App& app) : ViewFacts(app), terminal(app.terminal) {}
RootViewInput::RootViewInput(const App& app) : ViewFacts(app), window(app.window) {}
LightboxView::LightboxView(const App& app)
    : ViewFacts(app),
      pictures(app.pictures),
      shown(app.viewer_picture()),
      index(current_picture_index(app)),
      picker(app.cast.picture_picker) {
  if (app.files.pane.image) pane_image_name = app.files.pane.image->name;
  pane_shows_file = files_feature::pane_shows_file(app.files);
  if (index) gallery = session_pictures(app);
}
self_update::UpdateView::UpdateView(const App& app)
    : ViewFacts(app),
      updates(app.updates),
      offer(app.updates.updater.offer),
      sidebar_visible(app.window.sidebar_visible) {}

bool apps_page_open(const App& app) { return app.apps.apps_page != AppsPage::None; }
AppsPage open_apps_page(const App& app) { return app.apps.apps_page; }
std::uint64_t unix_seconds_now(const App& app) { return app.services.clock->unix_seconds(); }
bool guest_room_page_open(const App& app) { return app.apps.apps_page == AppsPage::GuestRoom; }
bool terminal_pane_open(const App& app) { return app.terminal.terminal_pane; }
bool reminders_panel_open(const App& app) { return app.terminal.open_schedules_at_start; }
bool jobs_panel_open(const App& app) { return overlay_is<overlay::JobsPanel>(app.overlay); }
DialogKind open_modal(const App& app) { return open_dialog(app.overlay); }
const std::string& current_branch(const App& app) { return app.git.current_branch_text; }
bool branch_panel_open(const App& app) { return overlay_is<overlay::BranchPanel>(app.overlay); }

std::optional<NewSessionChoices> new_session_choices(const App& app) {
  const auto& form = app.sessions.new_session;
  if (!form) return std::nullopt;
  NewSessionChoices choices{form->creating, form->workspace || form->pending_path, form->permission, std::nullopt};
  if (form->model) choices.model = form->model->model;
  return choices;
}
bool new_session_form_open(const App& app) { return app.sessions.new_session.has_value(); }

std::uint8_t shortcut_capture_slot(const App& app) { return app.settings.shortcut_capture_slot; }
bool system_shortcuts_registered(const App& app) { return app.settings.shortcuts_registered; }
std::uint8_t settings_section(const App& app) { return app.settings.settings_section; }
bool files_pane_holds_picture(const App& app) {
  const auto& pane = app.files.pane;
  return pane.image || pane.image_key || pane.shown;
}
bool git_failure_dialog_open(const App& app) { return app.git.git_failure_dialog.has_value(); }
bool file_tree_prompt_open(const App& app) {
  const auto& tree = app.files.tree;
  return tree.scope && (tree.name_prompt || tree.pending_trash);
}
bool new_session_form_locked(const App& app) { return app.sessions.new_session && app.sessions.new_session->locked; }
bool sidebar_search_open(const App& app) { return app.sessions.sidebar_search_open; }
BodyDialog body_dialog_shown(const App& app) {
  if (self_update::update_dialog_shown(app)) return BodyDialog::Update;
  if (app.cast.cast_choice) return BodyDialog::CastTarget;
  if (git::failure_dialog_open(app.git)) return BodyDialog::GitError;
  if (overlay_is<overlay::UpdateDialog>(app.overlay)) return BodyDialog::About;
  if (pairing_snapshot(app.relay.pairing_service).pending_request) return BodyDialog::PairingRequest;
  if (app.composer.queue_restore_offer) return BodyDialog::QueueRestore;
  return BodyDialog::None;
}
bool transcript_uncovered(const App& app) {
  return app.session_model.selected_session_id && app.session_model.open_session && !app.overlay &&
         !app.trajectory_view && app.apps.apps_page == AppsPage::None && !app.pictures.picture_viewer_open &&
         !app.files.code_view && !app.files.code_reader && !app.files.markdown_reader && !app.git.git_failure_dialog &&
         !app.composer.queue_editor;
}
std::optional<std::uint64_t> hovered_transcript_item(const App& app) { return app.transcript.hovered_transcript_item; }
std::optional<std::string> ticket_roles_text(const App& app, ui::UiLanguage language) {
  if (!app.tickets.list.me) return std::nullopt;
  return tickets_feature::role_badge_text(*app.tickets.list.me, language);
}
std::optional<std::string> signed_in_account_name(const App& app) {
  auto named = [](std::string_view name) -> std::optional<std::string> {
    std::string trimmed(base::trim_unicode(name));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  if (app.tickets.list.me)
    if (auto name = named(app.tickets.list.me->display)) return name;
  if (auto relay = relay_panel::relay_account_name(app.relay)) return named(*relay);
  return std::nullopt;
}
std::optional<PanePictureShown> pane_picture_shown(const App& app) {
  const auto& pane = app.files.pane;
  if (pane.open == 0 || !pane.shown || !pane.image) return std::nullopt;
  return PanePictureShown{*pane.shown, pane.image_key.value_or(std::string()), &*pane.image};
}
toolkit::Element session_header_of(const App& app) { return view_session_header(app); }
bool has_own_host_link(const App& app) { return app.host_link.has_value(); }
std::uint8_t relay_link_status(const App& app) { return relay_panel::relay_link_code(app.relay); }
std::optional<std::string> relay_account(const App& app) { return relay_panel::relay_account_name(app.relay); }
const CollabRooms& collab_rooms(const App& app) { return *app.services.collab; }
std::size_t open_tickets(const App& app) { return tickets_feature::open_ticket_count(app.tickets); }
std::optional<std::string> App::account_display_name() const { return signed_in_account_name(*this); }
const std::optional<NoticeText>& notice_line(const App& app) { return app.window.notice_line; }
const std::optional<StatusNotice>& status_notice(const App& app) { return app.window.status_notice; }
const std::string& host_address_text(const App& app) { return app.window.host_address_text; }
float session_area_width(const App& app) {
  float w = app.window_size.width;
  if (app.window.sidebar_visible) w -= app.prefs.sidebar_width;
  // The side pane beside the session: the file preview, else the files pane, else the plan
  // document (the project tree lives in the rail); and the trajectory's record panel after it.
  if (app.files.file_preview || app.files.pane.open || app.files.markdown_reader) w -= app.prefs.preview_pane_width;
  if (app.trajectory_view && app.session_model.open_session && app.transcript.hovered_transcript_item)
    w -= app.prefs.preview_pane_width;
  return w;
}
const std::optional<NoticeText>& host_address_error(const App& app) { return app.window.host_address_error; }
bool todos_expanded(const App& app) { return app.transcript.todos_expanded; }
bool markdown_reader_open(const App& app) { return app.files.markdown_reader.has_value(); }
std::optional<DesktopReach> desktop_reach(const App& app) {
  const auto& caps = app.settings.desktop_capabilities;
  if (!caps) return std::nullopt;
  return DesktopReach{caps->can_open, caps->is_local};
}
DiagramRenderCache* shared_diagram_cache(const App& app) { return app.transcript.diagram_cache.get(); }

std::optional<CastOfferView> cast_offer_view(const App& app) {
  const auto& offer = app.cast.cast_offer;
  if (!offer) return std::nullopt;
  return CastOfferView{offer->label.render(app.ui_language), offer->thumbnail,
                       app.cast.cast_second_screen_target.has_value(), app.cast.cast_second_screen};
}

QueuePanelFacts queue_panel_facts(const App& app) {
  return {app.composer.queue_drag != 2, app.composer.queue_editor.has_value(), app.composer.queue_panel_expanded};
}

bool fork_pending(const App& app) { return app.composer.pending_fork.has_value(); }

bool tree_preview_shows(const App& app, const std::string& attachment_id) {
  return app.files.pane.open != 0 && app.files.pane.shown && *app.files.pane.shown == attachment_id;
}

const ViewCache& picture_cache(const App& app) { return app.pictures.view_cache; }

const Picture* loaded_picture(const App& app, const std::string& attachment_id) {
  if (auto it = app.pictures.loaded_attachments.find(attachment_id); it != app.pictures.loaded_attachments.end())
    return &it->second;
  if (auto it = app.pictures.loaded_images.find(attachment_id); it != app.pictures.loaded_images.end())
    return &it->second;
  return nullptr;
}

void add_linked_pictures(const App& app, ui::MarkdownContext& context) {
  for (const auto& [path, picture] : app.pictures.loaded_images)
    if (auto image = decoded_picture(app.pictures.view_cache, picture)) context.local_image_cache.emplace(path, *image);
  // Times as milliseconds before now, now being 0.
  const auto now = app.services.clock->now();
  context.now_ms = 0;
  for (const auto& [path, at] : app.pictures.image_requested_at)
    context.image_load_attempts[path] = -std::chrono::duration<double, std::milli>(now - at).count();
}

bool files_pane_shows(const App& app, const std::string& session_id) {
  return app.files.tree.open && app.files.tree.session_id == session_id;
}

std::optional<double> live_decode_speed(const App& app, const std::string& session_id) {
  if (app.transcript.decode_rate_meter.key != session_id) return std::nullopt;
  return base::rate_meter_estimate(app.transcript.decode_rate_meter, app.services.clock->now());
}

}  // namespace veknative::app
