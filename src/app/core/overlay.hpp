// The window's one overlay slot: the menu, picker, popover or dialog that stands over the window,
// with the point it is anchored at. One slot holds at most one overlay, so opening one closes
// whichever was open; the Escape key closes what the slot holds in its place of the window's closing
// order (the features' declared answers, core/entries.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/closed_variant.hpp"
#include "toolkit/core.hpp"

namespace veknative::app {

// The dialogs over the window.
enum class DialogKind : std::uint8_t {
  None = 0,
  SessionRename = 1,
  Settings = 2,
  Attachments = 5,  // the attachments card over the new-session form
  WorkspaceRename = 6,
};

namespace overlay {

// A menu of the title bar: 0 the application's .. 4 Help, 5 the capture menu.
struct TitleMenu {
  std::uint8_t index = 0;
  toolkit::Point anchor;
  friend bool operator==(const TitleMenu&, const TitleMenu&) = default;
};
// The sidebar's menu of one session and of one workspace.
struct SessionMenu {
  std::string id;
  toolkit::Point anchor;
  friend bool operator==(const SessionMenu&, const SessionMenu&) = default;
};
struct WorkspaceMenu {
  std::string id;
  toolkit::Point anchor;
  friend bool operator==(const WorkspaceMenu&, const WorkspaceMenu&) = default;
};

// The project tree's entry menu.
struct FileMenu {
  std::string path;
  toolkit::Point anchor;
  bool is_directory = false;
  bool is_root = false;  // the tree's root folder itself
  friend bool operator==(const FileMenu&, const FileMenu&) = default;
};
// The confirmation of a workspace's removal: at the workspace menu's point when it was asked from
// there, else centred.
struct WorkspaceDeleteConfirm {
  std::string id;
  std::optional<toolkit::Point> anchor;
  std::uint32_t from_menu = 0;
  friend bool operator==(const WorkspaceDeleteConfirm&, const WorkspaceDeleteConfirm&) = default;
};
// The confirmation popover of an external link.
struct LinkPrompt {
  std::string url;
  toolkit::Point anchor;
  friend bool operator==(const LinkPrompt&, const LinkPrompt&) = default;
};
// The project sharing panel.
struct SharePanel {
  std::string workspace_id;
  toolkit::Point anchor;
  friend bool operator==(const SharePanel&, const SharePanel&) = default;
};

struct Dialog {
  DialogKind kind = DialogKind::None;
  friend bool operator==(const Dialog&, const Dialog&) = default;
};

// The background jobs panel of the open session; the start-up switch opens it at its own place.
struct JobsPanel {
  toolkit::Point anchor{890.0f, 74.0f};
  friend bool operator==(const JobsPanel&, const JobsPanel&) = default;
};

// The About dialog with the program's updates.
struct UpdateDialog {
  friend bool operator==(const UpdateDialog&, const UpdateDialog&) = default;
};

// An overlay that needs nothing but the point it opened at.
template <int Tag>
struct AtPoint {
  toolkit::Point anchor;
  friend bool operator==(const AtPoint&, const AtPoint&) = default;
};
using SessionActionsMenu = AtPoint<0>;  // the session header's actions
using TasksMenu = AtPoint<1>;           // the composer's tasks (the agent team)
using PlusMenu = AtPoint<2>;            // the composer's plus menu
using PermissionPicker = AtPoint<3>;
using ReasoningPicker = AtPoint<4>;
using ModelPicker = AtPoint<5>;
using FormWorkspaceMenu = AtPoint<6>;  // the new-session form's workspace choice
using FormAgentMenu = AtPoint<7>;      // the new-session form's agent choice
using UsagePopover = AtPoint<8>;       // the context usage of the open session
using SubagentsPanel = AtPoint<9>;
using RelayPanel = AtPoint<10>;    // mobile access: the relay's sign-in and status
using AppsLauncher = AtPoint<11>;  // the apps panel of the left rail
using BranchPanel = AtPoint<12>;   // the session header's branches

}  // namespace overlay

using OverlayKinds =
    std::variant<overlay::TitleMenu, overlay::SessionMenu, overlay::WorkspaceMenu, overlay::SessionActionsMenu,
                 overlay::TasksMenu, overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker,
                 overlay::ModelPicker, overlay::FormWorkspaceMenu, overlay::FormAgentMenu, overlay::FileMenu,
                 overlay::LinkPrompt, overlay::SharePanel, overlay::UsagePopover, overlay::SubagentsPanel,
                 overlay::RelayPanel, overlay::AppsLauncher, overlay::Dialog, overlay::UpdateDialog,
                 overlay::WorkspaceDeleteConfirm, overlay::JobsPanel, overlay::BranchPanel>;

// One overlay is one of its kinds, made, copied, moved, compared and destroyed in the App's library.
struct Overlay : base::ClosedVariant<OverlayKinds> {
  using ClosedVariant::ClosedVariant;
  using ClosedVariant::operator=;
  friend bool operator==(const Overlay&, const Overlay&);
};
using OverlaySlot = std::optional<Overlay>;

// The slot's overlay when it is a T, else null.
template <class T>
const T* overlay_as(const OverlaySlot& slot) {
  return slot ? std::get_if<T>(&*slot) : nullptr;
}
template <class T>
T* overlay_as(OverlaySlot& slot) {
  return slot ? std::get_if<T>(&*slot) : nullptr;
}

// Whether the slot holds one of the kinds.
template <class... T>
bool overlay_is(const OverlaySlot& slot) {
  return slot && (std::holds_alternative<T>(*slot) || ...);
}

// Empties the slot when it holds one of the kinds, and says whether it did; another overlay stays.
template <class... T>
bool close_overlay(OverlaySlot& slot) {
  if (!overlay_is<T...>(slot)) return false;
  slot.reset();
  return true;
}

// Closes the overlay when it is a T, else opens `opened` in the slot; whether it is open after.
template <class T>
bool toggle_overlay(OverlaySlot& slot, T opened) {
  if (close_overlay<T>(slot)) return false;
  slot = std::move(opened);
  return true;
}

// The open title-bar menu's index, 255 with none open.
inline std::uint8_t open_title_menu(const OverlaySlot& slot) {
  const auto* menu = overlay_as<overlay::TitleMenu>(slot);
  return menu ? menu->index : std::uint8_t{255};
}

// The open dialog's kind, None with none open.
inline DialogKind open_dialog(const OverlaySlot& slot) {
  const auto* dialog = overlay_as<overlay::Dialog>(slot);
  return dialog ? dialog->kind : DialogKind::None;
}

// The point the slot's overlay is anchored at, or none with the slot empty, a dialog in it or a
// confirmation that stands centred.
std::optional<toolkit::Point> overlay_anchor(const OverlaySlot& slot);

}  // namespace veknative::app
