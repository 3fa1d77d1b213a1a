// Shared pieces of the root view's tests: a press on the drawn main window that returns the
// messages it produced (over the shared view probe), a fake pairing service, and the table of the body's overlays
// with what opens each and what a press on its backdrop sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/apps/messages.hpp"
#include "app/cast/messages.hpp"
#include "cast/fake_cast.hpp"
#include "app/slices.hpp"
#include "app/core/messages.hpp"
#include "app/files/messages.hpp"
#include "app/git/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/sessions/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/self_update/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "ui/palette_fwd.hpp"
#include "view_probe.hpp"

namespace veknative::app::testing {

// The main window of `app` laid out at its window size, pressed and released at `point`.
inline std::vector<Message> press_at(const App& app, toolkit::Point point) {
  return ViewProbe(view_root(app), app.window_size, ui::app_theme(app.appearance)).press(point);
}

// The kind of the first message a press produced, or Tick when it produced none.
inline MessageKind first_kind(const std::vector<Message>& messages) {
  return messages.empty() ? kind::Tick : messages.front().kind();
}

// A relay connection for `account` whose link was stopped (no worker runs): the rails read it as
// signed in and disconnected.
inline void sign_in_relay(App& app, std::string account) {
  relay::RelayConnection c;
  c.request.account = std::move(account);
  c.stopped = true;
  relay_panel::links_of(app.relay).connection = std::move(c);
}

class FakePairing : public PairingService {
 public:
  PairingSnapshot state;
  std::vector<std::string> approved, denied;
  PairingSnapshot snapshot() const override { return state; }
  bool approve(const std::string& id) override {
    approved.push_back(id);
    return true;
  }
  bool deny(const std::string& id) override {
    denied.push_back(id);
    return true;
  }
};

inline std::shared_ptr<FakePairing> pairing_with_request() {
  auto service = std::make_shared<FakePairing>();
  PendingPairingRequest r;
  r.request_id = "req-1";
  r.device_id = "dev-1";
  r.device_name = "Lab phone";
  r.platform = "android";
  r.verification_code = "000042";
  r.remaining = std::chrono::milliseconds(179600);
  service->state.pending_request = r;
  return service;
}

// One overlay of the body's priority list: its place, what opens it, and its backdrop's message.
struct OverlayCase {
  int number;
  const char* name;
  std::function<void(App&)> open;
  MessageKind backdrop;
};

inline const std::vector<OverlayCase>& overlay_cases() {
  namespace K = kind;
  static const toolkit::Point at{900, 300};
  static const std::vector<OverlayCase> cases = {
      {1, "cast_target_popup",
       [](App& a) {
         CastChoice c;
         c.targets = {testing::display(local_display_id(), "This PC", DisplayKind::PcWindow, true),
                      testing::display("tv-1", "Living room TV", DisplayKind::TvMain, true, true),
                      testing::display("pad-1", "Tablet", DisplayKind::Pad, true)};
         c.selected = "tv-1";
         c.content.pictures = {{"a.png"}, {"b.png"}, {"c.png"}};
         a.cast.cast_choice = c;
       },
       K::CastChoiceCancel},
      {2, "git_error_dialog",
       [](App& a) {
         GitFailureDialog d;
         d.operation = GitOpKind::Push;
         d.branch = "main";
         d.error = "! [rejected] main -> main (fetch first)";
         a.git.git_failure_dialog = d;
       },
       K::BackdropPressed},
      {3, "about_dialog", [](App& a) { a.overlay = overlay::UpdateDialog{}; }, K::UpdateOverlayClose},
      {4, "pairing_request_card", [](App& a) { a.relay.pairing_service = pairing_with_request(); }, K::BackdropPressed},
      {5, "queue_restore_card",
       [](App& a) {
         QueueRestoreOffer o{"s1", "Refactor the parser", {}};
         for (int i = 0; i < 5; ++i) {
           queue_store::QueuedPrompt q;
           q.text = "Queued prompt number " + std::to_string(i + 1) + " that never went out";
           o.items.push_back(q);
         }
         a.composer.queue_restore_offer = o;
       },
       K::BackdropPressed},
      {6, "settings_window", [](App& a) { a.overlay = overlay::Dialog{DialogKind::Settings}; }, K::BackdropPressed},
      {7, "apps_panel", [](App& a) { a.overlay = overlay::AppsLauncher{}; }, K::AppsLauncherToggle},
      {8, "window_menu",
       [](App& a) { a.overlay = overlay::TitleMenu{2, {120, 20}}; },
       K::MenuClose},
      {9, "project_tree_menu", [](App& a) { a.overlay = FileMenu{"src/main.cpp", at, false, true}; }, K::FileMenuClose},
      {10, "mobile_access_panel",
       [](App& a) { a.overlay = overlay::RelayPanel{at}; },
       K::RelayPanelClose},
      {11, "agent_team_panel",
       [](App& a) {
         a.session_model.selected_session_id = "s1";
         a.session_model.projections["s1"]["agentTeam"] = nlohmann::json{{"enabled", true}};
         a.overlay = overlay::TasksMenu{at};
       },
       K::TasksMenuClose},
      {12, "background_jobs_panel",
       [](App& a) { a.overlay = overlay::JobsPanel{at}; },
       K::JobsPanelClose},
      {13, "subagents_popover",
       [](App& a) { a.overlay = overlay::SubagentsPanel{at}; },
       K::SubagentsPanelClose},
      {14, "context_usage_popover",
       [](App& a) { a.overlay = overlay::UsagePopover{at}; },
       K::UsagePopoverClose},
      {15, "session_row_menu", [](App& a) { a.overlay = overlay::SessionMenu{"s1", at}; }, K::SessionMenuClose},
      {16, "session_actions_menu",
       [](App& a) { a.overlay = overlay::SessionActionsMenu{at}; },
       K::SessionActionsMenuClose},
      {17, "delete_workspace_confirmation",
       [](App& a) { a.overlay = overlay::WorkspaceDeleteConfirm{"w1", at}; },
       K::WorkspaceDeleteCancel},
      {18, "link_menu", [](App& a) { a.overlay = LinkPrompt{"https://example.com/docs/guide", at}; }, K::LinkPromptDismiss},
      {19, "project_sharing_panel", [](App& a) { a.overlay = SharePanel{"w1", {700, 200}}; }, K::CollabPanel},
      {20, "workspace_menu", [](App& a) { a.overlay = overlay::WorkspaceMenu{"w1", at}; }, K::WorkspaceMenuClose},
      {21, "branches_panel",
       [](App& a) {
         a.overlay = overlay::BranchPanel{at};
         a.git.branch_list = {"main", "feature/root-view", "fix/escape-order"};
       },
       K::BranchPanelClose},
      {22, "thinking_level_picker", [](App& a) { a.overlay = overlay::ReasoningPicker{{900, 500}}; }, K::ReasoningPickerClose},
      {23, "projects_list",
       [](App& a) {
         a.sessions.new_session = NewSessionForm{};
         a.overlay = overlay::FormWorkspaceMenu{at};
       },
       K::SessionFormWorkspaceMenuToggle},
      {24, "agent_mode_picker",
       [](App& a) {
         a.sessions.new_session = NewSessionForm{};
         a.overlay = overlay::FormAgentMenu{at};
       },
       K::SessionFormAgentMenuToggle},
      {25, "permission_presets_picker", [](App& a) { a.overlay = overlay::PermissionPicker{{900, 600}}; }, K::PermissionPickerToggle},
      {26, "model_picker",
       [](App& a) { a.overlay = overlay::ModelPicker{{900, 500}}; },
       K::ModelPickerClose},
      {27, "composer_plus_menu", [](App& a) { a.overlay = overlay::PlusMenu{{900, 600}}; }, K::PlusMenuToggle},
  };
  return cases;
}

// A point of the body that no card or popover of the table covers.
inline constexpr toolkit::Point kOpenBodyPoint{60, 740};

}  // namespace veknative::app::testing
