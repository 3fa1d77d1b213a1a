// Handlers of links in the transcript, the Host reconnect, the window focus, and the composer's
// plus menu with its reasoning and permission pickers.
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/handlers.hpp"
#include "app/pickers/messages.hpp"
#include "app/slices.hpp"
#include "app/window/layers.hpp"
#include "app/window/messages.hpp"
#include "startup/open_url.hpp"
#include "startup/text.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "vek/wire/rpc.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

namespace {

void close_plus_menu(App& app) { close_overlay<overlay::PlusMenu>(app.overlay); }

std::optional<std::string> selected_cwd(const App& app) {
  const auto& m = app.session_model;
  if (!m.selected_session_id) return std::nullopt;
  if (m.open_session && m.open_session->session_id == *m.selected_session_id && m.open_session->cwd)
    return m.open_session->cwd;
  for (const auto& s : m.sessions)
    if (s.session_id == *m.selected_session_id) return s.cwd;
  return std::nullopt;
}

std::optional<vek::wire::ModelSelection> catalogue_default(const App& app) {
  if (!app.session_model.model_catalog) return std::nullopt;
  return app.session_model.model_catalog->default_;
}

}  // namespace

Task host_reconnect(App& app, Message&) {
  app.send(protocol::cmd::Reconnect{});
  set_status(app, ui::text_key::ReconnectingStatus);
  return Task::none();
}

Task host_address_edit(App& app, Message& m) {
  app.window.host_address_text = m.get<kind::HostAddressEdit>();
  app.window.host_address_error.reset();
  return Task::none();
}

// The address the Host prints with its token: the window moves onto it.
Task host_address_connect(App& app, Message&) {
  const std::string text = startup::trim_unicode(app.window.host_address_text);
  if (text.empty()) return Task::none();
  auto endpoint = vek::wire::parse_host_url(text);
  if (!endpoint) {
    app.window.host_address_error = endpoint.error().full_text();
    return Task::none();
  }
  app.window.host_address_text.clear();
  app.window.host_address_error.reset();
  app.switch_to_host(std::move(*endpoint));
  set_status(app, ui::text_key::ReconnectingStatus);
  return Task::none();
}

Task link_open(App& app, Message& m) {
  const auto& link = m.get<kind::LinkOpen>();
  if (app.transcript.transcript_selection && app.transcript.transcript_selection->start == app.transcript.transcript_selection->current)
    app.transcript.transcript_selection.reset();
  auto target = resolve_link_target(link, selected_cwd(app));
  if (auto* web = std::get_if<WebAddress>(&target)) {
    app.overlay = LinkPrompt{web->url, app.cursor_position};
    return Task::none();
  }
  if (auto* local = std::get_if<LocalPath>(&target)) return app.update(msg::FilePreviewOpenLink(local->path));
  set_status(app, fmt::format("link: {}", link));
  return Task::none();
}

Task link_copy(App& app, Message& m) {
  close_overlay<LinkPrompt>(app.overlay);
  app.copy_text(m.get<kind::LinkCopy>(), std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::CopiedClipboardInline)));
  return Task::none();
}

Task link_open_in_browser(App& app, Message& m) {
  const auto& url = m.get<kind::LinkOpenInBrowser>();
  close_overlay<LinkPrompt>(app.overlay);
  auto opened = app.window.open_url ? app.window.open_url(url) : startup::open_url(url);
  if (opened.ok()) {
    set_status(app, fmt::format("browser: {}", url));
  } else {
    app.window.notice_line = is_chinese(app.ui_language) ? fmt::format("无法在浏览器中打开这个链接：{}", opened.error())
                                      : fmt::format("could not open this link in the browser: {}", opened.error());
  }
  return Task::none();
}

Task link_prompt_dismiss(App& app, Message&) {
  close_overlay<LinkPrompt>(app.overlay);
  return Task::none();
}

Task plus_menu_toggle(App& app, Message&) {
  if (toggle_overlay(app.overlay, overlay::PlusMenu{app.cursor_position})) app.close_branch_panel();
  return Task::none();
}

Task model_picker_close(App& app, Message&) {
  close_overlay<overlay::ModelPicker>(app.overlay);
  return Task::none();
}

Task reasoning_picker_toggle(App& app, Message&) {
  if (toggle_overlay(app.overlay, overlay::ReasoningPicker{app.cursor_position})) app.close_branch_panel();
  return Task::none();
}

Task reasoning_picker_close(App& app, Message&) {
  close_overlay<overlay::ModelPicker, overlay::ReasoningPicker>(app.overlay);
  return Task::none();
}

Task reasoning_pick(App& app, Message& m) {
  const auto effort = m.get<kind::ReasoningPick>();
  close_overlay<overlay::ModelPicker, overlay::ReasoningPicker>(app.overlay);
  if (app.sessions.new_session) {
    auto model = app.sessions.new_session->model ? app.sessions.new_session->model : catalogue_default(app);
    if (!model) {
      set_status(app, ui::text_key::NoModelSelected);
      return Task::none();
    }
    app.sessions.new_session->model = model;
    app.sessions.new_session->staged_reasoning = effort;
    app.sessions.new_session->staged_reasoning_set = true;
    if (effort) set_status(app, ui::text_key::ReasoningSetEffort, {{"effort", *effort}});
    else set_status(app, ui::text_key::ReasoningResetProviderDefault);
    return Task::none();
  }
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return Task::none();
  auto model = model::read_model_selection(app.session_model, *selected);
  if (!model) model = catalogue_default(app);
  if (!model || model->provider.empty() || model->model.empty()) {
    set_status(app, ui::text_key::NoModelSelected);
    return Task::none();
  }
  app.models.pending_model_selection = vek::wire::ModelSelection{model->provider, model->model, effort};
  app.models.model_selection_wait = 0;
  if (effort) set_status(app, ui::text_key::SwitchingReasoningEffort, {{"effort", *effort}});
  else set_status(app, ui::text_key::ResettingReasoningProviderDefault);
  app.send(protocol::cmd::SelectModel{*selected, model->provider, model->model, effort});
  app.sessions.projections_session.reset();
  return Task::none();
}

Task plus_menu_attach_file(App& app, Message&) {
  close_plus_menu(app);
  return app.update(msg::AttachFilesPick());
}

Task plus_menu_compact(App& app, Message&) {
  close_plus_menu(app);
  if (const auto& selected = app.session_model.selected_session_id) {
    set_status(app, ui::text_key::CompactingConversation);
    app.send(protocol::cmd::ExecuteCommand{*selected, "/compact"});
  }
  return Task::none();
}

Task plus_menu_model(App& app, Message&) {
  close_plus_menu(app);
  return app.update(msg::ModelPickerOpen());
}

Task plus_menu_export_log(App& app, Message&) {
  close_plus_menu(app);
  if (const auto& selected = app.session_model.selected_session_id) {
    set_status(app, ui::text_key::ExportingSessionLog);
    app.send(protocol::cmd::ExportSession{*selected});
  }
  return Task::none();
}

Task permission_picker_toggle(App& app, Message&) {
  if (toggle_overlay(app.overlay, overlay::PermissionPicker{app.cursor_position})) {
    app.close_branch_panel();
    app.send(protocol::cmd::LoadPermissionCatalog{});
  }
  return Task::none();
}

Task permission_pick(App& app, Message& m) {
  const auto& preset = m.get<kind::PermissionPick>();
  if (app.sessions.new_session) {
    close_overlay<overlay::PermissionPicker>(app.overlay);
    app.sessions.new_session->permission = preset;
    set_status(app, ui::text_key::PermissionsSetPreset, {{"preset", preset}});
    return Task::none();
  }
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return Task::none();
  close_overlay<overlay::PermissionPicker>(app.overlay);
  set_status(app, ui::text_key::SwitchingPermissionPreset, {{"preset", preset}});
  app.pickers.pending_permission_preset = preset;
  app.pickers.permission_preset_wait = 0;
  app.send(protocol::cmd::ExecuteCommand{*selected, fmt::format("/permission {}", preset)});
  app.sessions.projections_session.reset();
  return Task::none();
}

}  // namespace veknative::app::handlers
