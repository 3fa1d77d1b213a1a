// Sending the composer's prompt: the busy-send decision, the new-session path, the encoding and
// push off the main thread, and the Host's answer that finally empties the composer.
#include <algorithm>

#include <fmt/format.h>

#include "app/composer/actions.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/slices.hpp"
#include "protocol/helpers.hpp"
#include "startup/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"
#include "vek/wire/uuid.hpp"

namespace veknative::app {

namespace K = ui::text_key;

namespace {

std::optional<std::string> current_workspace_id(const App& app) {
  const auto& model = app.session_model;
  if (model.selected_session_id) {
    for (const auto& w : model.workspaces)
      if (std::find(w.session_ids.begin(), w.session_ids.end(), *model.selected_session_id) != w.session_ids.end())
        return w.workspace_id;
  }
  if (!model.workspaces.empty()) return model.workspaces.front().workspace_id;
  return std::nullopt;
}

bool same_content(const std::string& text, const std::vector<ComposerImage>& images,
                  const std::vector<ComposerFile>& files, const PromptDelivery& d) {
  return startup::trim_unicode(text) == d.text && images == d.attachments.images && files == d.attachments.files;
}

const std::string kSendingEn = "sending to the Host…";
const std::string kSendingZh = "正在发送给 Host…";

}  // namespace

bool host_link_open(const App& app) {
  return app.host_link && app.host_link->commands && app.host_link->commands.receiver_alive();
}

bool composer_has_content(const App& app) { return composer_has_content(ComposerView(app)); }

bool composer_has_content(const ComposerView& app) {
  return !startup::trim_unicode(app.composer.composer_editor.text()).empty() || !app.composer.composer_images.empty() ||
         !app.composer.composer_files.empty();
}

std::optional<std::string> composer_working_directory(const App& app) {
  if (app.sessions.new_session && app.sessions.new_session->pending_path) return app.sessions.new_session->pending_path;
  const auto& open = app.session_model.open_session;
  if (open && app.session_model.selected_session_id == open->session_id) return open->cwd;
  return std::nullopt;
}

bool open_session_busy(const App& app) { return open_session_busy(app.session_model); }

Task push_prompt(App& app, PromptDelivery delivery) {
  if (delivery.request_id.empty()) delivery.request_id = vek::wire::uuid_hyphenated(vek::wire::new_uuid_v4());
  if (!host_link_open(app)) return {};
  auto sender = app.host_link->commands;
  protocol::cmd::SendPrompt command;
  command.session_id = delivery.session_id;
  command.text = delivery.text;
  command.request_id = delivery.request_id;
  command.steer = delivery.steer;
  PromptAttachments attachments = delivery.attachments;
  app.composer.prompt_road.deliveries.push_back(std::move(delivery));
  // Base64 of up to four 20 MiB images and copies of the files are made on the blocking pool; the
  // Host's PromptAccepted or its refusal answers the delivery.
  return toolkit::Task::blocking(
      [sender = std::move(sender), command = std::move(command), attachments = std::move(attachments)]() mutable {
        for (const auto& image : attachments.images) {
          protocol::PromptImage p;
          p.media_type = image.media_type;
          p.data_base64 = protocol::base64_encode(image.bytes ? std::string_view(*image.bytes) : std::string_view());
          p.name = image.name;
          command.images.push_back(std::move(p));
        }
        for (const auto& file : attachments.files) {
          protocol::PromptFile p;
          p.name = file.name;
          if (file.bytes) p.data = *file.bytes;
          command.files.push_back(std::move(p));
        }
        sender.send(std::move(command));
        return toolkit::Msg();
      });
}

Task send_prompt(App& app, bool other_behaviour) {
  auto& model = app.session_model;
  const auto& selected = model.selected_session_id;
  if (selected && app.composer.prompt_road.restoring_images.count(*selected)) {
    model.status_line = pick(app, "restoring the original images before sending…", "正在恢复原消息的图片，请稍候…");
    return {};
  }
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker, overlay::ModelPicker>(app.overlay);
  app.composer.composer_notice.reset();

  const std::string text = startup::trim_unicode(app.composer.composer_editor.text());
  if (text.empty() && app.composer.composer_images.empty() && app.composer.composer_files.empty()) return {};

  if (app.sessions.new_session) {
    auto& form = *app.sessions.new_session;
    if (model.connection != 1) {
      model.status_line = say(app, K::ConnectHostBeforeSending);
      return {};
    }
    const auto fallback = current_workspace_id(app);
    if (form.creating) return {};
    const auto workspace = form.workspace ? form.workspace : fallback;
    if (!form.pending_path && !workspace) {
      model.status_line = say(app, K::ChooseWorkspaceOrDirectory);
      return {};
    }
    app.composer.pending_first_prompt = HeldPrompt{text, app.composer.composer_files, app.composer.composer_images};
    form.creating = true;
    if (form.pending_path) {
      app.add_project(*form.pending_path);
    } else {
      app.send(protocol::cmd::CreateSession{*workspace, std::nullopt, form.preset});
      model.status_line = say(app, K::CreatingSession);
    }
    return {};
  }

  if (!selected) {
    model.status_line = say(app, K::OpenSessionBeforeSending);
    return {};
  }
  const std::string session_id = *selected;
  for (const auto& d : app.composer.prompt_road.deliveries) {
    if (d.from_composer && d.session_id == session_id) {
      model.status_line = pick(app, "the last prompt is still on its way to the Host", "上一条消息仍在发往 Host");
      return {};
    }
  }
  if (!host_link_open(app)) {
    app.composer.composer_notice = pick(app, "not sent: the Host is not connected; your prompt stays in the composer",
                               "未发送：Host 未连接，内容仍在输入框中");
    return {};
  }

  const bool busy = open_session_busy(app);
  const bool prefers_steer = app.prefs.send_while_busy == "steer";
  const bool steer = busy && (prefers_steer != other_behaviour);

  PromptDelivery delivery;
  delivery.request_id = vek::wire::uuid_hyphenated(vek::wire::new_uuid_v4());
  delivery.session_id = session_id;
  delivery.text = text;
  delivery.attachments = PromptAttachments{app.composer.composer_images, app.composer.composer_files};
  delivery.steer = steer;
  delivery.from_composer = true;

  if (!steer && !delivery.attachments.empty() && app.queue_store)
    app.composer.prompt_queue.pending_payloads.push_back({session_id, delivery.request_id, text, delivery.attachments});
  app.composer.prompt_road.retries[session_id] = PromptRetryRecord{session_id, text, delivery.attachments, steer, false};

  // The composer keeps its content until the Host has taken the prompt.
  app.composer.composer_notice = is_chinese(app.ui_language) ? kSendingZh : kSendingEn;
  // One's own message and the reply come into view: sending follows the transcript's end again.
  app.transcript.transcript_follow = true;
  Task follow = follow_transcript_after_attach(app);
  return Task::batch({push_prompt(app, std::move(delivery)), std::move(follow)});
}

void prompt_accepted(App& app, const std::string& session_id, const std::optional<std::string>& request_id) {
  auto& list = app.composer.prompt_road.deliveries;
  auto it = std::find_if(list.begin(), list.end(), [&](const PromptDelivery& d) {
    return request_id ? d.request_id == *request_id : d.session_id == session_id;
  });
  if (it == list.end()) return;
  PromptDelivery d = std::move(*it);
  list.erase(it);
  if (!d.from_composer) return;
  if (app.composer.composer_owner == d.session_id && !app.sessions.new_session) {
    if (same_content(app.composer.composer_editor.text(), app.composer.composer_images, app.composer.composer_files, d)) {
      app.composer.composer_editor.set_text({});
      app.composer.composer_images.clear();
      app.composer.composer_files.clear();
    }
    if (app.composer.composer_notice == kSendingEn || app.composer.composer_notice == kSendingZh) app.composer.composer_notice.reset();
    return;
  }
  auto draft = app.composer.composer_drafts.find(d.session_id);
  if (draft != app.composer.composer_drafts.end() &&
      same_content(draft->second.text, draft->second.images, draft->second.files, d))
    app.composer.composer_drafts.erase(draft);
}

namespace {
void forget_delivery(App& app, const PromptDelivery& d, const std::string& notice) {
  std::erase_if(app.composer.prompt_queue.pending_payloads,
                [&](const PendingQueuePayload& p) { return p.request_id == d.request_id; });
  auto retry = app.composer.prompt_road.retries.find(d.session_id);
  if (retry != app.composer.prompt_road.retries.end() && retry->second.text == d.text && !retry->second.retried)
    app.composer.prompt_road.retries.erase(retry);
  if (d.from_composer) app.composer.composer_notice = notice;
}
}  // namespace

void prompt_refused(App& app, const std::string& reason) {
  auto& list = app.composer.prompt_road.deliveries;
  if (list.empty()) return;
  PromptDelivery d = std::move(list.front());
  list.erase(list.begin());
  forget_delivery(app, d,
                  fmt::format("{} {}{}", pick(app, "not sent:", "未发送："), reason,
                              pick(app, " — your prompt is still in the composer", "——内容仍在输入框中")));
}

void prompts_unconfirmed(App& app, const std::string& reason) {
  auto list = std::move(app.composer.prompt_road.deliveries);
  app.composer.prompt_road.deliveries.clear();
  for (const auto& d : list)
    forget_delivery(app, d,
                    fmt::format("{} {}{}", pick(app, "the Host did not confirm the prompt:", "Host 没有确认这条消息："),
                                reason, pick(app, " — your prompt is still in the composer", "——内容仍在输入框中")));
}

void restore_blocked_prompt(App& app, const PromptRetryRecord& record) {
  const auto& selected = app.session_model.selected_session_id;
  if (selected && *selected == record.session_id && !app.sessions.new_session &&
      startup::trim_unicode(app.composer.composer_editor.text()).empty()) {
    app.composer.composer_editor.set_text(record.text);  // the caret goes to the end
    app.composer.composer_notice = std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::HostRefusedTurnAgainTurnEndedBlockedYour));
  } else {
    app.composer.composer_notice = std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::HostRefusedTurnAgainTurnEndedBlockedPrompt));
  }
}

}  // namespace veknative::app
