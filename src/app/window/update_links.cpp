// Handlers of links in the transcript, the Host reconnect and address, and the composer's plus
// menu with its reasoning and permission pickers.
#include "app/window/update_links.hpp"

#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/core/overlay.hpp"
#include "app/files/messages.hpp"
#include "app/git/messages.hpp"
#include "app/kit/input.hpp"
#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/update.hpp"
#include "platform/open_url.hpp"
#include "base/text.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::window {

namespace {

void link_status(LinkContext& context, ui::UiTextKey key, const ui::FillPairs& pairs = {}) {
  context.effects.status(key, pairs);
}

void close_plus_menu(LinkContext& context) { close_overlay<overlay::PlusMenu>(context.overlay); }

std::optional<std::string> selected_cwd(const model::SessionModel& m) {
  if (!m.selected_session_id) return std::nullopt;
  if (m.open_session && m.open_session->session_id == *m.selected_session_id && m.open_session->cwd)
    return m.open_session->cwd;
  for (const auto& s : m.sessions)
    if (s.session_id == *m.selected_session_id) return s.cwd;
  return std::nullopt;
}

std::optional<vek::wire::ModelSelection> catalogue_default(const model::SessionModel& m) {
  if (!m.model_catalog) return std::nullopt;
  return m.model_catalog->default_;
}

}  // namespace

Task host_reconnect(LinkRoom&, LinkContext& context, Message&) {
  context.effects.host(protocol::cmd::Reconnect{});
  link_status(context, ui::text_key::ReconnectingStatus);
  return Task::none();
}

Task host_address_edit(LinkRoom& room, LinkContext&, Message& m) {
  room.window.host_address_text = m.get<kind::HostAddressEdit>();
  room.window.host_address_error.reset();
  return Task::none();
}

// The address the Host prints with its token: the window moves onto it.
Task host_address_connect(LinkRoom& room, LinkContext& context, Message&) {
  const std::string text = std::string(base::trim_unicode(room.window.host_address_text));
  if (text.empty()) return Task::none();
  auto endpoint = vek::wire::parse_host_url(text);
  if (!endpoint) {
    room.window.host_address_error =
        NoticeText(ui::text_key::NotHostAddressReason, {{"reason", endpoint.error().full_text()}});
    return Task::none();
  }
  room.window.host_address_text.clear();
  room.window.host_address_error.reset();
  // The switch says it reconnects once the window is on the new Host.
  context.effects.post(msg::HostSwitch(std::move(*endpoint)));
  return Task::none();
}

Task link_open(LinkRoom& room, LinkContext& context, Message& m) {
  const auto& link = m.get<kind::LinkOpen>();
  if (context.links.selection_collapsed) context.effects.post(msg::TextSelectionDrop());
  auto target = resolve_link_target(link, selected_cwd(room.host));
  if (auto* web = std::get_if<WebAddress>(&target)) {
    context.overlay = overlay::LinkPrompt{web->url, context.facts.cursor};
    return Task::none();
  }
  if (auto* local = std::get_if<LocalPath>(&target)) {
    context.effects.post(msg::FilePreviewOpenLink(std::move(local->path)));
    return Task::none();
  }
  context.effects.status(ui::text_key::LinkLink, {{"link", link}});
  return Task::none();
}

Task link_copy(LinkRoom& room, LinkContext& context, Message& m) {
  close_overlay<overlay::LinkPrompt>(context.overlay);
  context.effects.copy_text(m.get<kind::LinkCopy>(), ui::text_key::CopiedClipboardInline);
  return Task::none();
}

Task link_open_in_browser(LinkRoom& room, LinkContext& context, Message& m) {
  const auto& url = m.get<kind::LinkOpenInBrowser>();
  close_overlay<overlay::LinkPrompt>(context.overlay);
  auto opened = room.window.open_url ? room.window.open_url(url) : platform::open_url(url);
  if (opened.ok()) {
    context.effects.status(ui::text_key::BrowserUrl, {{"url", url}});
  } else {
    room.window.notice_line = NoticeText(ui::text_key::CouldNotOpenLink, {{"error", opened.error()}});
  }
  return Task::none();
}

Task link_prompt_dismiss(LinkRoom&, LinkContext& context, Message&) {
  close_overlay<overlay::LinkPrompt>(context.overlay);
  return Task::none();
}

Task plus_menu_toggle(LinkRoom&, LinkContext& context, Message&) {
  if (toggle_overlay(context.overlay, overlay::PlusMenu{context.facts.cursor}))
    context.effects.post(msg::BranchPanelClose());
  return Task::none();
}

Task model_picker_close(LinkRoom&, LinkContext& context, Message&) {
  close_overlay<overlay::ModelPicker>(context.overlay);
  return Task::none();
}

Task reasoning_picker_toggle(LinkRoom&, LinkContext& context, Message&) {
  if (toggle_overlay(context.overlay, overlay::ReasoningPicker{context.facts.cursor}))
    context.effects.post(msg::BranchPanelClose());
  return Task::none();
}

Task reasoning_picker_close(LinkRoom&, LinkContext& context, Message&) {
  close_overlay<overlay::ModelPicker, overlay::ReasoningPicker>(context.overlay);
  return Task::none();
}

// The new-session form stages the effort with its model; an open session asks the Host to switch
// and waits for its confirmation.
Task reasoning_pick(LinkRoom& room, LinkContext& context, Message& m) {
  const auto& effort = m.get<kind::ReasoningPick>();
  close_overlay<overlay::ModelPicker, overlay::ReasoningPicker>(context.overlay);
  if (context.links.new_session_form) {
    auto model = context.links.form_model ? context.links.form_model : catalogue_default(room.host);
    if (!model) {
      link_status(context, ui::text_key::NoModelSelected);
      return Task::none();
    }
    context.effects.post(msg::SessionFormReasoningStage(StagedReasoning{std::move(*model), effort}));
    if (effort)
      link_status(context, ui::text_key::ReasoningSetEffort, {{"effort", *effort}});
    else
      link_status(context, ui::text_key::ReasoningResetProviderDefault);
    return Task::none();
  }
  const auto& selected = room.host.selected_session_id;
  if (!selected) return Task::none();
  auto model = model::read_model_selection(room.host, *selected);
  if (!model) model = catalogue_default(room.host);
  if (!model || model->provider.empty() || model->model.empty()) {
    link_status(context, ui::text_key::NoModelSelected);
    return Task::none();
  }
  context.effects.post(msg::ModelSelectionHold(vek::wire::ModelSelection{model->provider, model->model, effort}));
  if (effort)
    link_status(context, ui::text_key::SwitchingReasoningEffort, {{"effort", *effort}});
  else
    link_status(context, ui::text_key::ResettingReasoningProviderDefault);
  context.effects.host(protocol::cmd::SelectModel{*selected, model->provider, model->model, effort});
  context.effects.post(msg::ProjectionsForget());
  return Task::none();
}

Task plus_menu_attach_file(LinkRoom&, LinkContext& context, Message&) {
  close_plus_menu(context);
  context.effects.post(msg::AttachFilesPick());
  return Task::none();
}

Task plus_menu_compact(LinkRoom& room, LinkContext& context, Message&) {
  close_plus_menu(context);
  if (const auto& selected = room.host.selected_session_id) {
    link_status(context, ui::text_key::CompactingConversation);
    context.effects.host(protocol::cmd::ExecuteCommand{*selected, "/compact"});
  }
  return Task::none();
}

Task plus_menu_model(LinkRoom&, LinkContext& context, Message&) {
  close_plus_menu(context);
  context.effects.post(msg::ModelPickerOpen());
  return Task::none();
}

Task plus_menu_export_log(LinkRoom& room, LinkContext& context, Message&) {
  close_plus_menu(context);
  if (const auto& selected = room.host.selected_session_id) {
    link_status(context, ui::text_key::ExportingSessionLog);
    context.effects.host(protocol::cmd::ExportSession{*selected});
  }
  return Task::none();
}

Task permission_picker_toggle(LinkRoom&, LinkContext& context, Message&) {
  if (toggle_overlay(context.overlay, overlay::PermissionPicker{context.facts.cursor})) {
    context.effects.post(msg::BranchPanelClose());
    context.effects.host(protocol::cmd::LoadPermissionCatalog{});
  }
  return Task::none();
}

// The new-session form takes the preset; an open session asks the Host to switch and waits for
// its confirmation.
Task permission_pick(LinkRoom& room, LinkContext& context, Message& m) {
  const auto& preset = m.get<kind::PermissionPick>();
  if (context.links.new_session_form) {
    close_overlay<overlay::PermissionPicker>(context.overlay);
    context.effects.post(msg::SessionFormPermissionSet(preset));
    link_status(context, ui::text_key::PermissionsSetPreset, {{"preset", preset}});
    return Task::none();
  }
  const auto& selected = room.host.selected_session_id;
  if (!selected) return Task::none();
  close_overlay<overlay::PermissionPicker>(context.overlay);
  link_status(context, ui::text_key::SwitchingPermissionPreset, {{"preset", preset}});
  context.effects.post(msg::PermissionPresetHold(preset));
  context.effects.host(protocol::cmd::ExecuteCommand{*selected, fmt::format("/permission {}", preset)});
  context.effects.post(msg::ProjectionsForget());
  return Task::none();
}

}  // namespace veknative::app::window
