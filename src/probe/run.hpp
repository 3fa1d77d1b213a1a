// The state of one probe run and the handling of each Host event (internal to the probe).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/probe.hpp"
#include "probe/report.hpp"
#include "protocol/client.hpp"
#include "terminal/terminal_screen.hpp"

namespace veknative::probe {

enum class WorkspaceProbeStage { NotStarted, AwaitingCreated, AwaitingRenamed, AwaitingRemoved };

struct ProbeState {
  // The road to a session and the report.
  bool listed = false;
  bool opened = false;
  // The id the prompt went with (empty until it went), and whether the Host has answered it
  // (accepted or refused): a prompt run ends only once it has, so its report never stands for an
  // answer it did not see.
  std::string prompt_request_id;
  bool prompt_answered = false;
  bool prompted() const { return !prompt_request_id.empty(); }
  std::uint32_t events = 0;
  std::uint32_t frames = 0;
  std::uint32_t ops = 0;
  std::optional<std::string> session_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> files_root;
  std::optional<std::string> watch_dir;
  bool session_requested = false;
  bool default_workspace_requested = false;
  bool described = false;
  bool permission_seen = false;

  // Steps inside the open session.
  bool jobs_opened = false, schedules_loaded = false, terminal_requested = false, watch_requested = false,
       files_listed = false, plus_sent = false, permission_sent = false, ops_sent = false;
  bool kill_requested = false;
  bool kill_failed = false;
  bool schedule_delete_sent = false;
  std::vector<std::string> requested_attachments;
  std::uint32_t attachments_requested = 0;
  std::uint32_t attachments_loaded = 0;
  bool upload_seen = false;
  bool file_arrived = false;
  bool bytes_requested = false;
  bool bytes_loaded = false;
  bool watch_done = false;
  std::optional<terminal::TerminalScreen> screen;
  bool terminal_resized = false, sgr_verified = false, terminal_closed = false;

  // Steps on the Host as a whole.
  WorkspaceProbeStage workspace_stage = WorkspaceProbeStage::NotStarted;
  bool workspace_attempted = false;
  std::string requested_path;
  std::optional<std::string> probe_workspace_id;
  bool workspace_removed = false;
  bool settings_write_sent = false;
  bool settings_replaced = false;
  std::optional<protocol::ProviderDirectory> provider_directory;
  std::optional<std::vector<protocol::SettingsNamespaceView>> namespaces;
  bool add_model_sent = false;
  bool models_added = false;
};

// The fixed payloads of the steps.
inline constexpr std::string_view kUploadPromptText = "Take the attached files as context.";
inline constexpr std::string_view kImagePromptText = "Describe the attached images in one line.";
inline constexpr std::string_view kTerminalInput = "printf '\\033[31mhello-terminal\\033[0m\\n'\r";
inline constexpr std::string_view kTerminalMarker = "hello-terminal";
inline constexpr std::string_view kMissingJobId = "job-missing-probe";
inline constexpr std::string_view kMissingScheduleId = "schedule-missing-probe";
inline constexpr std::string_view kWatchFileName = ".vek-probe-watch.txt";
inline constexpr std::string_view kWatchFileContent = "watch probe\n";
inline constexpr std::string_view kWorkspaceFolderPrefix = "veknative-probe-workspace-";
inline constexpr std::string_view kRenamedWorkspaceTitle = "Probe Workspace Renamed";
inline constexpr std::string_view kPlaceholderKey = "test-mock-fills-word";

// The prompt attachments (their bytes live in payloads.cpp).
std::vector<protocol::PromptFile> upload_files();
std::vector<protocol::PromptImage> prompt_images();

// "{ID}_PROBE_KEY": the provider id in upper case, every character other than an ASCII letter
// or digit replaced by "_".
std::string credential_variable(std::string_view provider_id);

// The provider that receives the test model: "norvale" in "llm-pi-ai", else the first one in
// "llm-pi-ai"; nothing when there is none.
const vek::wire::ConfigurableProvider* model_provider(const protocol::ProviderDirectory& directory);

// The first namespace with a plain value (not null, not an empty object) and no secrets.
const protocol::SettingsNamespaceView* writable_namespace(
    const std::vector<protocol::SettingsNamespaceView>& namespaces);

// "{path without trailing slashes}/{name}".
std::string join_listed_path(std::string_view path, std::string_view name);

class ProbeRun {
 public:
  using Send = std::function<bool(protocol::HostCommand)>;
  using Print = std::function<void(std::string_view)>;

  ProbeRun(const ProbeOptions& options, ProbeClock& clock, Send send, Print print);

  // Handles one event, then runs the add-model check.
  void handle(protocol::HostEvent& event);
  // Whether one of the selected functions has shown its expected answer.
  bool complete() const;
  // "probe: done ..." (without the line feed).
  std::string summary() const;

  ProbeState state;

 private:
  friend struct EventHandler;
  void line(std::string text);
  void send(protocol::HostCommand command);
  std::string sid() const { return state.session_id.value_or(std::string()); }
  void create_session(const std::optional<std::string>& workspace);

  // The road to a session and the per-event lines.
  void on(protocol::ev::WorkspaceBaseline& e);
  void on(protocol::ev::SessionList& e);
  void on(protocol::ev::Snapshot& e);
  void on_workspace(const protocol::WorkspaceView& w);

  // Steps inside the session (session_steps.cpp).
  void snapshot_steps_before_line();
  void snapshot_steps_after_line();
  void event_content_checks(const protocol::ev::Event& e);
  void directory_loaded(const protocol::ev::WorkspaceDirectoryLoaded& e);
  void file_loaded();
  void watch_ready();
  void watch_changed();
  void jobs_listed();
  void schedules_listed();
  void terminal_opened(const protocol::ev::TerminalOpened& e);
  void terminal_frame(const nlohmann::json& frame);

  // Steps on the Host (host_steps.cpp).
  void workspace_step(const protocol::WorkspaceView& w);
  void workspace_removed(const std::string& id);
  void settings_steps(const protocol::ev::SettingsLoaded& e);
  void add_model_check();

  const ProbeOptions& options_;
  ProbeClock& clock_;
  Send send_;
  Print print_;
};

}  // namespace veknative::probe
