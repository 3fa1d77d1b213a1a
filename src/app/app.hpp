// The App: the whole state of the main window, built once by App::create and changed in place by
// App::update for every message. Views read it; background tasks get copies and answer with
// messages; services of other threads are reached through handles and small interfaces.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "app/app_inputs.hpp"
#include "app/frame_state.hpp"
#include "app/kit/input.hpp"
#include "app/records.hpp"
#include "app/core/context.hpp"
#include "app/core/overlay.hpp"
#include "app/core/message.hpp"
#include "app/core/language.hpp"
#include "app/core/services.hpp"
#include "app/core/translations.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/file_writes.hpp"
#include "model/session_model.hpp"
#include "queue_store/queue_store.hpp"
#include "toolkit/widgets/animated.hpp"
#include "toolkit/core.hpp"
#include "toolkit/runtime/task.hpp"
#include "toolkit/runtime/view_times.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::app {

using toolkit::Task;

class App final : private Queries {
 public:
  using Message = app::Message;

  // App::new: the state for a known Host and the task the window starts with.
  static std::pair<std::unique_ptr<App>, Task> create(AppInputs inputs, AppEnvironment environment);
  ~App();

  // The update function: every message passes here exactly once, on the main thread. The
  // messages its handler posts are queued and handled after it, in order, before it returns.
  Task update(Message message);
  // Handles the queued messages in order, each followed by the ones it posts (before those that
  // waited behind it); none while the queue is already being handled (the outer call finishes it).
  Task handle_queued();
  // The widget tree of the next frame (the root view), timed while frame timing is on.
  toolkit::Element view() const;
  // The services' reports (each channel's waker wakes the window), the window's timers while
  // something moves or waits, the window event filters and the window's resize events.
  toolkit::Subscription subscription() const;
  // The window's theme: the design's own of the current appearance.
  toolkit::Theme theme() const;
  // The composer takes typed text when no other field has the keyboard, while a session shows
  // and no menu, dialog or panel is open.
  std::optional<std::string> default_focus() const;
  // Draws the root view; the window's view module installs it.
  std::function<toolkit::Element(const App&)> root_view;

  // Host events: each event waiting on the Host client's channel becomes a message of its own
  // (`HostEventArrived`), in arrival order, and the step after the services' reports follows them
  // once (`ReportsStep`); none waiting, none. The window's subscription hands them to `update` one
  // by one, as the toolkit hands any source's messages.
  static std::vector<Message> host_event_messages(protocol::Receiver<protocol::HostEvent>& events);
  // The same of the App's own Host client (none without one), for a harness that delivers the
  // services' wake-ups itself.
  std::vector<Message> take_host_events();
  // The handler of one such message: the guest rooms' own requests go to the collaboration
  // service, any other event to `on_host_event`. Whether it changed anything the window shows
  // (noted in `host_events_shown` for the step after the services' reports).
  bool take_host_event(protocol::HostEvent event);
  // Routes one Host event to the features that take its kind, the session model's fold among them.
  // False when it changed nothing the window shows: a held session's snapshot, goal or
  // projections that brought nothing new (any other kind is taken to change something).
  bool on_host_event(protocol::HostEvent event);
  // What a feature's handler is given (the core's facts, the App's answers to its questions, the
  // ports and the sink), and the carrying out of the effects it put into the sink, in order: Host
  // commands are sent, the App's own operations done, and tasks run after the handler's own. The
  // App's own operations put their Host commands into a sink too: the carrying out is the one
  // place a command goes onto the Host's command channel.
  Context context(EffectSink& effects);
  Task carry_out(std::vector<Effect> effects, Task task);
  // The work (tasks) that steps of the message being handled started away from its handler's own
  // task (a Host event's steps, a chain that runs a feature's runner): `update` hands it out with
  // that message's task, so no later message or step takes it. `take_started_work` gives what is
  // kept, for a harness that runs one of the App's operations outside a message.
  void keep_started_work(Task task);
  Task take_started_work();

  // Operations of the step; `timer`: the window's timer runs it (animations and counted waits
  // move on).
  Task tick(bool timer = true);
  // Whether the 33 ms timer is wanted now: something animates, waits a number of ticks, or the
  // step catches up after a message.
  bool wants_frame_ticks() const;
  // The earliest deadline of the waits that end on a timer (`msg::WaitsDue`), if one runs.
  std::optional<std::chrono::steady_clock::time_point> next_wait_deadline() const;
  void clear_global_shortcuts();
  // The LAN gateway, pairing, the phone preview's watch and the cast service with its first look at
  // the cast stores; once.
  void start_window_services();
  // The window is closing: every service with threads of its own is asked to end them first, none
  // waited for, so that the joins that follow (the App's destruction) overlap instead of adding up.
  // Idempotent; nothing runs through the services afterwards.
  void request_stop_services();

  // The window's operations: keep-awake, the working folder of folder-bound features and the
  // viewer's picture.
  void update_keep_awake(bool force);
  std::optional<std::string> working_folder() const override;
  CompletionRequests completions;  // sent and not yet answered
  // After a reconnect: when the cards the Host has not sent again are taken as gone.
  std::optional<std::chrono::steady_clock::time_point> cards_settle_at;
  std::optional<std::string> write_clipboard(const std::string& text) const override;
  std::optional<std::string> account_display_name() const override;
  std::optional<Picture> viewer_picture() const;
  // Moving onto another Host (the relay's): the top-level update applies a pending switch once
  // the App is quiet — no listed session runs and the open session streams no reply. The move's
  // task carries the work it started and that of the messages it queued.
  bool quiet_for_host_switch() const;
  Task switch_to_relay_host(HostEndpoint endpoint);
  // Moves the window onto another Host: a fresh session model, client and services; the selected
  // session is followed again (into `effects`; the old client's last command goes out first).
  void switch_to_host(HostEndpoint endpoint, EffectSink& effects);

  // ---- state ----
  model::SessionModel session_model;
  std::optional<HostLink> host_link;
  std::optional<HostEndpoint> host_endpoint;
  std::optional<HostEndpoint> pending_relay_host;
  std::optional<HostRuntimeInfo> host_runtime;  // what started the Host; none until one is known
  TranslationRegistry translations;
  AppServices services;
  std::filesystem::path config_root;
  queue_store::QueueStoreOnDemand queue_store;

  UiLanguage ui_language = UiLanguage::English;
  UiPrefs prefs;                // the interface preferences
  std::uint8_t appearance = 0;  // 1 light, else dark
  toolkit::Point cursor_position;
  toolkit::Size window_size{1280.0f, 860.0f};
  OverlaySlot overlay;  // the one menu, picker or popover open over the window
  bool preferences_ready = false;
  bool window_services_started = false;
  // Where the measured widgets were laid out: the showing runtime's query, else one knowing none.
  const toolkit::LayoutQuery& layout() const { return layout_query_ ? *layout_query_ : toolkit::no_layout(); }
  void attach_layout(const toolkit::LayoutQuery* query) { layout_query_ = query; }
  // The showing runtime's timing of the view builds (none without one), read by the frame log.
  const toolkit::ViewTimes* view_times() const { return view_times_; }
  void attach_view_times(const toolkit::ViewTimes* times);

  // start-up switches
  bool trajectory_view = false, virtualized_transcript = false;

  // tick
  toolkit::Animated<float> anim_phase = 0.0f;  // spinners, pulses and shimmers; views read it
  toolkit::Animated<std::uint32_t> tick_count = 0;
  std::uint64_t commands_sent = 0;  // Host commands sent so far
  // Ticks of the 33 ms timer the step still runs after the last other message.
  static constexpr std::uint8_t kStepsAfterMessage = 16;
  std::uint8_t steps_wanted = kStepsAfterMessage;
  std::uint64_t view_minute = 0;   // the wall-clock minute the relative times were shown at
  bool tick_activity = false;      // a step of this tick took in events or changed a view's input
  bool host_events_shown = false;  // a Host event taken since the last step changed something shown

  FileWrites file_writes;  // the handlers' file writes, on the blocking pool, a lane per path
  // The messages handlers posted (effect::Post), handled after the current one, oldest first.
  std::deque<Message> queued_messages;
  bool handling_queue = false;
  // What the log said of messages dropped: the kinds without a handler and the types of window
  // messages that are no message of the App, each once for this window (dispatch.cpp).
  std::vector<bool> dropped_kinds_said;
  std::set<std::type_index> dropped_types_said;
  // A window message that is no Message of the App (a part of a view whose messages no map above
  // it made the App's) is dropped: the log says so at debug level, once for each type it held.
  void log_foreign_message(const std::type_info& type);
  // What the features following the session model saw last: its revision and its projections',
  // the selected session, whether the transcript is shown. A change posts their kinds (their feature.def) once more.
  struct ModelMarks {
    std::uint64_t revision = ~std::uint64_t{0};  // none yet: the first messages post them
    std::uint64_t projections_revision = 0;
    std::optional<std::string> selected;
    bool transcript_shown = false;
    friend bool operator==(const ModelMarks&, const ModelMarks&) = default;
  };
  ModelMarks followed_marks;

 private:
  std::unique_ptr<FeatureRecords> records_;  // the storage of the records below

 public:
  // the features' records, one per feature.def (app/slices.hpp defines them)
#define VEK_FEATURE_RECORD(Record, member) Record& member;
#define VEK_FEATURE_HANDLERS(list)
#include "app/registry/features.def"
#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD

 private:
  Task handle(Message& message);    // one message through its handler, with the work its steps started
  std::vector<Task> started_work_;  // see keep_started_work
  bool post_model_follows();        // the follows' kinds queued when the session model changed
  // One Host command onto the channel (dropped without a client); only the carrying out calls it.
  void write_command(protocol::HostCommand command);
  // The carrying out's own operations: a clipboard copy, the popovers' closing.
  void copy_text(const std::string& text, const NoticeText& confirmation);
  void close_branch_panel();
  // The records the session model let go are freed on the blocking pool, and after a long
  // transcript's the freed memory goes back to the system (after each Host event's fold).
  void release_spent_records();
  // The tick's steps, in order, into `effects`, which `tick` carries out once they are done.
  Task tick_steps(bool timer, EffectSink& effects);
  App();
  std::function<std::optional<std::string>(const char*)> env_;
  const toolkit::LayoutQuery* layout_query_ = nullptr;
  const toolkit::ViewTimes* view_times_ = nullptr;
  std::function<std::optional<HostLink>(const HostEndpoint&)> connect_host_;  // none: spawn the client
};

}  // namespace veknative::app
