// Handlers of links in the transcript, the Host reconnect and address, and the composer's plus
// menu with its reasoning and permission pickers. They work on the window's record, the session
// model and the overlay slot; what they read of the transcript's selection and the new-session form
// comes as facts, and what they change elsewhere (the form, the models' and the pickers' waiting
// choices, the branch panel, the Host the window is on, messages of other features) they ask for as
// App operations, in order with the core's effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/window/state.hpp"
#include "model/session_model.hpp"
#include "vek/wire/rpc.hpp"

// Links, the Host's address, the composer's plus menu and its pickers.
#define VEK_WINDOW_LINK_HANDLERS(X)                     \
  X(HostReconnect, host_reconnect)                      \
  X(HostAddressEdit, host_address_edit)                 \
  X(HostAddressConnect, host_address_connect)           \
  X(LinkOpen, link_open)                                \
  X(LinkCopy, link_copy)                                \
  X(LinkOpenInBrowser, link_open_in_browser)            \
  X(LinkPromptDismiss, link_prompt_dismiss)             \
  X(PlusMenuToggle, plus_menu_toggle)                   \
  X(ModelPickerClose, model_picker_close)               \
  X(ReasoningPickerToggle, reasoning_picker_toggle)     \
  X(ReasoningPickerClose, reasoning_picker_close)       \
  X(ReasoningPick, reasoning_pick)                      \
  X(PlusMenuAttachFile, plus_menu_attach_file)          \
  X(PlusMenuCompact, plus_menu_compact)                 \
  X(PlusMenuModel, plus_menu_model)                     \
  X(PlusMenuExportLog, plus_menu_export_log)            \
  X(PermissionPickerToggle, permission_picker_toggle)   \
  X(PermissionPick, permission_pick)

namespace veknative::app::window {

using toolkit::Task;

// What the link handlers work on: the window's record and the session model (read, but for its
// status line).
struct LinkRoom {
  WindowSlice& window;
  model::SessionModel& host;
};

// The other features' state the link handlers read, as it stands when the handler runs.
struct LinkFacts {
  bool selection_collapsed = false;  // the transcript's selection is a bare press: no text chosen
  bool new_session_form = false;     // the new-session form is open
  std::optional<vek::wire::ModelSelection> form_model;  // ... and the model chosen in it
};

// The App operations of the links. Those that name "the message's" value take it from the
// message being handled.
enum class LinkOperation : std::uint8_t {
  DropSelection,         // the transcript's selection goes
  OpenLocalLink,         // the file at `text` opens in the files pane, as its link message does
  SwitchToHost,          // the window moves onto the Host at `endpoint`
  CloseBranchPanel,      // the branch panel closes
  StageFormReasoning,    // the new-session form takes `model` and the message's reasoning effort
  HoldModelSelection,    // `model` waits for the Host's confirmation of the session's model
  ForgetProjections,     // the session's projections are read again
  AttachFiles,           // the file picker of the composer's attachments opens
  OpenModelPicker,       // the model picker opens
  SetFormPermission,     // the new-session form takes the permission preset `text`
  HoldPermissionPreset,  // the preset `text` waits for the Host's confirmation
};

// An operation comes after the first `after` of the core's effects.
struct PlacedLinkOperation {
  std::size_t after = 0;
  LinkOperation operation;
  std::string text{};
  std::optional<vek::wire::ModelSelection> model{};
  std::optional<vek::wire::HostEndpoint> endpoint{};
};

struct LinkContext {
  const CoreFacts& facts;
  LinkFacts links;
  EffectSink& effects;   // the core's effects
  OverlaySlot& overlay;  // the window's one overlay slot
  std::vector<PlacedLinkOperation>& operations;  // the App operations, placed among the effects
  PlacedLinkOperation& operation(LinkOperation o, std::string text = {}) {
    return operations.emplace_back(PlacedLinkOperation{effects.effects().size(), o, std::move(text)});
  }
};

#define VEK_DECLARE_WINDOW_LINK_HANDLER(Kind, fn) Task fn(LinkRoom& room, LinkContext& context, Message& message);
VEK_WINDOW_LINK_HANDLERS(VEK_DECLARE_WINDOW_LINK_HANDLER)
#undef VEK_DECLARE_WINDOW_LINK_HANDLER

}  // namespace veknative::app::window
