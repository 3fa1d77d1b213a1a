// The models page's update: the wizard's and the editor's messages applied to the form, the
// settings changes handed to the Host as commands, the catalogue load and the endpoint tests as
// tasks. It changes only the records it is given and puts everything else into the sink.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/models/messages.hpp"
#include "app/core/notice.hpp"
#include "app/models/state.hpp"
#include "model/session_model.hpp"
#include "ui/language.hpp"

namespace veknative::app {
struct AppServices;
}

namespace veknative::app::models_feature {

// What the models handlers work on: the feature's record (the form and the rows' deletion among
// it), the session model (read only) and the count of models the last add sent.
struct ModelsPage {
  ModelsSlice& slice;
  const model::SessionModel& host;
  std::uint64_t& added_pending;
};

toolkit::Task update(ModelsPage& page, Context& c, Message& message);

// The form's problem as a line for the user, and in the interface language.
NoticeText problem_notice(const providers::ModelFormProblem& problem);
std::string problem_text(const providers::ModelFormProblem& problem, ui::UiLanguage language);

// Hands the kept catalogue to the open form; without one starts the load (none while one runs)
// and marks the form loading.
toolkit::Task catalog_for_form(ModelsSlice& slice, std::optional<providers::ModelFormState>& form,
                               AppServices& services);

}  // namespace veknative::app::models_feature
