// The App: the whole state of the main window, built once by App::create and changed in place by
// App::update for every message. Views read it; background tasks get copies and answer with
// messages; services of other threads are reached through handles and small interfaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/composer/records.hpp"
#include "app/preview/display_power.hpp"
#include "app/core/frame_log.hpp"
#include "app/frame_state.hpp"
#include "app/cast/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/terminal/state.hpp"
#include "app/guest_room/room.hpp"
#include "app/window/input.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/services.hpp"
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

// A room this computer joined as a guest (collab-guest.json).
struct GuestRoom {
  std::string room_base;
  std::string slug;
  std::string cookie;
  std::optional<std::string> title;
  std::string tier = "read";
  std::string role = "viewer";
  std::uint64_t last_seen_ms = 0;
  friend bool operator==(const GuestRoom&, const GuestRoom&) = default;
};
// The rooms of collab-guest.json; a missing, unreadable or malformed file gives none.
std::vector<GuestRoom> read_guest_rooms(const std::filesystem::path& file);

struct CollabRoomsState {
  std::vector<GuestRoom> rooms;
  std::optional<std::string> current_room_key;  // "<room_base>|<slug>" of the open remote room
  std::shared_ptr<GuestRoomLink> guest_connection;  // the open link to the joined room
  GuestRoomState room;                              // what the link has told of the room
};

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

// A key chord: the two screenshot chords are the only chords the user defines.
using Shortcut = startup::Shortcut;

// Which panels, menus and dialogs are open and where, the layout and the start-up switches.
struct ViewFlags {
  bool session_actions_menu_open = false;
  toolkit::Point session_actions_menu_anchor;
  bool frame_log_enabled = false;
  mutable std::optional<FrameLog> frame_stats;  // present only while frame timing is on; the view updates it
};

// A new session waiting for a listed workspace; `workspace_id` none: any workspace will do.
struct PendingNewSession {
  std::optional<std::string> workspace_id;
};

// What the composer holds for one session (or for the new-session form): text and staged files.
struct ComposerDraft {
  std::string text;
  std::vector<ComposerFile> files;
  std::vector<ComposerImage> images;
  friend bool operator==(const ComposerDraft&, const ComposerDraft&) = default;
};

// A first prompt held back until the new session exists.
struct HeldPrompt {
  std::string text;
  std::vector<ComposerFile> files;
  std::vector<ComposerImage> images;
};

// A fork that is opening, with what goes back into the composer when it completes.
struct PendingFork {
  std::optional<ComposerDraft> restore;
  bool rewind = false;  // a fork from before one message
  std::vector<protocol::AttachmentRef> images;  // the rewound message's images, loaded again
};

// A menu or popover anchored at the pointer, for one target (a session or a workspace id).
struct AnchoredTarget {
  std::string id;
  toolkit::Point anchor;
  friend bool operator==(const AnchoredTarget&, const AnchoredTarget&) = default;
};

// An open flag with the point it is anchored at.
struct AnchoredFlag {
  bool open = false;
  toolkit::Point anchor;
};

// The new-session form; the App holds one while the form is open.
struct NewSessionForm {
  std::optional<std::string> workspace;      // the form's workspace id
  std::optional<std::string> pending_path;   // a picked folder that is not yet a workspace
  std::optional<std::string> preset;         // agent preset id
  std::optional<vek::wire::ModelSelection> model;
  std::optional<std::string> staged_reasoning;
  bool staged_reasoning_set = false;
  std::optional<std::string> permission;
  AnchoredFlag workspace_menu;
  AnchoredFlag agent_menu;
  bool creating = false;  // the first prompt was sent and the session is being created
  bool locked = false;    // the form cannot be left with Escape
};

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
  // downloaded once (no task while a download runs).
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

  // ---- state ----
  model::SessionModel session_model;
  std::optional<HostLink> host_link;
  std::optional<HostEndpoint> host_endpoint;
  std::optional<HostEndpoint> pending_relay_host;
  HostRuntimeInfo host_runtime;
  std::optional<startup::RelayGuiStartup> relay_startup;  // taken from the start-up slot at creation
  std::optional<std::string> relay_trusted_host;         // remembered in relay-gui.json
  CollabRoomsState collab_rooms;
  TranslationRegistry translations;
  ViewFlags view_flags;
  AppServices services;
  std::filesystem::path config_root;
  std::optional<queue_store::QueueStore> queue_store;

  bool ui_language = false;  // true: Chinese
  std::uint8_t appearance = 0;  // 1 light, else dark
  toolkit::Point cursor_position;
  toolkit::Size window_size{1280.0f, 860.0f};
  float sidebar_width = 272.0f;
  bool sidebar_drag = false;
  bool right_panel_drag = false;
  bool right_splitter_hover = false;  // the pointer is over a side pane's splitter strip
  float sidebar_drag_offset = 0.0f;
  float right_panel_drag_offset = 0.0f;
  std::optional<std::string> shortcut_notice;
  float preview_pane_width = 380.0f;
  float transcript_viewport_height = 760.0f;
  float scale_factor = 1.0f;
  std::uint16_t font_size = 14;
  Shortcut crop_shortcut{true, false, true, "s"};
  Shortcut fullscreen_shortcut{true, false, true, "f"};
  std::optional<std::string> shortcut_error;
  bool shortcuts_registered = false;
  bool preferences_ready = false;
  std::uint8_t keep_awake_mode = 1;
  std::optional<std::string> composer_reasoning;
  std::optional<std::string> notice_line;
  bool no_gradients = false;
  std::string default_permission = "workspace-write";
  std::string tool_step_collapse = "after";
  bool tool_step_detailed = true;  // tool steps are shown detailed (else compact)
  std::string send_while_busy = "queue";
  bool code_workspace_view = true;  // the trajectory tab is offered
  std::uint64_t thinking_preview_lines = 5;
  std::uint64_t transcript_item_limit = 200;

  // start-up switches
  bool open_files_at_start = false, open_settings_at_start = false, pick_image_at_start = false,
       trajectory_view = false, virtualized_transcript = false, auto_session = false,
       new_model_at_start = false;
  std::optional<std::string> remembered_session;
  std::optional<std::string> startup_cwd;

  // tick
  toolkit::Animated<float> anim_phase = 0.0f;  // spinners, pulses and shimmers; views read it
  toolkit::Animated<std::uint32_t> tick_count = 0;
  std::uint64_t commands_sent = 0;    // Host commands sent so far
  std::uint8_t settle_ticks = 2;      // ticks that still build a view after a change
  std::uint64_t view_minute = 0;      // the wall-clock minute the relative times were shown at
  bool tick_activity = false;         // a step of this tick took in events or changed a view's input
  std::uint64_t receiver_poll_secs = 0;
  std::uint64_t seen_model_revision = 0;
  std::uint32_t catalog_poll_ticks = 0;
  std::uint8_t model_selection_wait = 0;
  std::uint8_t permission_preset_wait = 0;
  bool transcript_ready = false;
  bool scroll_pending = false;
  bool transcript_jump_pending = false;
  float transcript_offset = 0.0f;
  bool transcript_follow = false;
  // transcript view
  bool show_reasoning = false;        // replies show their reasoning (message 360)
  std::optional<std::uint64_t> hovered_item;             // seq of the entry under the pointer (469, 471)
  // The scrubber's hover (message 410): tag 1 with a turn number while a turn mark is hovered, tag 0
  // when none is; the anchor is the pointer position at that moment.
  std::uint32_t transcript_context_tag = 0;
  std::uint64_t transcript_context = 0;
  std::optional<toolkit::Point> transcript_context_anchor;
  bool platform_me_requested = false;
  bool platform_me_known = false;  // a tickets identity is known
  bool default_workspace_requested = false;
  bool catalog_requested = false;
  bool presets_requested = false;
  bool startup_session_requested = false;
  bool image_picked = false;
  bool auto_selected = false;
  std::optional<std::string> projections_session;
  std::optional<vek::wire::ModelSelection> pending_model_selection;
  std::optional<std::string> pending_permission_preset;
  std::optional<PendingNewSession> pending_new_session;
  bool drag_active = false;
  bool pointer_over_drop = false;
  bool file_drag_markdown = false;  // the dragged file is a Markdown document
  std::uint8_t apps_page = 255;  // 255: no page of the apps surface is open

  // Host replies that end a wait (plugins, completion, settings, models)
  PluginPanelState plugin_panel;
  std::optional<CompletionResult> completion_result;
  std::optional<std::string> pending_default_preset;  // chosen before the settings view arrived
  std::optional<std::string> cloud_config_text;
  std::optional<std::string> cloud_state;  // the applied cloud storage configuration
  std::uint64_t models_added_count = 0;    // models sent by the last add request
  std::uint8_t settings_section = 0;       // 3: models
  std::map<std::string, PendingAttachmentLoad> pending_attachment_loads;  // by attachment id
  std::vector<Task> reply_tasks;  // work that Host replies started; the tick returns it

  // services started with the window
  std::shared_ptr<LanGateway> lan_gateway;
  RelayAccountForm account_form;
  UpdaterSettings updater_settings;
  std::vector<std::string> earlier_copies;  // other copies of the program ahead on the search path

  // start-up operations and page loads of the tick
  bool settings_opened = false;
  bool capabilities_requested = false;
  bool apps_page_loaded = false;
  bool plugins_requested = false;
  std::uint8_t hub_tab = 0;
  bool new_model_opened = false;
  bool catalog_loading = false;  // the public model catalogue is being downloaded

  // Media of the selected session: attachments and linked pictures that arrived, and what was
  // asked for (once per session; emptied when the selection changes).
  std::map<std::string, Picture> loaded_attachments;  // by attachment id
  std::set<std::string> requested_attachments;
  std::map<std::string, Picture> loaded_images;  // by local path
  std::set<std::string> requested_images;
  std::map<std::string, std::chrono::steady_clock::time_point> image_requested_at;
  std::optional<std::chrono::steady_clock::time_point> media_scan_at;
  // The Host's desktop (none until the Host answered) and whether it shares this computer's files
  // (0 not yet known, 1 yes, 2 no).
  std::optional<protocol::ev::DesktopCapabilitiesLoaded> desktop_capabilities;
  std::uint8_t local_files = 0;

  // Global shortcuts and the push that waits for its AI change summary.
  std::shared_ptr<ShortcutEvents> shortcut_events;
  std::optional<CompletionResult> summary_request;         // the summary's answer, for the tick
  // Texts of selectable blocks by block id, recorded by the views that draw them.
  std::shared_ptr<std::map<std::uint64_t, std::string>> selectable_texts =
      std::make_shared<std::map<std::uint64_t, std::string>>();
  std::optional<std::uint8_t> phone_auth_focus;  // the relay panel's focused control

  // derived view content, rebuilt only when its cache key changes
  std::optional<std::string> reply_text;  // the selected session's streaming reply
  std::optional<toolkit::markdown::Document> reply_markdown;
  std::size_t reply_markdown_len = 0;
  std::uint64_t derived_builds = 0;  // markdown parses done for derived content
  std::shared_ptr<DiagramRenderCache> diagram_cache;  // laid-out diagrams the views draw

  // Rectangles the views record while drawing (one frame late for the next build): the session
  // tab row, the whole composer (the drop target) and the composer's permission-preset chip.
  std::shared_ptr<toolkit::MeasureCell> tab_row_bounds = std::make_shared<toolkit::MeasureCell>();
  std::shared_ptr<toolkit::MeasureCell> composer_bounds = std::make_shared<toolkit::MeasureCell>();
  std::shared_ptr<toolkit::MeasureCell> presets_anchor_cell = std::make_shared<toolkit::MeasureCell>();
  // The decode throughput of the live stream, for the usage strip's speed.
  vek::wire::RateMeter decode_rate_meter;

  // session switch resets
  std::optional<std::string> view_session;
  std::optional<std::string> caches_session;
  // The text selection of a selectable transcript block (the pointer grab of message 416): the
  // grab's handle and companion word, the block's id, and the start and current byte offsets.
  struct TranscriptSelection {
    std::uint64_t handle = 0, companion = 0, id = 0;
    double start = 0, current = 0;
    friend bool operator==(const TranscriptSelection&, const TranscriptSelection&) = default;
  };
  std::optional<TranscriptSelection> transcript_selection;
  struct ItemNotice {
    std::string text;
    std::optional<std::string> detail;
    std::string item_key;
    std::uint8_t countdown = 0;
  };
  std::optional<ItemNotice> item_notice;
  std::optional<QueueEditor> queue_editor;
  std::uint8_t queue_drag = 2;  // 2: no drag
  std::optional<std::string> queue_update_in_flight;
  std::uint64_t view_scroll_hint = 0;
  bool todos_expanded = false;
  std::set<std::string> expanded_tool_steps;
  std::map<std::uint64_t, bool> tool_group_expanded;
  std::uint64_t cache_generation = 0;  // raised when the session's render caches are cleared
  bool picture_viewer_open = false;
  std::optional<std::string> viewer_composer_image;
  std::optional<std::pair<std::string, std::string>> viewer_linked;
  bool viewer_loading = false;
  std::optional<std::string> picture_action_status;
  std::map<std::string, std::vector<std::vector<std::string>>> question_answers;
  std::map<std::pair<std::string, std::uint64_t>, std::string> question_custom_answers;
  std::map<std::string, std::uint64_t> question_index;
  // sessions, menus and the new-session form
  std::optional<NewSessionForm> new_session;  // none: the form is closed
  std::optional<HeldPrompt> pending_first_prompt;
  std::optional<std::string> pending_project_path;
  std::optional<PendingFork> pending_fork;
  toolkit::EditorContent composer_editor;
  std::vector<ComposerFile> composer_files;
  std::vector<ComposerImage> composer_images;
  std::optional<std::string> composer_notice;  // shown with the composer (delivery and blocked-turn notices)
  std::optional<std::string> prompt_notice;    // the Host's refusal, shown in the session header strip
  PromptRoad prompt_road;
  PromptQueueState prompt_queue;
  bool queue_panel_expanded = false;
  std::optional<QueueDrag> queue_drag_item;  // with `queue_drag`: 0 started, 1 over an index, 2 none
  bool screenshot_busy = false;
  bool window_handle_requested = false;
  std::optional<toolkit::NativeHandle> window_handle;
  std::optional<std::string> composer_owner;  // the session the composer's content belongs to
  std::map<std::optional<std::string>, ComposerDraft> composer_drafts;
  std::optional<AnchoredTarget> session_menu;
  std::optional<AnchoredTarget> workspace_menu;
  AnchoredFlag tasks_menu;
  AnchoredFlag plus_menu;
  AnchoredFlag permission_picker;
  AnchoredFlag reasoning_picker;
  std::uint32_t model_picker_open = 0;
  std::uint8_t modal = 0;  // 0 none, 1 session rename, 2 settings, 6 workspace rename
  std::string session_rename_text;
  std::optional<std::string> workspace_rename_target;
  std::string workspace_rename_text;
  std::set<std::uint64_t> expanded_items;
  std::set<std::string> expanded_agents;
  std::optional<std::string> hovered_session;
  std::optional<std::string> hovered_workspace;
  bool ungrouped_header_hovered = false;  // the pointer is over the "Ungrouped" group header
  bool sidebar_flag = false;              // archived sessions are listed in the sidebar
  bool sidebar_search_open = false;       // the sidebar's search box is shown
  bool sidebar_sort_by_title = false;     // sidebar rows are sorted by title
  std::set<std::string> collapsed_sidebar_groups;  // group keys: a workspace id or "other"
  bool subagents_panel_open = false;
  bool usage_popover_open = false;
  std::string session_search_text;
  std::string session_search_sent;
  std::map<std::uint64_t, CachedMarkdown> markdown_cache;  // parsed replies of the open session, by seq

  CastSlice cast;          // casting from the window: the offer, the display choice
  FilesSlice files;        // the files pane, the explorer, the previews and the readers
  GitSlice git;            // the branch panel and the git error dialog
  TerminalSlice terminal;  // the terminal pane, the jobs panel and the reminders

  // the main window's layers: what opens each dialog, card, panel, popover and reader
  bool sidebar_visible = true;
  bool window_maximized = false;
  std::uint8_t open_menu = 255;  // the open title-bar menu (0 application .. 4 Help, 5 capture), 255 none
  toolkit::Point menu_anchor;
  std::uint8_t settings_dropdown = 255;  // the drop-down list open over the settings window, 255 none
  std::optional<toolkit::Point> dropdown_anchor;
  bool apps_launcher_open = false;      // the apps panel
  bool update_overlay_open = false;     // the About dialog
  UpdateState update_state;
  std::shared_ptr<PairingService> pairing_service;
  std::optional<QueueRestoreOffer> queue_restore_offer;
  bool sign_in_panel_open = false;       // the mobile access panel
  toolkit::Point sign_in_panel_anchor;
  toolkit::Point subagents_panel_anchor;
  toolkit::Point usage_popover_anchor;
  toolkit::Point model_picker_anchor;
  std::optional<std::string> workspace_delete_pending;
  std::optional<toolkit::Point> delete_confirm_anchor;  // none: the confirmation is centred
  std::optional<LinkPrompt> link_prompt;
  std::optional<SharePanel> share_panel;
  RelayBadgeState relay_badge;

  // keyboard, links, pointer, readers, popovers and keep-awake
  std::uint32_t keyboard_modifiers = 0;    // the modifier bits last reported
  std::uint8_t shortcut_capture_slot = 2;  // 0 or 1 while the shortcuts editor captures that chord
  std::optional<std::string> notice_text;  // the last short confirmation ("copied to the clipboard")
  std::shared_ptr<TextClipboard> clipboard = std::make_shared<TextClipboard>();
  std::function<Status(std::string_view)> open_url;  // none: the system's browser
  bool sidebar_splitter_hover = false;
  std::optional<std::uint64_t> hovered_transcript_item;
  bool plugin_add_open = false;
  bool experimental_plugins_shown = false;
  std::uint32_t delete_confirm_from_menu = 0;
  bool sidebar_pressed = false;
  std::optional<Picture> preview_image;  // the picture of the file tree preview
  std::optional<std::string> preview_image_key;
  platform::KeepAwakeGuard keep_awake;
  std::optional<std::chrono::steady_clock::time_point> keep_awake_checked_at;
  // display power: the policy of the phone-preview settings, the state applied for the phone and
  // the exchange folder shared with the Host's phone-preview bridge
  DisplayConfig display_config;
  DisplayPowerState display_power;
  std::optional<std::filesystem::path> preview_dir;
  std::optional<std::chrono::steady_clock::time_point> display_power_ticked_at;
  std::shared_ptr<platform::PowerCalls> power_calls;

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
