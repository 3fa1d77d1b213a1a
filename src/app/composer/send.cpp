// Sending the composer's prompt: the busy-send decision, the new-session path, the encoding and
// push off the main thread, and the Host's answer (a prompt it did not take comes back).
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/texts.hpp"
#include "ui/label_join.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/sessions/messages.hpp"
#include "protocol/helpers.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"
#include "vek/sys/uuid.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace K = ui::text_key;

namespace {

std::optional<std::string> current_workspace_id(const ComposerRoom& room) {
  const auto& model = room.session_model;
  if (model.selected_session_id) {
    for (const auto& w : model.workspaces)
      if (std::find(w.session_ids.begin(), w.session_ids.end(), *model.selected_session_id) != w.session_ids.end())
        return w.workspace_id;
  }
  if (!model.workspaces.empty()) return model.workspaces.front().workspace_id;
  return std::nullopt;
}

// The composer's line while a prompt is on its way; it goes when the Host has taken it.
constexpr ui::UiTextKey kSending = ui::text_key::SendingHost;
bool sending_line(const NoticeText& line) { return line == NoticeText(kSending); }

}  // namespace

bool composer_has_content(const ComposerView& app) {
  return !base::trim_unicode(app.composer.composer_editor.text()).empty() || !app.composer.composer_images.empty() ||
         !app.composer.composer_files.empty();
}

std::optional<std::string> composer_working_directory(const ComposerRoom& room) {
  // A new-session draft works in the folder it names: the session still open behind it is another
  // one, whose folder the draft's files and pastes must not take.
  if (room.facts.new_session) {
    if (const auto* path = room.facts.form_pending_path; path && *path) return *path;
    if (const auto* id = room.facts.form_workspace; id && *id)
      for (const auto& w : room.session_model.workspaces)
        if (w.workspace_id == **id && !w.path.empty()) return w.path;
    return std::nullopt;
  }
  const auto& open = room.session_model.open_session;
  if (open && room.session_model.selected_session_id == open->session_id) return open->cwd;
  return std::nullopt;
}

Task push_prompt(ComposerRoom& room, PromptDelivery delivery) {
  if (delivery.request_id.empty()) delivery.request_id = vek::sys::new_uuid();
  if (!host_link_open(room.host_link)) return {};
  delivery.after_seq = last_record_held(room, delivery.session_id);
  // The queue item the Host makes of it keeps its request id and this mark.
  auto& sent = room.composer.prompt_queue.sent;
  if (sent.size() >= 256) sent.erase(sent.begin());
  sent.push_back({delivery.session_id, delivery.request_id, delivery.text, delivery.after_seq});
  protocol::cmd::SendPrompt command;
  command.session_id = delivery.session_id;
  command.text = delivery.text;
  command.request_id = delivery.request_id;
  command.steer = delivery.steer;
  PromptAttachments attachments = delivery.attachments;
  std::string request_id = delivery.request_id;
  room.composer.prompt_road.deliveries.push_back(std::move(delivery));
  // Base64 of up to four 20 MiB images and copies of the files are made on the blocking pool; the
  // encoded prompt comes back as a message whose handler hands it to the Host, and the Host's
  // PromptAccepted or its refusal answers the delivery.
  return toolkit::Task::blocking(
      [command = std::move(command), attachments = std::move(attachments)]() mutable -> toolkit::Msg {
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
        std::string id = command.request_id.value_or("");
        return msg::PromptEncoded(
            std::make_shared<EncodedPrompt>(EncodedPrompt{std::move(id), std::move(command), {}}));
      },
      [request_id](std::string error) -> toolkit::Msg {
        return msg::PromptEncoded(
            std::make_shared<EncodedPrompt>(EncodedPrompt{request_id, std::nullopt, std::move(error)}));
      });
}

namespace composer {

Task prompt_encoded(ComposerRoom& room, Message& message) {
  const auto& encoded = message.get<kind::PromptEncoded>();
  if (!encoded) return {};
  auto& list = room.composer.prompt_road.deliveries;
  // A delivery given up meanwhile (the link to the Host went, or another Host took its place)
  // sends nothing: the prompt was meant for the Host it was encoded for.
  const auto waiting = std::find_if(list.begin(), list.end(),
                                    [&](const PromptDelivery& d) { return d.request_id == encoded->request_id; });
  if (waiting == list.end()) return {};
  if (!encoded->command) {
    prompt_refused(room, encoded->request_id, encoded->error);
    return {};
  }
  waiting->handed = true;
  room.host(std::move(*encoded->command));
  return {};
}

}  // namespace composer

Task send_prompt(ComposerRoom& room, bool other_behaviour) {
  const auto& model = room.session_model;
  const auto& selected = model.selected_session_id;
  if (selected && room.composer.prompt_road.restoring_images.count(*selected)) {
    room.status(K::RestoringImagesBeforeSend);
    return {};
  }
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker, overlay::ModelPicker>(
      room.overlay);
  room.composer.composer_notice.reset();
  room.composer.composer_notice_session.reset();

  const std::string text = std::string(base::trim_unicode(room.composer.composer_editor.text()));
  if (text.empty() && room.composer.composer_images.empty() && room.composer.composer_files.empty()) return {};

  if (const auto& form = room.facts; form.new_session) {
    if (model.connection != model::Connection::Connected) {
      room.status(K::ConnectHostBeforeSending);
      return {};
    }
    const auto fallback = current_workspace_id(room);
    if (form.form_creating) return {};
    const auto workspace = *form.form_workspace ? *form.form_workspace : fallback;
    const auto& pending_path = *form.form_pending_path;
    if (!pending_path && !workspace) {
      room.status(K::ChooseWorkspaceOrDirectory);
      return {};
    }
    room.composer.pending_first_prompt = HeldPrompt{text, room.composer.composer_files, room.composer.composer_images};
    room.deliver(msg::SessionFormCreating());
    if (pending_path) {
      room.deliver(msg::ProjectAdd(*pending_path));  // the sessions register the folder first
    } else {
      room.host(protocol::cmd::CreateSession{*workspace, std::nullopt, *form.form_preset});
      room.status(kept_in(ui::kEnglish, K::CreatingSession));
    }
    return {};
  }

  if (!selected) {
    room.status(K::OpenSessionBeforeSending);
    return {};
  }
  const std::string session_id = *selected;
  for (const auto* list : {&room.composer.prompt_road.deliveries, &room.composer.prompt_road.unknown}) {
    for (const auto& d : *list) {
      if (d.from_composer && d.session_id == session_id) {
        room.status(K::LastPromptStillOn);
        return {};
      }
    }
  }
  if (!host_link_open(room.host_link)) {
    room.composer.composer_notice = NoticeText(K::NotSentHostNot);
    room.composer.composer_notice_session = session_id;
    return {};
  }
  // A session the Host no longer has takes nothing: the prompt stays where it was typed.
  if (model.session_not_on_host == session_id && model.connection == model::Connection::Connected) {
    room.composer.composer_notice = NoticeText(K::SessionGoneCannotSend);
    room.composer.composer_notice_session = session_id;
    return {};
  }

  const bool busy = open_session_busy(room.session_model);
  const bool prefers_steer = room.prefs.send_while_busy == "steer";
  const bool steer = busy && (prefers_steer != other_behaviour);

  PromptDelivery delivery;
  delivery.request_id = vek::sys::new_uuid();
  delivery.session_id = session_id;
  delivery.text = text;
  delivery.attachments = PromptAttachments{room.composer.composer_images, room.composer.composer_files};
  delivery.steer = steer;
  delivery.from_composer = true;

  if (!steer && !delivery.attachments.empty() && room.queue_store)
    room.composer.prompt_queue.pending_payloads.push_back(
        {session_id, delivery.request_id, text, delivery.attachments});
  room.composer.prompt_road.retries[session_id] =
      PromptRetryRecord{session_id, text, delivery.attachments, steer, false};

  // The composer empties the moment the prompt goes, so that a slow window can neither send its
  // text twice nor add line breaks to it; a prompt the Host does not take comes back (put_back).
  room.composer.composer_editor.set_text({});
  room.composer.composer_images.clear();
  room.composer.composer_files.clear();
  room.composer.composer_notice = NoticeText(kSending);
  room.composer.composer_notice_session = session_id;
  // One's own message and the reply come into view: sending follows the transcript's end again.
  room.follow_transcript(true);
  return push_prompt(room, std::move(delivery));
}

std::optional<PromptDelivery> take_delivery(ComposerRoom& room,
                                            const std::function<bool(const PromptDelivery&)>& which) {
  for (auto* list : {&room.composer.prompt_road.deliveries, &room.composer.prompt_road.unknown}) {
    auto it = std::find_if(list->begin(), list->end(), which);
    if (it == list->end()) continue;
    PromptDelivery d = std::move(*it);
    list->erase(it);
    return d;
  }
  return std::nullopt;
}

void prompt_accepted(ComposerRoom& room, const std::string& session_id, const std::optional<std::string>& request_id) {
  // An answer that comes after all for a prompt whose answer was lost settles it too.
  auto taken = take_delivery(room, [&](const PromptDelivery& d) {
    return request_id ? d.request_id == *request_id : d.session_id == session_id;
  });
  if (!taken) return;
  const PromptDelivery& d = *taken;
  if (d.requeued_item) requeue_taken(room, d);
  if (!d.from_composer) return;
  // The composer was emptied when the prompt went; what is in it now was typed since.
  if (room.composer.composer_owner == d.session_id && !room.facts.new_session) {
    if (room.composer.composer_notice && sending_line(*room.composer.composer_notice))
      room.composer.composer_notice.reset();
    if (room.composer.composer_notice_session == d.session_id) room.composer.composer_notice.reset();
  }
}

namespace {
// `kept` goes back ahead of what was typed since, a blank line between, with the attachments of
// both: neither is dropped.
void join_ahead(std::string& text, std::vector<ComposerImage>& images, std::vector<ComposerFile>& files,
                const std::string& kept_text, const PromptAttachments& kept) {
  const std::string typed = std::move(text);
  text = kept_text;
  if (!base::trim_unicode(typed).empty()) text += (text.empty() ? "" : "\n\n") + typed;
  images.insert(images.begin(), kept.images.begin(), kept.images.end());
  files.insert(files.begin(), kept.files.begin(), kept.files.end());
}

// A prompt from the composer that the Host did not take comes back where it was typed: into the
// composer when it still belongs to that session, else into that session's draft; what was typed
// there since stays after it. The tail of the notice says where it went.
NoticeText put_back_into(ComposerSlice& c, bool form_open, const PromptDelivery& d) {
  if (c.composer_owner == d.session_id && !form_open) {
    const bool typed = !base::trim_unicode(c.composer_editor.text()).empty() || !c.composer_images.empty() ||
                       !c.composer_files.empty();
    std::string text = c.composer_editor.text();
    join_ahead(text, c.composer_images, c.composer_files, d.text, d.attachments);
    c.composer_editor.set_text(text);  // the caret goes to the end
    return NoticeText(typed ? K::PromptBackAboveTyped : K::YourPromptStillIn);
  }
  ComposerDraft& draft = c.composer_drafts[d.session_id];
  join_ahead(draft.text, draft.images, draft.files, d.text, d.attachments);
  return NoticeText(K::PromptBackInDraft);
}

NoticeText put_back(ComposerRoom& room, const PromptDelivery& d) {
  return put_back_into(room.composer, room.facts.new_session, d);
}

}  // namespace

void take_into_composer(ComposerRoom& room, const std::string& text, const PromptAttachments& attachments) {
  auto& c = room.composer;
  std::string held = c.composer_editor.text();
  join_ahead(held, c.composer_images, c.composer_files, text, attachments);
  c.composer_editor.set_text(held);  // the caret goes to the end
}

// `reason` says why the prompt did not go; the notice adds where it is now.
void forget_delivery(ComposerRoom& room, const PromptDelivery& d, NoticeText reason, bool maybe_sent) {
  if (d.requeued_item) requeue_not_taken(room, d, maybe_sent);
  std::optional<NoticeText> where;
  if (d.from_composer) where = put_back(room, d);
  std::erase_if(room.composer.prompt_queue.pending_payloads,
                [&](const PendingQueuePayload& p) { return p.request_id == d.request_id; });
  auto retry = room.composer.prompt_road.retries.find(d.session_id);
  if (retry != room.composer.prompt_road.retries.end() && retry->second.text == d.text && !retry->second.retried)
    room.composer.prompt_road.retries.erase(retry);
  if (where) {
    room.composer.composer_notice = std::move(reason).then(std::move(*where));
    room.composer.composer_notice_session = d.session_id;
  }
}

void give_up_old_host_prompts(ComposerSlice& composer, bool form_open) {
  auto& road = composer.prompt_road;
  for (auto* list : {&road.deliveries, &road.unknown}) {
    for (const auto& d : *list) {
      if (d.from_composer) (void)put_back_into(composer, form_open, d);
      std::erase_if(composer.prompt_queue.pending_payloads,
                    [&](const PendingQueuePayload& p) { return p.request_id == d.request_id; });
    }
    list->clear();
  }
  road.paging_for.reset();
  road.retries.clear();
}

void prompt_not_delivered(ComposerRoom& room, const std::string& request_id, const NoticeText& reason) {
  auto d = take_delivery(room, [&](const PromptDelivery& d) { return d.request_id == request_id; });
  if (d) forget_delivery(room, *d, reason);
}

void prompt_refused(ComposerRoom& room, const std::string& request_id, const std::string& reason) {
  prompt_not_delivered(room, request_id, NoticeText().then(label_value(K::NotSent, reason)));
}

void prompts_unconfirmed(ComposerRoom& room, const std::string& reason) {
  static const auto log = base::logger("VEKNative::app");
  if (!room.composer.prompt_road.deliveries.empty())
    log->info("connection went with prompts on their way: {}", base::log_escape(reason));
  // A prompt handed to the Host may have reached it before the connection went: what became of it
  // waits for the Host's records. One never handed went nowhere and comes back.
  std::vector<std::string> handed;
  auto list = room.composer.prompt_road.deliveries;
  for (const auto& d : list) {
    if (d.handed)
      handed.push_back(d.request_id);
    else
      prompt_not_delivered(room, d.request_id, NoticeText(K::NotSentCouldNotReach));
  }
  for (const auto& id : handed) prompt_answer_lost(room, id, true);
}

void restore_blocked_prompt(ComposerRoom& room, const PromptRetryRecord& record) {
  const auto& selected = room.session_model.selected_session_id;
  if (selected && *selected == record.session_id && !room.facts.new_session &&
      base::trim_unicode(room.composer.composer_editor.text()).empty()) {
    room.composer.composer_editor.set_text(record.text);  // the caret goes to the end
    room.composer.composer_notice = NoticeText(ui::text_key::HostRefusedTurnAgainTurnEndedBlockedYour);
  } else {
    room.composer.composer_notice = NoticeText(ui::text_key::HostRefusedTurnAgainTurnEndedBlockedPrompt);
  }
  room.composer.composer_notice_session = record.session_id;
}

}  // namespace veknative::app
