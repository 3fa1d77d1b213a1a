// The popover slot's members the root view draws itself: the menu of a clicked link and the
// composer's plus menu. The members a feature draws from its
// own record are its registrations (core/entries.hpp).
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/composer/views.hpp"
#include "app/sessions/views.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/guest_room/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

const ui::Palette& pal(const RootViewInput& app) { return ui::palette_for(app.appearance == 1); }

}  // namespace

// The menu of a clicked web link: the address, then Copy and Open in browser.
tk::Element view_link_menu(const RootViewInput& app) {
  const auto* prompt = overlay_as<overlay::LinkPrompt>(app.overlay);
  if (!prompt) return tk::space(Length::fixed(0), Length::fixed(0));
  const auto& p = pal(app);
  const ui::UiLanguage language = app.ui_language;
  const std::string& url = prompt->url;
  tk::Element address = tk::container(tk::text(ui::truncate_chars(url, 42))
                                          .size(10)
                                          .line_height(1.3f)
                                          .font(tk::Font::mono())
                                          .color(p.faint)
                                          .wrapping(tk::Wrapping::None))
                            .padding(tk::Padding(5, 10))
                            .width(Length::fill());
  tk::BoxStyle style;
  style.background = p.hover;
  style.border = tk::Border::rounded(10);
  style.border.color = p.border;
  style.border.width = 1;
  style.shadow = ui::drop_shadow(ui::kMenuShadow);
  return tk::container(tk::column({address, ui::divider_h(p),
                                   ui::menu_row(p, ui::IconKind::Copy, T(language, text_key::Copy), p.text,
                                                M(msg::LinkCopy(url))),
                                   ui::menu_row(p, ui::IconKind::ChevronRight, T(language, text_key::OpenInBrowser),
                                                p.teal, M(msg::LinkOpenInBrowser(url)))})
                           .spacing(2)
                           .width(Length::fill()))
      .width(Length::fixed(234))
      .padding(5)
      .style(style);
}

// The composer's plus menu: "Add" with File, "Commands" with Model and, for an existing session,
// Compact and Export log; each row shows its keyword and what it does.
tk::Element view_plus_menu(const RootViewInput& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const bool draft = new_session_form_open(app.root);
  tk::Flex col = tk::column().width(Length::fill());  // the rows fill the menu's frame
  col.push(view_plus_menu_section(p, T(language, text_key::Add)));
  col.push(view_plus_menu_item(p, ui::IconKind::File, T(language, text_key::FileMenu), "file", "",
                               M(msg::PlusMenuAttachFile())));
  col.push(view_plus_menu_section(p, T(language, text_key::Commands)));
  col.push(view_plus_menu_item(p, ui::IconKind::Cube, T(language, text_key::Model), "model",
                               T(language, draft ? text_key::ChooseModelNewSessionWindow : text_key::ChooseModelUsedBy),
                               M(msg::PlusMenuModel())));
  if (!draft) {
    col.push(view_plus_menu_item(p, ui::IconKind::Refresh, T(language, text_key::Compact), "compact",
                                 T(language, text_key::CompactConversationAbove), M(msg::PlusMenuCompact())));
    col.push(view_plus_menu_item(p, ui::IconKind::Download, T(language, text_key::ExportLog), "export",
                                 T(language, text_key::ExportSessionAsZIP), M(msg::PlusMenuExportLog())));
  }
  tk::BoxStyle style;
  style.background = p.hover;
  style.border = tk::Border::rounded(12);
  style.border.color = p.border;
  style.border.width = 1;
  style.shadow = tk::Shadow{tk::Color::black().with_alpha(0.45f), {0, 8}, 22};
  return tk::container(col).padding(6).width(Length::fill()).style(style);
}

}  // namespace veknative::app
