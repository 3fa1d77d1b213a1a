// The full-window layers above the title bar and the body: the picture lightbox page, the diagram
// reader and the markdown reader with its contents (drawn by the files feature), and the hint
// shown while a markdown file is dragged over the window.

#include <fmt/format.h>

#include <QPainter>
#include <QPen>

#include "app/core/ui_prefs.hpp"
#include "app/composer/view_input.hpp"
#include "app/files/views.hpp"
#include "app/window/view_root_parts.hpp"
#include "model/session_model.hpp"
#include "app/sessions/views.hpp"
#include "toolkit/render/render.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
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

// ---- picture lightbox page ----

std::optional<tk::Element> view_lightbox_page(const RootViewInput& app) {
  if (!viewer_open(app.pictures)) return std::nullopt;
  if (!viewer_has_picture(app.pictures) && !files_feature::pane_shows_file(app.files)) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Element header = view_session_header(app.root);
  tk::Element lightbox = tk::column({view_picture_lightbox(app.root)});
  tk::BoxStyle s;
  s.background = p.background_deep;
  return tk::container(tk::column({header, lightbox}))
      .width(Length::fill())
      .height(Length::fill())
      .align_x(Align::Start)
      .align_y(Align::Start)
      .style(s);
}

// ---- diagram reader and markdown reader, drawn by the files feature ----

std::optional<tk::Element> view_diagram_reader(const RootViewInput& app, const ui::Palette& p) {
  return files_feature::view_diagram_reader(app.files, app, p);
}

std::optional<tk::Element> view_markdown_reader(const RootViewInput& app, ui::UiLanguage language, const ui::Palette& p) {
  return files_feature::view_markdown_reader(app.files, app, language, p);
}

// ---- markdown drop hint ----

std::optional<tk::Element> view_markdown_drop_hint(const RootViewInput& app, ui::UiLanguage language, const ui::Palette& p) {
  if (!markdown_drag_outside_drop(app.composer)) return std::nullopt;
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
  tk::Element content = tk::container(tk::column({ui::icon(ui::IconKind::File, 30, p.accent),
                                                  tk::text(T(language, text_key::ReleaseOpenMarkdownDocument)).size(15).color(p.text),
                                                  tk::text(T(language, text_key::SameMarkdownRenderingWith)).size(11).color(p.muted),
                                                  tk::text(T(language, text_key::AttachInsteadDropOn)).size(10.5f).color(p.faint)})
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

}  // namespace veknative::app
