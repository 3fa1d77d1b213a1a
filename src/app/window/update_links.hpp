// Handlers of links in the transcript, the Host reconnect and address, and the composer's plus
// menu with its reasoning and permission pickers. They work on the window's record, the session
// model and the overlay slot; what they read of the transcript's selection and the new-session form
// comes as facts, and what they change elsewhere (the form, the models' and the pickers' waiting
// choices, the branch panel, the Host the window is on) they post as those features' messages, in
// order with the core's effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "model/session_model.hpp"
#include "vek/wire/rpc.hpp"

// Links, the Host's address, the composer's plus menu and its pickers.
#define VEK_WINDOW_LINK_HANDLERS(X) \
  X(HostReconnect, host_reconnect) \
  X(HostAddressEdit, host_address_edit) \
  X(HostAddressConnect, host_address_connect) \
  X(LinkOpen, link_open) \
  X(LinkCopy, link_copy) \
  X(LinkOpenInBrowser, link_open_in_browser) \
  X(LinkPromptDismiss, link_prompt_dismiss) \
  X(PlusMenuToggle, plus_menu_toggle) \
  X(ModelPickerClose, model_picker_close) \
  X(ReasoningPickerToggle, reasoning_picker_toggle) \
  X(ReasoningPickerClose, reasoning_picker_close) \
  X(ReasoningPick, reasoning_pick) \
  X(PlusMenuAttachFile, plus_menu_attach_file) \
  X(PlusMenuCompact, plus_menu_compact) \
  X(PlusMenuModel, plus_menu_model) \
  X(PlusMenuExportLog, plus_menu_export_log) \
  X(PermissionPickerToggle, permission_picker_toggle) \
  X(PermissionPick, permission_pick)

namespace veknative::app::window {

using toolkit::Task;

// What the link handlers work on: the window's record and the session model, which they read.
struct LinkRoom {
  WindowSlice& window;
  const model::SessionModel& host;
};

// The other features' state the link handlers read, as it stands when the handler runs.
struct LinkFacts {
  bool selection_collapsed = false;                     // the text selection is a bare press: no text chosen
  bool new_session_form = false;                        // the new-session form is open
  std::optional<vek::wire::ModelSelection> form_model;  // ... and the model chosen in it
};

struct LinkContext {
  const CoreFacts& facts;
  LinkFacts links;
  EffectSink& effects;   // the core's effects, the messages for other features among them
  OverlaySlot& overlay;  // the window's one overlay slot
};

#define VEK_DECLARE_WINDOW_LINK_HANDLER(Kind, fn) Task fn(LinkRoom& room, LinkContext& context, Message& message);
VEK_WINDOW_LINK_HANDLERS(VEK_DECLARE_WINDOW_LINK_HANDLER)
#undef VEK_DECLARE_WINDOW_LINK_HANDLER

}  // namespace veknative::app::window
