// The restore card of the queued messages an earlier run left (the first four, how many more, and
// Discard or Queue them again), and what the root view asks of the composer to place its layers.
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/kit/view_parts.hpp"
#include "app/core/window_messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::optional<tk::Element> view_queue_restore_card(const ComposerSlice& composer, const ViewFacts& app, const tk::Element& base) {
  if (!composer.queue_restore_offer) return std::nullopt;
  const auto& offer = *composer.queue_restore_offer;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  tk::Element header = tk::row({ui::icon(ui::IconKind::Clock, 16, p.teal),
                                tk::text(root::T(language, text_key::QueueFromLastRun)).size(14).font(tk::Font::named("Inter", 600)).color(p.text),
                                tk::horizontal_space(),
                                tk::text(ui::truncate_chars(offer.session_label, 28)).size(9.5f).color(p.faint).wrapping(tk::Wrapping::None)})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  tk::Flex rows = tk::column().spacing(6).width(Length::fill());
  tk::BoxStyle row_style;
  row_style.background = p.hover;
  row_style.border = tk::Border::rounded(8);
  row_style.border.color = p.border;
  row_style.border.width = 1;
  const std::size_t n = offer.items.size();
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i)
    rows.push(tk::container(root::wrapped_text(ui::truncate_chars(offer.items[i].text, 96), 10.5f, p.muted))
                  .width(Length::fill())
                  .padding(tk::Padding(6, 9))
                  .style(row_style));
  if (n >= 5)
    rows.push(tk::text(ui::ui_text_fill(language, text_key::RowsQueued, {{"rows", std::to_string(n - 4)}})).size(9.5f).color(p.faint));
  tk::Element buttons = tk::row({tk::horizontal_space(), ui::text_button(p, root::T(language, text_key::Discard), false, root::M(msg::QueueRestoreDecline())),
                                 ui::text_button_wide(p, root::T(language, text_key::QueueThemAgain),
                                                      false, root::M(msg::QueueRestoreAccept()))})
                            .spacing(8)
                            .align_items(Align::Centre)
                            .width(Length::fill());
  tk::Element column =
      tk::column({header, root::vspace(10), ui::divider_h(p), root::vspace(12),
                  root::wrapped_text(ui::ui_text_fill(language, text_key::CountQueuedMessageS, {{"count", std::to_string(n)}}), 12, p.muted), root::vspace(10), rows,
                  root::vspace(8), root::wrapped_text(root::T(language, text_key::QueueingThemAgainKeeps), 9.5f, p.faint), root::vspace(16), buttons})
          .width(Length::fill());
  return root::modal_layer(base, 0.66f, msg::BackdropPressed(), root::dialog_card(p, column, 430), 20, true);
}

bool markdown_drag_outside_drop(const ComposerSlice& composer) {
  return composer.drag_active && composer.file_drag_markdown && !composer.pointer_over_drop;
}

std::optional<toolkit::Rect> presets_anchor(const toolkit::LayoutQuery& layout) { return layout.find(kPresetsAnchorId); }

}  // namespace veknative::app
