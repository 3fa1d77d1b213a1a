// The collaboration views' and handlers' shorthands: texts in the interface language and the
// messages of the panel, the settings page and the hub.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/collab/state.hpp"
#include "app/core/notice.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/text.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::collab_feature {

namespace K = ui::text_key;
using Kind = CollabPanelMsg::Kind;

using root::T;  // the kit's text shorthand

// A collaboration error as a line worded when drawn, and as the interface language words it.
NoticeText collab_error_notice(const CollabError& e);
std::string collab_error_text(ui::UiLanguage language, const CollabError& e);
inline NoticeText notice_of(const CollabNotice& n) {
  return n.error ? collab_error_notice(*n.error) : NoticeText(n.key);
}
inline std::string notice_text(ui::UiLanguage language, const CollabNotice& n) { return notice_of(n).render(language); }
inline CollabNotice key_notice(ui::UiTextKey key) { return CollabNotice{std::nullopt, key}; }
inline CollabNotice error_notice(CollabError e) { return CollabNotice{std::move(e), {}}; }

inline Message panel_msg(Kind k, std::string text = {}, std::uint8_t a = 0, std::uint8_t b = 0) {
  return msg::CollabPanel(CollabPanelMsg::of(k, std::move(text), a, b));
}

}  // namespace veknative::app::collab_feature
