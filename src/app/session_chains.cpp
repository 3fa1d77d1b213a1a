// Session and workspace replies: the chains of Host calls that the new-session form, adding a
// project and a rewind start are carried on here when the Host answers. They reach the composer,
// the sessions record and the transcript, and their Host commands go out between the App's own
// operations, so they work on the App.
#include "app/session_chains.hpp"

#include <set>
#include <variant>

#include <fmt/format.h>

#include "app/handlers.hpp"
#include "app/composer/actions.hpp"
#include "app/feature_runners.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/update.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/update.hpp"
#include "app/core/shared_helpers.hpp"
#include "model/host_records.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "vek/sys/uuid.hpp"
#include "ui/texts.hpp"

namespace veknative::app::replies {

namespace {

constexpr std::size_t kMaxPendingAttachmentLoads = 4;

}  // namespace

SessionCapture sessions_capture(const protocol::ev::SessionCreated& created) {
  SessionCapture c;
  c.created_session = created.session_id;
  return c;
}
SessionCapture sessions_capture(const protocol::ev::WorkspaceCreated& ws) {
  SessionCapture c;
  c.created_workspace_path = ws.requested_path;
  c.created_workspace_id = ws.workspace.workspace_id;
  c.created_workspace_title = ws.workspace.title;
  return c;
}
SessionCapture sessions_capture(const protocol::ev::Error& e) {
  SessionCapture c;
  c.create_session_failed = e.context == "session/create";
  c.create_workspace_failed = e.context == "workspace/create";
  return c;
}
SessionCapture sessions_capture(const protocol::ev::Disconnected&) {
  SessionCapture c;
  c.disconnected = true;
  return c;
}
SessionCapture sessions_capture(const protocol::ev::WorkspaceArchived&) {
  SessionCapture c;
  c.workspace_archived = true;
  return c;
}

void workspace_archived_after(App& app, const SessionCapture& capture) {
  if (!capture.workspace_archived || app.session_model.selected_session_id || app.sessions.new_session) return;
  swap_draft(app.composer, std::nullopt);
}

void add_project_after(App& app, const SessionCapture& capture) {
  const bool first_prompt_waits = app.sessions.new_session && app.sessions.new_session->creating && app.composer.pending_first_prompt;
  const bool abandon = capture.create_session_failed ||
                       (capture.create_workspace_failed && app.sessions.pending_project_path) ||
                       (capture.disconnected && (app.sessions.pending_project_path || first_prompt_waits));
  if (abandon) {
    // The refusal notice reports the failure itself.
    app.composer.pending_first_prompt.reset();
    app.sessions.pending_project_path.reset();
    if (app.sessions.new_session) app.sessions.new_session->creating = false;
    return;
  }
  if (!capture.created_workspace_path) return;
  if (!app.sessions.pending_project_path || *app.sessions.pending_project_path != *capture.created_workspace_path) return;
  app.sessions.pending_project_path.reset();
  // The session road's progress lines read in English in both languages.
  const NoticeText added = kept_in(ui::kEnglish, NoticeText(ui::text_key::ProjectNameAdded, {{"name", capture.created_workspace_title}}));
  if (!app.sessions.new_session) {
    set_status(app, added);
    return;
  }
  auto& form = *app.sessions.new_session;
  form.workspace = capture.created_workspace_id;
  form.pending_path.reset();
  if (app.composer.pending_first_prompt && form.creating) {
    EffectSink effects;
    effects.host(protocol::cmd::CreateSession{capture.created_workspace_id, std::nullopt, form.preset});
    carry_out_now(app, effects);
    set_status(app, kept_in(ui::kEnglish, ui::text_key::CreatingSession));
  } else {
    set_status(app, added);
  }
}

void session_created_after(App& app, const SessionCapture& capture) {
  if (!capture.created_session) return;
  const std::string& id = *capture.created_session;
  // The Host client follows a session it created by itself.
  model::set_selected_session(app.session_model, id);
  app.sessions.pending_project_path.reset();

  if (app.composer.pending_first_prompt) {
    HeldPrompt prompt = std::move(*app.composer.pending_first_prompt);
    app.composer.pending_first_prompt.reset();
    if (app.sessions.new_session) {
      // The form's choices reach the Host before the prompt.
      EffectSink effects;
      if (const auto& model = app.sessions.new_session->model) {
        effects.host(protocol::cmd::SelectModel{id, model->provider, model->model, model->reasoning_effort});
      }
      if (const auto& preset = app.sessions.new_session->permission) {
        effects.host(protocol::cmd::ExecuteCommand{id, fmt::format("/permission {}", *preset)});
      }
      carry_out_now(app, effects);
    }
    PromptDelivery delivery;
    delivery.request_id = vek::sys::uuid_hyphenated(vek::sys::new_uuid_v4());
    delivery.session_id = id;
    delivery.text = std::move(prompt.text);
    delivery.attachments = PromptAttachments{std::move(prompt.images), std::move(prompt.files)};
    if (!delivery.attachments.empty() && app.queue_store) {
      app.composer.prompt_queue.pending_payloads.push_back(
          {id, delivery.request_id, delivery.text, delivery.attachments});
    }
    // The attachments are encoded on the blocking pool; the tick hands the task on.
    if (auto task = with_composer(app, [&](ComposerRoom& room) { return push_prompt(room, std::move(delivery)); });
        !task.empty())
      app.reply_tasks.push_back(std::move(task));
    app.composer.composer_editor.set_text({});
    app.composer.composer_files.clear();
    app.composer.composer_images.clear();
    app.sessions.new_session.reset();
    close_overlay<overlay::FormWorkspaceMenu, overlay::FormAgentMenu>(app.overlay);
    set_status(app, kept_in(ui::kEnglish, ui::text_key::StartingSession));
  }
  if (!app.sessions.new_session) swap_draft(app.composer, id);
}

namespace {

void follow_session_from_host(App& app, const std::string& session_id, EffectSink& effects) {
  if (!app.sessions.new_session) swap_draft(app.composer, session_id);
  model::set_selected_session(app.session_model, session_id);
  effects.host(protocol::cmd::FollowSession{session_id});
  // The open-session view starts afresh; the replies of a session open already (or kept from
  // an earlier visit) stay parsed.
  transcript::show_session_afresh(app.transcript, app.session_model, app.prefs);
  set_status(app, sessions::opening_status(session_id));
  close_overlay<overlay::Dialog>(app.overlay);

  if (!app.composer.pending_fork) return;
  PendingFork fork = std::move(*app.composer.pending_fork);
  app.composer.pending_fork.reset();
  if (fork.restore) {
    app.composer.composer_editor.set_text(fork.restore->text);
    app.composer.composer_files.clear();
    app.composer.composer_images.clear();
    app.composer.pending_attachment_loads.clear();
    std::set<std::string> asked;
    for (const auto& image : fork.images) {
      if (!asked.insert(image.attachment_id).second) continue;
      if (app.composer.pending_attachment_loads.size() >= kMaxPendingAttachmentLoads) continue;
      app.composer.pending_attachment_loads[image.attachment_id] = PendingAttachmentLoad{session_id, image};
      effects.host(protocol::cmd::LoadAttachment{session_id, image});
    }
    set_status(app, ui::text_key::RewoundEditMessageAnd);
  } else if (fork.rewind) {
    set_status(app, ui::text_key::RewoundBeforeMessageIn);
  }
}

}  // namespace

void open_session_from_host(App& app, const std::string& session_id) {
  EffectSink effects;
  follow_session_from_host(app, session_id, effects);
  carry_out_now(app, effects);
}

}  // namespace veknative::app::replies
