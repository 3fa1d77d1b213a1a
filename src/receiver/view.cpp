// The receiver window's view: one screen chosen from the state (paused, waiting, media, document
// page, page picture, text), with the footer, the strokes, the drawing hint, the incoming-cast card
// and the grant's QR corner laid over it. Its colours and its texts (fixed Chinese) are its own.
#include <algorithm>

#include "cast/display.hpp"
#include "receiver/state.hpp"
#include "receiver/view_parts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/text_keys/receiver.hpp"
#include "ui/texts.hpp"

namespace veknative::receiver {
namespace {

using tk::Align;
using tk::Color;
using tk::Element;
using tk::Font;
using tk::Length;

namespace K = ui::text_key;

const Color kScreen{0.03f, 0.03f, 0.04f, 1};

std::string text(const ReceiverState&, ui::UiTextKey key) { return std::string(ui::ui_text(kWindowLanguage, key)); }

Font inter(int weight) { return Font::named("Inter", weight); }

Element filled(Element child, std::optional<Color> background = std::nullopt) {
  auto c = tk::container(std::move(child)).width(Length::fill()).height(Length::fill()).center();
  if (background) c.style(tk::BoxStyle{*background, std::nullopt, {}, {}, false});
  return c;
}

Element paused_screen(const ReceiverState& s) {
  return filled(tk::column({label(text(s, K::PresentationPaused), 32, Color::rgb8(0xA8, 0xAE, 0xB6), inter(600)),
                            label(text(s, K::PressBResume), 16, Color::rgb8(0x8D, 0x93, 0x9B))})
                    .spacing(12)
                    .align_items(Align::Centre),
                kScreen);
}

Element waiting_screen(const ReceiverState& s) {
  tk::BoxStyle pill;
  pill.background = Color::rgb8(0x3D, 0x3D, 0x3D);
  pill.border = tk::Border::rounded(999).with(Color::rgb8(0x40, 0x40, 0x40), 1);
  Element badge = tk::container(label(s.display(), 15, Color::rgb8(0xA8, 0xAE, 0xB6), Font::mono()))
                      .padding(tk::Padding(7, 18))
                      .style(pill);
  return filled(tk::column({cast_icon(320, Color::rgb8(0xA8, 0xAE, 0xB6), Color::rgb8(0xD4, 0xA8, 0x53),
                                      Color::rgb8(0x40, 0x40, 0x40)),
                            label(text(s, K::ReadyReceiveCast), 46, Color::rgb8(0xE0, 0xE0, 0xE0), inter(700)), badge,
                            label(text(s, K::CastFromComputerOr), 18, Color::rgb8(0x8D, 0x93, 0x9B))})
                    .spacing(20)
                    .align_items(Align::Centre));
}

Element fitted_picture(const tk::ImageHandle& image) {
  return tk::image(image).width(Length::fill()).height(Length::fill()).fit(tk::ContentFit::Contain).opacity(1);
}

Element media_card(const ReceiverState& s, const MediaItem& item) {
  const float u = ui_scale(s.window_size.height);
  const bool video = item.mime.rfind("video", 0) == 0;
  std::string status = s.notice         ? line_text(*s.notice)
                       : s.media_status ? line_text(*s.media_status)
                                        : text(s, K::Preparing);
  return filled(
      tk::column({label(text(s, video ? K::Video : K::Audio), 12 * u, Color::rgb8(0xD4, 0xA8, 0x53), inter(600)),
                  label(s.deck ? ellipsize(s.deck->title, 42) : std::string(), 30 * u, Color{0.88f, 0.88f, 0.9f, 1},
                        inter(700)),
                  label(std::move(status), 14 * u, Color{0.62f, 0.62f, 0.68f, 1})})
          .spacing(10 * u)
          .align_items(Align::Centre),
      kScreen);
}

Element text_screen(const ReceiverState& s) {
  return filled(label(s.notice ? line_text(*s.notice) : text(s, K::WaitingContent), 20, Color{0.6f, 0.6f, 0.65f, 1}));
}

Element footer(const ReceiverState& s) {
  const Color c{0.5f, 0.5f, 0.55f, 1};
  const std::size_t pages = s.deck ? s.deck->pages.size() : 0;
  return tk::container(
             tk::row({label(s.deck ? s.deck->title : std::string(), 14, c), tk::horizontal_space(),
                      label(ui::ui_text_fill(kWindowLanguage, K::PagePagesFFull,
                                             {{"page", std::to_string(s.page)}, {"pages", std::to_string(pages)}}),
                            14, c)})
                 .padding(18)
                 .width(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .align_y(Align::End);
}

Element drawing_hint(const ReceiverState& s) {
  return tk::container(label(text(s, K::AnnotatingHoldLeftButton), 14, Color{1, 0.85f, 0.35f, 1}))
      .width(Length::fill())
      .height(Length::fill())
      .padding(18)
      .align_x(Align::Start)
      .align_y(Align::Start);
}

Element qr_corner(const ReceiverState& s, const cast::GrantInvite& grant, const tk::ImageHandle& qr) {
  tk::BoxStyle card;
  card.background = Color::white();
  card.border = tk::Border::rounded(12);
  Element column =
      tk::column({label(text(s, K::ScanCast), 16, Color{0.15f, 0.15f, 0.18f, 1}),
                  tk::image(qr).width(Length::fixed(220)).height(Length::fixed(220)).fit(tk::ContentFit::Contain),
                  label(grant.code, 26, Color{0.1f, 0.1f, 0.12f, 1}),
                  label(grant.display_id, 12, Color{0.45f, 0.45f, 0.5f, 1})})
          .spacing(8)
          .align_items(Align::Centre);
  return tk::container(tk::container(column).padding(16).style(card))
      .width(Length::fill())
      .height(Length::fill())
      .padding(24)
      .align_x(Align::End)
      .align_y(Align::End);
}

// The close button of a screen of this computer, in its top right corner: dim, so that it keeps
// out of the cast's way, and named with its key.
Element close_corner(const ReceiverState& s) {
  const Color dim{0.72f, 0.74f, 0.78f, 1};
  Element content = tk::row({ui::icon(ui::IconKind::Close, 12, dim), label(text(s, K::CloseEsc), 13, dim)})
                        .spacing(7)
                        .align_items(Align::Centre);
  Element button = tk::button(content)
                       .padding(tk::Padding(7, 12))
                       .style([](const tk::Theme&, tk::ButtonStatus status) {
                         tk::ButtonStyle st;
                         st.background = Color{0.1f, 0.1f, 0.12f, status == tk::ButtonStatus::Hovered ? 0.92f : 0.6f};
                         st.border = tk::Border::rounded(999).with(Color{1, 1, 1, 0.14f}, 1);
                         return st;
                       })
                       .on_press(tk::Msg(ReceiverMessage(msg::Close{})));
  return tk::container(button)
      .width(Length::fill())
      .height(Length::fill())
      .padding(18)
      .align_x(Align::End)
      .align_y(Align::Start);
}

Element content_layer(const ReceiverState& s) {
  if (!s.live) return waiting_screen(s);
  if (auto item = current_media_slide(s)) {
    if (s.video_frame) return fitted_picture(*s.video_frame);
    return media_card(s, *item);
  }
  if (s.document) return document_page(s);
  if (s.page_image) return fitted_picture(*s.page_image);
  return text_screen(s);
}

}  // namespace

float ui_scale(float window_height) { return std::clamp(window_height / 900.0f, 0.85f, 2.2f); }

tk::Element receiver_view(const ReceiverState& s) {
  if (s.blackout) {
    if (!s.own_screen) return paused_screen(s);
    return tk::stack({paused_screen(s), close_corner(s)}).width(Length::fill()).height(Length::fill());
  }
  tk::Stack layers({content_layer(s)});
  layers.width(Length::fill()).height(Length::fill());
  if (s.live) layers.push(footer(s));
  if (auto overlay = annotation_layer(s)) layers.push(std::move(*overlay));
  if (s.drawing) layers.push(drawing_hint(s));
  if (s.incoming) layers.push(incoming_card(s));
  if (s.grant && s.qr_image) layers.push(qr_corner(s, *s.grant, *s.qr_image));
  if (s.own_screen) layers.push(close_corner(s));
  return layers;
}

}  // namespace veknative::receiver
