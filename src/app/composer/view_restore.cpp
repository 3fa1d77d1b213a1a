// The restore card of the queued messages an earlier run left (the first four, how many more, and
// Discard or Queue them again), the hint over the window while a Markdown file is dragged outside
// the composer, and what the root view asks of the composer to place its layers.
#include <QPainter>
#include <QPen>

#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/composer/texts.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/kit/view_parts.hpp"
#include "app/core/window_messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "toolkit/render/render.hpp"
#include "ui/metrics.hpp"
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

std::optional<tk::Element> view_queue_restore_card(const ComposerSlice& composer, const ViewFacts& app,
                                                   const tk::Element& base) {
  if (!composer.queue_restore_offer) return std::nullopt;
  const auto& offer = *composer.queue_restore_offer;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  tk::Element header = tk::row({ui::icon(ui::IconKind::Clock, 16, p.teal),
                                tk::text(root::T(language, text_key::QueueFromLastRun))
                                    .size(14)
                                    .font(tk::Font::named("Inter", 600))
                                    .color(p.text),
                                tk::horizontal_space(),
                                tk::text(ui::truncate_chars(offer.session_label, 28))
                                    .size(9.5f)
                                    .color(p.faint)
                                    .wrapping(tk::Wrapping::None)})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  tk::Flex rows = tk::column().spacing(6).width(Length::fill());
  tk::BoxStyle row_style;
  row_style.background = p.hover;
  row_style.border = tk::Border::rounded(ui::kControlRadius);
  row_style.border.color = p.border;
  row_style.border.width = 1;
  const std::size_t n = offer.items.size();
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i)
    rows.push(tk::container(root::wrapped_text(ui::truncate_chars(offer.items[i].text, 96), 10.5f, p.muted))
                  .width(Length::fill())
                  .padding(tk::Padding(6, 9))
                  .style(row_style));
  if (n >= 5)
    rows.push(tk::text(ui::ui_text_fill(language, text_key::RowsQueued, {{"rows", std::to_string(n - 4)}}))
                  .size(9.5f)
                  .color(p.faint));
  // Prompts that may have been sent are kept by default; sending them again is the user's choice.
  // Those of a session the Host no longer has cannot go there: they may go into the composer.
  tk::Flex buttons = tk::row({tk::horizontal_space(), ui::text_button(p, root::T(language, text_key::Discard), false,
                                                                      root::M(msg::QueueRestoreDecline()))});
  if (offer.lost) {
    buttons.push(
        ui::text_button(p, root::T(language, text_key::KeepThemForNow), false, root::M(msg::QueueRestoreLater())));
    buttons.push(ui::text_button_wide(p, root::T(language, text_key::PutThemInComposer), false,
                                      root::M(msg::QueueRestoreTake())));
  } else if (offer.maybe_sent) {
    buttons.push(
        ui::text_button(p, root::T(language, text_key::QueueThemAgain), false, root::M(msg::QueueRestoreAccept())));
    buttons.push(
        ui::text_button_wide(p, root::T(language, text_key::KeepThemForNow), false, root::M(msg::QueueRestoreLater())));
  } else {
    buttons.push(ui::text_button_wide(p, root::T(language, text_key::QueueThemAgain), false,
                                      root::M(msg::QueueRestoreAccept())));
  }
  buttons.spacing(8).align_items(Align::Centre).width(Length::fill());
  const UiTextKey said = offer.lost         ? text_key::LostSessionQueued
                         : offer.maybe_sent ? text_key::QueuedMaybeSent
                                            : text_key::CountQueuedMessageS;
  tk::Flex column =
      tk::column({header, root::vspace(10), ui::divider_h(p), root::vspace(12),
                  root::wrapped_text(ui::ui_text_fill(language, said, {{"count", std::to_string(n)}}), 12, p.muted),
                  root::vspace(10), rows});
  if (!offer.lost)
    column.push(root::vspace(8))
        .push(root::wrapped_text(root::T(language, text_key::QueueingThemAgainKeeps), 9.5f, p.faint));
  column.push(root::vspace(16)).push(buttons);
  column.width(Length::fill());
  return root::modal_layer(base, ui::kDialogScrimAlpha, msg::BackdropPressed(),
                           root::dialog_card(p, std::move(column), 430), ui::kModalMargin, true);
}

bool markdown_drag_outside_drop(const ComposerSlice& composer) {
  return composer.drag_active && composer.file_drag_markdown && !composer.pointer_over_drop;
}

std::optional<tk::Element> view_markdown_drop_hint(const ComposerSlice& composer, const ViewFacts& app) {
  if (!markdown_drag_outside_drop(composer)) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  // The hint takes no press: a container with a background would hide the layers beneath from the
  // pointer, so the veil and the card's box are painted by canvases, which never do.
  const QColor card_fill = tk::to_qcolor(p.surface), card_edge = tk::to_qcolor(p.accent.with_alpha(0.55f));
  tk::Element box = tk::canvas([card_fill, card_edge](QPainter& painter, const tk::Rect& b) {
                      painter.setRenderHint(QPainter::Antialiasing);
                      painter.setPen(QPen(card_edge, 1.5));
                      painter.setBrush(card_fill);
                      painter.drawRoundedRect(QRectF(b.x + 0.75, b.y + 0.75, b.width - 1.5, b.height - 1.5), 16, 16);
                    })
                        .width(Length::fill())
                        .height(Length::fill());
  tk::Element content =
      tk::container(
          tk::column({ui::icon(ui::IconKind::File, 30, p.accent),
                      tk::text(root::T(language, text_key::ReleaseOpenMarkdownDocument)).size(15).color(p.text),
                      tk::text(root::T(language, text_key::SameMarkdownRenderingWith)).size(11).color(p.muted),
                      tk::text(root::T(language, text_key::AttachInsteadDropOn)).size(10.5f).color(p.faint)})
              .spacing(9)
              .align_items(Align::Centre))
          .padding(tk::Padding(26, 38));
  tk::Element card = tk::stack({box, content});
  const QColor veil = tk::to_qcolor(p.background.with_alpha(0.88f));
  tk::Element wash = tk::canvas([veil](QPainter& painter, const tk::Rect& b) {
                       painter.fillRect(QRectF(b.x, b.y, b.width, b.height), veil);
                     })
                         .width(Length::fill())
                         .height(Length::fill());
  return tk::stack({wash, tk::container(card).width(Length::fill()).height(Length::fill()).center()})
      .width(Length::fill())
      .height(Length::fill());
}

std::optional<toolkit::Rect> presets_anchor(const toolkit::LayoutQuery& layout) {
  return layout.find(kPresetsAnchorId);
}

}  // namespace veknative::app
