// The App's own chains that features ask for by message (requests.hpp). A chain that only changes
// state answers with an unchanged task: whether the view changes is the posting handler's answer.
#include "app/requests.hpp"

#include "app/apps/messages.hpp"
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/terminal/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/handlers.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/window/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/kit/input.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

// The window moves onto the Host at that address, and says it reconnects.
Task host_switch(App& app, Message& m) {
  EffectSink effects;
  app.switch_to_host(m.get<kind::HostSwitch>(), effects);
  set_status(app, ui::text_key::ReconnectingStatus);
  return app.carry_out(effects.take(), Task::unchanged());
}

}  // namespace veknative::app::handlers
