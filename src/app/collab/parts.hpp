// The collaboration views' and handlers' shorthands: texts in the interface language and the
// messages of the panel, the settings page and the hub.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/core/message_payloads.hpp"
#include "app/guest_room/messages.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::collab_feature {

namespace K = ui::text_key;
using Kind = CollabPanelMsg::Kind;

inline std::string T(bool zh, ui::UiTextKey key) { return std::string(ui::ui_text(zh, key)); }

inline Message panel_msg(Kind k, std::string text = {}, std::uint8_t a = 0, std::uint8_t b = 0) {
  return msg::CollabPanel(CollabPanelMsg::of(k, std::move(text), a, b));
}

}  // namespace veknative::app::collab_feature
