// What the composer's handlers and replies are given: the composer record with the core members it
// works on, the few facts of other features it reads, and the sink of its Host commands, tasks and
// the messages it posts to other features, in order. The App (feature_runners.cpp) gathers the
// facts and carries the effects out once the composer's code returns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_inputs.hpp"
#include "app/composer/state.hpp"
#include "app/core/context.hpp"
#include "app/core/language.hpp"
#include "app/core/message.hpp"
#include "app/core/overlay.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "model/session_model.hpp"
#include "queue_store/queue_store.hpp"
#include "toolkit/core.hpp"
#include "toolkit/runtime/task.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

using toolkit::Task;

namespace composer {

// What the composer reads of other features, fixed for the time of one handler or reply.
struct Facts {
  // The new-session form's fields; all none while the form is closed.
  bool new_session = false;
  bool form_creating = false;
  const std::optional<std::string>* form_workspace = nullptr;
  const std::optional<std::string>* form_pending_path = nullptr;
  const std::optional<std::string>* form_preset = nullptr;
  bool guest_screen = false;  // the guest screen of the apps surface is shown: it takes its own drops
  // The Markdown reader's file being read to attach it, and the document waiting to open in it.
  const std::optional<std::filesystem::path>* previewed_file_reading = nullptr;
  const std::optional<std::filesystem::path>* reader_pending_document = nullptr;
  bool text_selection = false;  // some selectable text is selected
  // The picture viewer or the Markdown reader covers the transcript.
  bool transcript_covered = false;
  bool host_takes_commands = false;  // a Host client's command queue is there (a fork can be sent)
};

}  // namespace composer

// A prompt command whose attachments the blocking pool encoded, for the delivery it answers; no
// command when the encoding failed, with the reason.
struct EncodedPrompt {
  std::string request_id;
  std::optional<protocol::cmd::SendPrompt> command;
  std::string error;
};

struct ComposerRoom {
  ComposerSlice& composer;
  const model::SessionModel& session_model;  // its writer is the App: the status goes by `status`
  UiPrefs& prefs;
  UiLanguage ui_language;
  toolkit::Point cursor_position;
  OverlaySlot& overlay;
  AppServices& services;
  const std::optional<HostLink>& host_link;
  queue_store::QueueStoreOnDemand& queue_store;
  const composer::Facts& facts;
  EffectSink& effects;
  const toolkit::LayoutQuery& layout = toolkit::no_layout();  // where the composer was laid out

  void host(protocol::HostCommand command) { effects.host(std::move(command)); }
  // The status line gets `text` once the code returns, in order with the other effects.
  void status(NoticeText text) { effects.status(std::move(text)); }
  // The status line as it will read: the last status put in, else the session model's.
  std::string status_line() const {
    const auto* pending = effects.last_status();
    return pending ? pending->render(ui_language) : session_model.status_line;
  }
  // The App handles `message` once this one is done (it is queued, in order with the effects).
  void deliver(Message message) { effects.post(std::move(message)); }
  // The transcript comes to its end after an attachment or a send, unless something covers it
  // (the queue editor among them); `from_now_on`: it follows its end again.
  void follow_transcript(bool from_now_on = false) {
    deliver(msg::TranscriptEndShow(
        TranscriptEnd{from_now_on, facts.transcript_covered || composer.queue_editor.has_value()}));
  }
};

// A text of the table in the interface language, its placeholders filled.
inline std::string say(const ComposerRoom& room, ui::UiTextKey key, const ui::FillPairs& pairs = {}) {
  return ui::ui_text_fill(room.ui_language, key, pairs);
}

}  // namespace veknative::app
