// The models page's form and rows on the Host's replies.
#include "app/models/replies.hpp"

#include <variant>

#include <fmt/format.h>

#include "model/session_model.hpp"
#include "providers/form.hpp"
#include "providers/provider_settings.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_feature {

namespace {

namespace ev = protocol::ev;
using Kind = ModelsCapture::Kind;

// What the page shows of a Host's refusal: its message, in the Host's words; the code is for
// the status line's details, never for the form (a code alone says nothing to the user).
std::string failure_text(const std::string&, const std::string& message) { return message; }

// The requests the open form waits for, by the context of their refusal.
bool form_request(const std::string& context) {
  for (std::string_view needle : {"llm/list", "credentials/describe", "settings/mutate"})
    if (context.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace

ModelsCapture models_capture(const ev::ProviderDirectory&) { return {Kind::Directory}; }
ModelsCapture models_capture(const ev::CredentialsDescribed&) { return {Kind::Credentials}; }
ModelsCapture models_capture(const ev::CredentialsStored& stored) {
  return {stored.credential_ref.empty() ? Kind::None : Kind::Credentials};
}
ModelsCapture models_capture(const ev::ModelsAdded&) { return {Kind::Added}; }
ModelsCapture models_capture(const ev::ModelsAddFailed&) { return {Kind::Added}; }
ModelsCapture models_capture(const ev::ModelDeleted&) { return {Kind::Deleted}; }
ModelsCapture models_capture(const ev::ModelDeleteFailed& df) {
  return {Kind::DeleteFailed, {}, {}, failure_text(df.code, df.message)};
}
ModelsCapture models_capture(const ev::ModelUpdated& u) { return {Kind::Updated, u.provider, u.model, {}}; }
ModelsCapture models_capture(const ev::ModelUpdateFailed& uf) {
  return {Kind::UpdateFailed, {}, {}, failure_text(uf.code, uf.message)};
}
ModelsCapture models_capture(const ev::Disconnected& lost) { return {Kind::Lost, {}, {}, lost.reason}; }
ModelsCapture models_capture(const ev::Error& e) {
  if (!form_request(e.context)) return {};
  return {Kind::Failed, {}, {}, failure_text(e.code, e.message)};
}

void models_folded(ModelsPage& page, const ModelsCapture& capture) {
  auto& form = page.slice.model_form;
  const auto& host = page.host;
  switch (capture.kind) {
    case Kind::None: return;
    case Kind::Directory:
      if (form && host.provider_directory) {
        // The form's rows follow the directory; a choice no longer offered is reset.
        providers::rebuild_provider_rows(*form, *host.provider_directory);
        providers::set_custom_provider_location(*form, &*host.provider_directory);
      }
      return;
    case Kind::Credentials:
      if (form) form->key_stored = providers::key_stored_state(host.credentials, form->api_key_env);
      return;
    case Kind::Added:
      if (form) form->busy = false;
      return;
    case Kind::Deleted:
      page.slice.model_row_busy = false;
      page.slice.model_row_error.reset();
      return;
    case Kind::DeleteFailed:
      page.slice.model_row_error = NoticeText(capture.text);
      page.slice.model_row_busy = false;
      return;
    case Kind::Updated:
      if (!form) return;
      form->busy = false;
      form->message.reset();
      if (auto& editing = form->editing) {
        // What was saved is the row the editor now compares with: Save turns off until the next change.
        editing->stored_model_id = capture.model;
        if (host.provider_directory && host.settings)
          for (auto& [id, entry] :
               providers::provider_model_rows(host.provider_directory->configurable, *host.settings, capture.provider))
            if (id == capture.model) editing->stored_value = std::move(entry);
      }
      return;
    case Kind::UpdateFailed:
    case Kind::Failed:
      if (form) {
        // A refused save of the edited row reads as a model that could not be added, the Host's
        // error after it; a refused listing or read as the Host's refusal.
        form->busy = false;
        using PK = providers::ModelFormProblem::Kind;
        form->message = providers::ModelFormProblem{
            capture.kind == Kind::UpdateFailed ? PK::AddFailed : PK::HostRefused, capture.text};
      }
      return;
    case Kind::Lost: {
      const providers::ModelFormProblem lost{providers::ModelFormProblem::Kind::ConnectionLost, capture.text};
      if (form) {
        form->busy = false;
        form->message = lost;
      }
      if (page.slice.model_row_busy) {
        page.slice.model_row_busy = false;
        page.slice.model_row_error = problem_notice(lost);
      }
      return;
    }
  }
}

bool models_added(ModelsPage& page) {
  auto& form = page.slice.model_form;
  if (!form) return false;
  form->busy = false;
  form->message.reset();
  form->done = true;
  return form->editing.has_value();
}

void models_add_failed(ModelsPage& page, Context& c, const std::string& stage, const std::string& message) {
  if (stage == "settings") c.effects.host(protocol::cmd::LoadSettings{});
  using Kind = providers::ModelFormProblem::Kind;
  auto& form = page.slice.model_form;
  if (!form) return;
  form->busy = false;
  form->message = providers::ModelFormProblem{stage == "credential" ? Kind::KeyNotStored : Kind::AddFailed, message};
}

}  // namespace veknative::app::models_feature
