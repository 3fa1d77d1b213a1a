#include "app/host_sessions/view.hpp"

#include <string>

#include "app/apps/messages.hpp"
#include "app/core/view_facts.hpp"
#include "app/host_sessions/messages.hpp"
#include "app/host_sessions/texts.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/kit/view_parts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"

namespace veknative::app::host_sessions {

toolkit::Element view_page(const HostSessionsSlice& state, const ViewFacts& facts) {
  namespace tk = toolkit;
  const ui::Palette& p = ui::palette_for(facts.appearance == 1);
  const ui::UiLanguage language = facts.ui_language;
  tk::Flex body = tk::column().spacing(10);
  if (state.listed) {
    body.push(tk::text(ui::ui_text_fill(language, ui::text_key::HostSessionsListed, {{"count", std::to_string(*state.listed)}}))
                  .size(13)
                  .color(p.text));
  }
  body.push(tk::button(tk::text(root::T(language, ui::text_key::HostSessionsRefresh)).size(12).color(p.text))
                .padding(tk::Padding(6, 12))
                .on_press(root::M(msg::HostSessionsLoad())));
  return hub::apps_page_frame(p, language, ui::IconKind::People, ui::text_key::HostSessions,
                              ui::text_key::HostSessionsAbout, body, msg::AppsClose());
}

}  // namespace veknative::app::host_sessions
