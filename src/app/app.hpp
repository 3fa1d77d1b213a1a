// The App: the whole state of the main window, built once by App::create and changed in place by
// App::update for every message. Views read it; background tasks get copies and answer with
// messages; services of other threads are reached through handles and small interfaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/composer/records.hpp"
#include "app/preview/display_power.hpp"
#include "app/core/frame_log.hpp"
#include "app/frame_state.hpp"
#include "app/apps/state.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/guest_room/state.hpp"
#include "app/models/state.hpp"
#include "app/pickers/state.hpp"
#include "app/pictures/state.hpp"
#include "app/preview/state.hpp"
#include "app/relay/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/tickets/state.hpp"
#include "app/transcript/state.hpp"
#include "app/update/state.hpp"
#include "app/window/state.hpp"
#include "app/guest_room/room.hpp"
#include "app/window/input.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/language.hpp"
#include "app/core/services.hpp"
#include "app/core/ui_prefs.hpp"
#include "host/host_version.hpp"
#include "app/window/layers.hpp"
#include "model/session_model.hpp"
#include "platform/keep_awake.hpp"
#include "protocol/channel.hpp"
#include "protocol/client.hpp"
#include "queue_store/queue_store.hpp"
#include "protocol/host_command.hpp"
#include "protocol/host_event.hpp"
#include "startup/preferences.hpp"
#include "startup/relay_startup.hpp"
#include "toolkit/animated.hpp"
#include "toolkit/core.hpp"
#include "toolkit/markdown.hpp"
#include "toolkit/task.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widget.hpp"
#include "vek/wire/rpc.hpp"
#include "vek/wire/rate_meter.hpp"

namespace veknative::startup {
struct CliOptions;
}

namespace veknative::app {

using toolkit::Task;
using HostEndpoint = vek::wire::HostEndpoint;
// Which Host the App works with: its source, version, commit, path and note.
using HostRuntimeInfo = host::HostVersionRecord;

// The App's pair of queue ends of the Host client: commands out, events in.
struct HostLink {
  protocol::Sender<protocol::HostCommand> commands;
  protocol::Receiver<protocol::HostEvent> events;
  std::shared_ptr<protocol::HostClient> client;  // the running client's thread, when one was spawned
};

// Queues one command for the Host client; dropped when no client runs or it has stopped.
void send_host_command(const std::optional<HostLink>& link, protocol::HostCommand command);

struct PictureRecord;  // pictures.hpp
class DiagramRenderCache;  // diagram_fit.hpp

// A reply's text for export, or why there is none.
struct ReplyText {
  std::optional<std::string> text;
  std::string error;
};

// Translation catalogs from the configuration root's "i18n" folder.
struct TranslationRegistry {
  // namespace -> lower-case locale tag -> key -> text
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> catalogs;
  std::uint64_t revision = 0;
  bool chinese = false;
};
// Loads every "<namespace>/<file>.json"; the number of files stored, or the first error text.
Result<std::size_t, std::string> load_translation_catalogs(TranslationRegistry& registry,
                                                           const std::filesystem::path& folder);
// A text of a namespace's catalogue: under "zh" while the interface is Chinese, else (or when
// missing there) under "en".
std::optional<std::string> localized_meta_text(const TranslationRegistry& registry, std::string_view name_space,
                                               std::string_view key);

// What the App is built from: the command line's switches and texts and the known Host.
struct AppInputs {
  HostEndpoint host_endpoint;
  std::optional<std::string> session;  // --session
  std::optional<std::string> cwd;      // --cwd
  bool zh = false;
  bool light = false;
  bool open_files = false, open_settings = false, pick_image = false, trajectory = false,
       virtualized = false, auto_session = false, open_terminal = false, open_jobs = false,
       open_schedules = false, new_model = false;
  float window_width = 1440.0f;
  float window_height = 900.0f;
  bool relay_given = false;  // --relay
  std::optional<std::string> relay_url, relay_account, relay_password, invite;
  std::optional<std::string> update_server, update_source, update_manifest, update_channel;
  static AppInputs from_cli(const startup::CliOptions& cli, HostEndpoint endpoint);
};

// Where the App finds its files and how it reaches the Host: the real program uses the
// configuration root and spawns the Host client; tests hand in a temporary root and a fake link.
struct AppEnvironment {
  std::filesystem::path config_root;
  std::optional<startup::Preferences> preferences;  // none: load_preferences()
  std::function<std::optional<HostLink>(const HostEndpoint&)> connect_host;  // none: spawn the client
  std::function<std::optional<std::string>(const char*)> env;                // none: the process environment
  std::optional<std::filesystem::path> queue_database;  // none: the usual place of the prompt queue
  AppServices services;
};

class App final : private Queries {
 public:
  using Message = app::Message;

  // App::new: the state for a known Host and the task the window starts with.
  static std::pair<std::unique_ptr<App>, Task> create(AppInputs inputs, AppEnvironment environment);
  ~App();

  // The update function: every message passes here exactly once, on the main thread.
  Task update(Message message);
  // The widget tree of the next frame (the root view), timed while frame timing is on.
  toolkit::Element view() const;
  // The 33 ms tick, the window event filters and the window's resize events.
  toolkit::Subscription subscription() const;
  // The window's theme: the design's own of the current appearance.
  toolkit::Theme theme() const;
  // Draws the root view; the window's view module installs it.
  std::function<toolkit::Element(const App&)> root_view;

  // Host events: the tick's drain and the handler of one event.
  // Folds the queued Host events; the number of events taken.
  std::size_t drain_host_events();
  void on_host_event(protocol::HostEvent event);
  void send(protocol::HostCommand command) {
    ++commands_sent;
    send_host_command(host_link, std::move(command));
  }
  // What a feature's handler is given (the core's facts, the App's answers to its questions, the
  // ports and the sink), and the carrying out of the effects it put into the sink, in order: Host
  // commands are sent, the App's own operations done, and tasks run after the handler's own.
  Context context(EffectSink& effects);
  Task carry_out(std::vector<Effect> effects, Task task);

  // Operations of the tick.
  Task tick();
  void auto_select_session();
  void reset_session_view();
  void reset_session_caches();
  void prune_question_state();
  void tick_notice();
  void close_picture_viewer();
  void close_branch_panel();
  void flush_frame_log();
  void refresh_reply_text();
  void refresh_tree_preview();
  void clear_global_shortcuts();

  // Sessions, the new-session form and projects.
  void open_session(const std::string& session_id);        // the sidebar's open, with the view resets
  void open_found_session(const std::string& session_id);  // a search result: the form stays
  void open_new_session_form(std::optional<std::string> workspace_id);
  void close_new_session_form();
  void add_project(const std::string& folder);
  Task start_folder_picker(bool for_form) const;
  std::optional<std::string> workspace_for_new_session() const;
  void sync_new_session_draft();
  void create_session_in(std::optional<std::string> workspace_id);
  void swap_composer_draft(const std::optional<std::string>& session_id);
  bool request_fork(const std::string& session_id, std::optional<std::uint64_t> at_seq,
                    std::optional<ComposerDraft> restore);
  void search_sessions(const std::string& text);
  // The window's operations: clipboard copies, rewinding, keep-awake, the transcript's markdown
  // cache, the working folder of folder-bound features, the file tree and the viewer's picture.
  void copy_text(const std::string& text, const std::string& confirmation);
  bool copy_code_to_clipboard(const std::string& text);
  void rewind_to_message(std::uint64_t seq, bool edit);
  void update_keep_awake(bool force);
  // Display power for the phone preview: a new policy is applied at once (true when the report
  // changed); the tick step polls the phone's request at most once a second and rewrites the
  // state file after a changed report; the settings toggle flips one policy flag (0 off,
  // 1 keep_awake, 2 phone_control, 3 restore_on_leave) and saves it (false, with the error on the
  // status line, when that failed).
  bool set_power_flags(const DisplayConfig& config);
  // True when the display state changed.
  bool display_power_tick();
  bool toggle_display_policy(std::uint8_t selector);
  platform::PowerCalls& display_power_calls();  // made on first use when none was given
  void refresh_transcript_markdown();
  std::optional<std::string> current_working_folder() const;
  std::optional<std::string> working_folder() const override { return current_working_folder(); }
  // The purposes of the completion requests sent and not yet answered, oldest first.
  std::deque<std::string> completion_purposes;
  std::optional<std::string> write_clipboard(const std::string& text) const override {
    return window.clipboard->write_text(text);
  }
  Task open_file_tree();
  void clear_sessions(std::vector<std::string> ids);
  void set_screenshot_chord(std::uint8_t slot, Shortcut chord);
  void pointer_grab(const PointerGrab& grab);
  std::optional<Picture> viewer_picture() const;
  // The Escape key: closes the first open overlay of the priority list (the overlays that exist
  // so far), topmost first.
  Task close_topmost_overlay();
  // Writes the interface preferences (chords, widths, reasoning, gradients, keep-awake).
  void save_ui_preferences();
  // Host replies: the default permission preset and the cloud storage configuration.
  void read_default_permission_preset();
  void save_default_permission(const std::string& preset);
  void apply_cloud_config(const std::string& config);
  // Start-up operations and requests of the tick.
  void open_settings_at_start_once();
  void open_files_at_start_once();
  Task open_new_model_at_start_once();
  // The new-model form: a fresh form replaces the open one, the settings window shows its Models
  // section and the Host is asked for its providers and settings; the public model catalogue is
  // loaded once (no task while a load runs) and handed to every form opened later.
  void open_new_model_form();
  Task begin_catalog_download();
  void request_desktop_capabilities();
  void request_missing_media();
  // True when the room link had events.
  bool pump_guest_room_events();
  Task pump_global_shortcuts();
  Task push_change_summary(CompletionResult result);
  // The files pane of a session's working folder.
  void open_files_pane(const std::string& session_id);
  void close_files_pane();
  // The picture viewer: one picture of the session's list, a picture a reply links, an attachment.
  Task show_picture(const PictureRecord& record);
  void show_linked_picture(const std::string& path, const std::string& label);
  Task show_attachment_picture(const std::string& attachment_id);
  // Exporting a reply (by its item index) as Markdown into the downloads folder, or as a PNG card
  // or an HTML page where the save dialog says; every outcome is reported on the reply.
  ReplyText reply_export_text(std::uint64_t index) const;  // the reply's markdown
  std::string reply_file_stem(std::uint64_t index) const;
  void export_reply_markdown(std::uint64_t index);
  Task begin_reply_export(std::uint64_t index, std::uint8_t format);
  void save_reply_png(std::uint64_t index, const std::filesystem::path& path);
  void save_reply_html(std::uint64_t index, const std::filesystem::path& path);
  void report_reply_export(std::uint64_t index, bool ok, const std::string& text,
                           const std::optional<std::string>& path);
  // Copies the selected part of a selectable text ("selection copied" / "nothing selected").
  void copy_text_selection();
  Task load_apps_page();
  void reload_explorer(std::optional<std::string> directory);
  void sync_terminal_size();
  void refresh_file_preview();
  void refresh_code_view();
  // Casting from the window: pages are offered first and cast once the user confirms; a document
  // goes to the display choice at once. With more than one display to choose from, the choice
  // waits in `cast_choice`; failures land in `notice_line`.
  void offer_cast_pages(std::vector<CastPage> pages);
  void start_pending_cast(std::vector<CastPage> pages);
  void launch_cast_display(std::string document, std::string title);
  void cast_display_launch(CastContent content);
  void cast_to_display(const CastContent& content, const std::string& display_id);
  void cast_conversation();
  // Host replies that fail for a file: the read done on this computer's disk instead (when the
  // Host shares its file system), and the mark of a file that has no text to show.
  bool preview_from_local_disk(const std::string& path);
  bool mark_no_text_preview();
  // Moving onto another Host (the relay's): the top-level update applies a pending switch once
  // the App is quiet — no listed session runs and the open session streams no reply.
  bool quiet_for_host_switch() const;
  void switch_to_relay_host(HostEndpoint endpoint);
  // Moves the window onto another Host: a fresh session model and Host client, the services
  // following it; the selected session is followed again.
  void switch_to_host(HostEndpoint endpoint);

  // ---- state ----
  model::SessionModel session_model;
  std::optional<HostLink> host_link;
  std::optional<HostEndpoint> host_endpoint;
  std::optional<HostEndpoint> pending_relay_host;
  HostRuntimeInfo host_runtime;
  CollabRoomsState collab_rooms;
  TranslationRegistry translations;
  AppServices services;
  std::filesystem::path config_root;
  std::optional<queue_store::QueueStore> queue_store;

  UiLanguage ui_language = UiLanguage::English;
  UiPrefs prefs;  // the interface preferences
  std::uint8_t appearance = 0;  // 1 light, else dark
  toolkit::Point cursor_position;
  toolkit::Size window_size{1280.0f, 860.0f};
  bool preferences_ready = false;

  // start-up switches
  bool open_files_at_start = false, open_settings_at_start = false, pick_image_at_start = false,
       trajectory_view = false, virtualized_transcript = false, auto_session = false,
       new_model_at_start = false;
  std::optional<std::string> startup_cwd;

  // tick
  toolkit::Animated<float> anim_phase = 0.0f;  // spinners, pulses and shimmers; views read it
  toolkit::Animated<std::uint32_t> tick_count = 0;
  std::uint64_t commands_sent = 0;    // Host commands sent so far
  std::uint8_t settle_ticks = 2;      // ticks that still build a view after a change
  std::uint64_t view_minute = 0;      // the wall-clock minute the relative times were shown at
  bool tick_activity = false;         // a step of this tick took in events or changed a view's input
  std::uint64_t receiver_poll_secs = 0;

  std::vector<Task> reply_tasks;  // work that Host replies started; the tick returns it

  // the features' records
  AppsSlice apps;            // the apps surface
  CastSlice cast;            // casting from the window: the offer, the display choice
  ComposerSlice composer;    // the composer, its drafts and the prompt queue
  FilesSlice files;          // the files pane, the explorer, the previews and the readers
  GitSlice git;              // the branch panel and the git error dialog
  ModelsSlice models;        // the model catalogue and the selection waiting for the Host
  PickersSlice pickers;      // the composer's pickers and menus
  PicturesSlice pictures;    // the session's pictures and the picture viewer
  PreviewSlice preview;      // keep-awake and the phone preview's display power
  RelaySlice relay;          // relay, mobile access, pairing and sharing
  SessionsSlice sessions;    // the sidebar, the session menus and the new-session form
  SettingsSlice settings;    // the settings window, the global shortcuts, the Host's desktop
  TerminalSlice terminal;    // the terminal pane, the jobs panel and the reminders
  TicketsSlice tickets;      // the tickets identity
  TranscriptSlice transcript;  // the open session's transcript
  UpdateSlice updates;       // the program's updates and the About dialog
  WindowSlice window;        // the window's layout, menus, modal, clipboard and notices

 private:
  App() = default;
  std::function<std::optional<std::string>(const char*)> env_;
  std::function<std::optional<HostLink>(const HostEndpoint&)> connect_host_;  // none: spawn the client
};

// The id of the listed workspace whose folder is `folder` (trailing separators and the folder's
// canonical form are taken into account), or none.
std::optional<std::string> find_workspace_for_path(const App& app, std::string_view folder);

// The sidebar's width limited to 220..(window width - 520, itself limited to 220..420).
float clamp_sidebar_width(float width, float window_width);
// The side pane's width limited to 280..(window width - sidebar - 380, itself limited to 280..680).
float clamp_preview_pane_width(float width, float window_width, float sidebar_width);

// Whether a URL's host is a loopback address ("localhost", 127.x.x.x or ::1).
bool is_loopback_url(std::string_view url);
// Whether a URL's host is this computer: loopback, the address of VEK_RELAY_HOST_BIND (brackets
// removed) or this computer's LAN address, compared without regard to case.
bool host_is_this_machine(std::string_view url, const std::optional<std::string>& relay_host_bind,
                          const std::optional<std::string>& lan_address);

// The kinds whose handler is still the shared no-op of features that are not built yet.
bool is_unbuilt_kind(MessageKind kind);

}  // namespace veknative::app
