// The picture lightbox: one picture at its largest over an opaque page, with Copy and Save, the
// way back, the steps through the session's pictures and their thumbnails. It keeps a dark scheme
// of its own; only the accent follows the appearance. Its cast controls offer the shown picture,
// all of them, or those ticked in the picture picker, whose ticks sit under the thumbnails.
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "app/cast/messages.hpp"
#include "app/core/view_queries.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/kit/view_parts.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/pictures/view_input.hpp"
#include "app/pictures/payloads.hpp"
#include "app/core/window_messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/pictures.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app {

namespace {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Color;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

constexpr Color kNearWhite{0.92f, 0.92f, 0.92f, 1.0f};
constexpr Color kBackdrop{0.055f, 0.06f, 0.075f, 1.0f};
Color white(float alpha) { return Color::white().with_alpha(alpha); }

tk::Text label(std::string text, float size, Color color) {
  return tk::text(std::move(text)).size(size).line_height(1.3f).color(color);
}

// The look of a button with a thin light border and a light fill while hovered.
tk::ButtonStyle ghost_look(tk::ButtonStatus st) {
  tk::ButtonStyle s;
  if (st == tk::ButtonStatus::Hovered) s.background = white(ui::kHoverFillAlpha);
  s.border = tk::Border::rounded(ui::kControlRadius);
  s.border.color = white(0.16f);
  s.border.width = 1;
  s.text_color = st == tk::ButtonStatus::Disabled ? white(ui::kMutedTextAlpha) : kNearWhite;
  return s;
}

// A button in that look; disabled without a message.
tk::Element ghost_button(tk::Element content, std::optional<Message> message, float left = 8) {
  tk::Button b = tk::button(std::move(content));
  b.padding(tk::Padding(4, 10, 4, left)).style([](const tk::Theme&, tk::ButtonStatus st) { return ghost_look(st); });
  if (message) b.on_press(M(std::move(*message)));
  return b;
}

tk::Element icon_label_button(IconKind kind, std::string text, Color color, std::optional<Message> message) {
  tk::Element content =
      tk::row({ui::icon(kind, 13, color), label(std::move(text), 11, color)}).spacing(6).align_items(Align::Centre);
  tk::Button b = tk::button(content);
  b.padding(tk::Padding(4, 10, 4, 8)).style([](const tk::Theme&, tk::ButtonStatus st) {
    tk::ButtonStyle s;
    if (st == tk::ButtonStatus::Hovered) s.background = white(ui::kHoverFillAlpha);
    s.border = tk::Border::rounded(ui::kControlRadius).with(white(0.16f), 1);
    return s;
  });
  if (message) b.on_press(M(std::move(*message)));
  return b;
}

tk::Element round_icon_button(IconKind kind, Message message, Color color) {
  return tk::button(tk::container(ui::icon(kind, 14, color)).width(Length::fill()).height(Length::fill()).center())
      .width(Length::fixed(28))
      .height(Length::fixed(28))
      .padding(0)
      .on_press(M(std::move(message)))
      .style([](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        if (st == tk::ButtonStatus::Hovered) s.background = white(ui::kHoverFillAlpha);
        s.border = tk::Border::rounded(ui::kControlRadius).with(white(0.16f), 1);
        return s;
      });
}

tk::Element thumbnail(const ViewCache& decoded, const PictureRecord& entry, std::size_t index, bool current,
                      Color accent) {
  std::optional<tk::ImageHandle> image = entry.cached ? decoded_picture(decoded, *entry.cached) : std::nullopt;
  tk::Element cell;
  if (image) {
    cell = tk::image(*image).width(Length::fixed(46)).height(Length::fixed(46)).fit(tk::ContentFit::Contain);
  } else {
    tk::BoxStyle square;
    square.background = white(0.06f);
    cell = tk::container(label(std::to_string(index + 1), 11, white(0.5f)))
               .width(Length::fixed(46))
               .height(Length::fixed(46))
               .center()
               .style(square);
  }
  tk::BoxStyle frame;
  frame.border = tk::Border::rounded(9);
  if (current) {
    frame.border.color = accent;
    frame.border.width = 1.5f;
    frame.background = white(0.14f);
  } else {
    frame.border.color = white(0.14f);
    frame.border.width = 1;
  }
  tk::Element framed = tk::container(cell).padding(2).style(frame);
  tk::BoxStyle tip;
  tip.background = Color{0.10f, 0.11f, 0.13f, 1.0f};
  tip.border = tk::Border::rounded(7);
  tip.border.color = white(0.16f);
  tip.border.width = 1;
  tk::Element hint = tk::container(label(ui::truncate_chars(entry.label, 48), 10, white(0.75f))).padding(5).style(tip);
  tk::Element with_tip = tk::tooltip(framed, hint, tk::TooltipPosition::Top).gap(6);
  return tk::mouse_area(with_tip)
      .cursor(tk::CursorShape::Pointer)
      .on_press(M(msg::PictureShow(PictureSource{entry.label, entry.attachment_id, entry.path})));
}

// The picker: every picture of the session in rows of four, each a button that ticks it, under a
// header that counts the ticked ones and casts them.
tk::Element cast_picker(const ViewCache& decoded, const std::vector<PictureRecord>& gallery,
                        const std::vector<bool>& ticks, Color accent, ui::UiLanguage language) {
  const auto ticked = static_cast<std::size_t>(std::count(ticks.begin(), ticks.end(), true));
  tk::Button cast = tk::button(label(T(language, text_key::CastSelected), 11, kNearWhite));
  cast.padding(6).style([accent](const tk::Theme&, tk::ButtonStatus) {
    tk::ButtonStyle s;
    s.border = tk::Border::rounded(ui::kControlRadius).with(accent.scale_alpha(0.8f), 1);
    s.text_color = kNearWhite;
    return s;
  });
  if (ticked > 0) cast.on_press(M(msg::PicturePickerCast()));
  tk::Button cancel = tk::button(label(T(language, text_key::Cancel), 11, white(ui::kMutedTextAlpha)));
  // The quiet way out: the overlay's ghost look, so its dimmed label stands on the dark ground
  // (the toolkit's filled button would put it on blue, where it hardly reads).
  cancel.padding(6)
      .style([](const tk::Theme&, tk::ButtonStatus st) { return ghost_look(st); })
      .on_press(M(msg::PicturePickerToggle()));
  tk::Element head =
      tk::row({ui::icon(IconKind::Image, 16, kNearWhite),
               label(fmt::format("{}（{}/{}）", T(language, text_key::ChoosePicturesCast), ticked, gallery.size()), 13,
                     kNearWhite)
                   .wrapping(tk::Wrapping::None),
               tk::horizontal_space(), tk::Element(cast), tk::Element(cancel)})
          .spacing(10)
          .align_items(Align::Centre)
          .width(Length::fill());

  tk::Flex grid = tk::column().spacing(10);
  tk::Flex row = tk::row().spacing(10);
  for (std::size_t i = 0; i < gallery.size(); ++i) {
    const PictureRecord& entry = gallery[i];
    const bool on = i < ticks.size() && ticks[i];
    std::optional<tk::ImageHandle> image = entry.cached ? decoded_picture(decoded, *entry.cached) : std::nullopt;
    tk::Element picture =
        image ? tk::Element(
                    tk::image(*image).width(Length::fixed(150)).height(Length::fixed(100)).fit(tk::ContentFit::Contain))
              : ui::icon(IconKind::Image, 28, white(ui::kMutedTextAlpha));
    tk::Element cell =
        tk::column({picture, label(ui::truncate_chars(entry.label, 18), 10.5f, kNearWhite).wrapping(tk::Wrapping::None),
                    label(T(language, on ? text_key::Selected : text_key::SelectPictures), 10.5f,
                          on ? accent : white(ui::kMutedTextAlpha))})
            .spacing(6)
            .align_items(Align::Centre)
            .width(Length::fill());
    tk::Button b = tk::button(std::move(cell));
    b.width(Length::fixed(170)).height(Length::fixed(160)).padding(8).on_press(M(msg::PicturePickerSelect(i)));
    b.style([on, accent](const tk::Theme&, tk::ButtonStatus) {
      tk::ButtonStyle s;
      s.background = white(on ? 0.10f : 0.04f);
      s.border = tk::Border::rounded(10).with(on ? accent.scale_alpha(0.9f) : white(0.10f), 1);
      s.text_color = kNearWhite;
      return s;
    });
    row.push(std::move(b));
    if (i % 4 == 3 || i + 1 == gallery.size()) {
      grid.push(std::move(row));
      row = tk::row().spacing(10);
    }
  }
  tk::BoxStyle dark;
  dark.background = Color{0.06f, 0.06f, 0.07f, 1.0f};
  return tk::container(
             tk::column({head, tk::scrollable(tk::Element(grid)).width(Length::fill()).height(Length::fill())})
                 .spacing(12)
                 .width(Length::fill())
                 .height(Length::fill()))
      .padding(16)
      .width(Length::fill())
      .height(Length::fill())
      .style(dark);
}

}  // namespace

tk::Element view_picture_lightbox(const LightboxView& app) {
  const ui::UiLanguage language = app.ui_language;
  const Color accent = ui::palette_for(app.appearance == 1).accent;
  const auto& pics = app.pictures;

  // The shown picture: one opened by path, else the composer's, else the side panel's.
  std::optional<std::string> title;
  if (pics.viewer_linked)
    title = pics.viewer_linked->second;
  else if (pics.viewer_composer_image)
    title = *pics.viewer_composer_image;
  else if (app.pane_image_name)
    title = *app.pane_image_name;
  const bool panel_case = !pics.viewer_linked && app.pane_image_name.has_value();
  const std::optional<Picture>& shown = app.shown;
  const std::optional<tk::ImageHandle> image = shown ? decoded_picture(pics.view_cache, *shown) : std::nullopt;

  const std::optional<std::size_t>& index = app.index;
  const std::vector<PictureRecord>& gallery = app.gallery;
  const bool stepping = gallery.size() >= 2 && index && *index < gallery.size();
  if (app.picker && !gallery.empty()) return cast_picker(pics.view_cache, gallery, *app.picker, accent, language);

  tk::Flex head = tk::row().spacing(10).align_items(Align::Centre).width(Length::fill());
  head.push(ui::icon(IconKind::Image, 16, kNearWhite));
  head.push(label(title ? ui::truncate_chars(*title, 44) : T(language, text_key::LoadingRelay), 13, kNearWhite)
                .wrapping(tk::Wrapping::None));
  if (pics.picture_action_status)
    head.push(
        label(ui::truncate_chars(pics.picture_action_status->render(language), 40), 10.5f, white(ui::kMutedTextAlpha)));
  head.push(tk::horizontal_space());
  const bool has_bytes = shown && shown->bytes && !shown->bytes->empty();
  head.push(icon_label_button(IconKind::Copy, T(language, text_key::Copy),
                              has_bytes ? kNearWhite : white(ui::kMutedTextAlpha),
                              has_bytes ? std::optional<Message>(msg::PictureCopy()) : std::nullopt));
  head.push(icon_label_button(IconKind::Download, T(language, text_key::Save),
                              has_bytes ? kNearWhite : white(ui::kMutedTextAlpha),
                              has_bytes ? std::optional<Message>(msg::PictureSave()) : std::nullopt));
  head.push(
      ghost_button(tk::row({ui::icon(IconKind::ChevronLeft, 12, kNearWhite),
                            label(T(language, panel_case ? text_key::BackPanel : text_key::Close), 11, kNearWhite)})
                       .spacing(6)
                       .align_items(Align::Centre),
                   panel_case ? msg::PictureViewerHide() : msg::PictureViewerClose(), 6));
  head.push(label(T(language, panel_case ? text_key::EscReturnsPanel : text_key::EscClose), 10.5f,
                  white(ui::kMutedTextAlpha)));
  if (stepping) {
    head.push(ghost_button(label(T(language, text_key::PickPictures), 11, kNearWhite), msg::PicturePickerToggle()));
    head.push(ghost_button(label(fmt::format("{} {}", T(language, text_key::CastAll), gallery.size()), 11, kNearWhite),
                           msg::PictureCastAll()));
  }
  // Always offered: where nothing here can be cast, the press says so.
  head.push(ghost_button(
      tk::row({ui::icon(IconKind::Monitor, 14, kNearWhite), label(T(language, text_key::CastDisplay), 11, kNearWhite)})
          .spacing(6)
          .align_items(Align::Centre),
      msg::PictureCastCurrent()));
  head.push(tk::button(ui::icon(IconKind::Close, 16, kNearWhite))
                .padding(6)
                .on_press(M(msg::PictureViewerClose()))
                .style([](const tk::Theme&, tk::ButtonStatus st) {
                  tk::ButtonStyle s;
                  if (st == tk::ButtonStatus::Hovered) s.background = white(ui::kHoverFillAlpha);
                  s.border = tk::Border::rounded(ui::kControlRadius);
                  return s;
                }));

  tk::Element picture;
  if (image) {
    picture = tk::image(*image).width(Length::fill()).height(Length::fill()).fit(tk::ContentFit::Contain);
  } else if (pics.viewer_loading || !shown) {
    picture = tk::column({ui::live_spinner(accent, 22),
                          label(T(language, text_key::LoadingRelay), 12, white(ui::kMutedTextAlpha))})
                  .spacing(12)
                  .align_items(Align::Centre);
  } else {
    picture = ui::icon(IconKind::Image, 28, white(ui::kMutedTextAlpha));  // bytes that do not decode
  }

  tk::Flex content = tk::column().width(Length::fill()).height(Length::fill());
  content.push(tk::container(head).padding(tk::Padding(10, 16)).width(Length::fill()));
  content.push(tk::container(picture).padding(20).width(Length::fill()).height(Length::fill()).center());
  if (stepping) {
    tk::BoxStyle pill;
    pill.background = Color{0, 0, 0, 0.32f};
    pill.border = tk::Border::rounded(ui::kPillRadius);
    content.push(tk::container(
                     tk::container(tk::row({round_icon_button(IconKind::ChevronLeft, msg::PictureStep(-1), kNearWhite),
                                            label(fmt::format("{} / {}", *index + 1, gallery.size()), 11.5f,
                                                  white(ui::kMutedTextAlpha))
                                                .font(tk::Font::mono()),
                                            round_icon_button(IconKind::ChevronRight, msg::PictureStep(1), kNearWhite)})
                                       .spacing(8)
                                       .align_items(Align::Centre))
                         .padding(tk::Padding(4, 10))
                         .style(pill))
                     .width(Length::fill())
                     .align_x(Align::Centre)
                     .padding(tk::Padding(0, 0, 8, 0)));
    tk::Flex strip = tk::row().spacing(8);
    for (std::size_t i = 0; i < gallery.size(); ++i) {
      strip.push(thumbnail(pics.view_cache, gallery[i], i, i == *index, accent));
    }
    tk::BoxStyle band;
    band.background = white(0.04f);
    content.push(tk::container(tk::row({tk::scrollable(strip)
                                            .direction(tk::ScrollDirection::Horizontal)
                                            .width(Length::fill())
                                            .height(Length::fixed(54)),
                                        label(T(language, text_key::SwitchImages), 10, white(0.45f))})
                                   .spacing(12)
                                   .align_items(Align::Centre))
                     .padding(tk::Padding(10, 16, 8, 16))
                     .width(Length::fill())
                     .style(band));
  }

  tk::BoxStyle dark;
  dark.background = kBackdrop;
  tk::Element backdrop = tk::mouse_area(tk::container(tk::space(Length::fill(), Length::fill()))
                                            .width(Length::fill())
                                            .height(Length::fill())
                                            .style(dark))
                             .on_press(M(msg::PictureViewerClose()));
  tk::Element front = tk::mouse_area(tk::container(content).width(Length::fill()).height(Length::fill()))
                          .on_press(M(msg::BackdropPressed()));
  return tk::stack({backdrop, front}).width(Length::fill()).height(Length::fill());
}

bool viewer_open(const PicturesSlice& pictures) { return pictures.picture_viewer_open; }

bool viewer_has_picture(const PicturesSlice& pictures) {
  return pictures.viewer_composer_image || pictures.viewer_linked || pictures.viewer_loading;
}

std::optional<tk::Element> view_lightbox_layer(const PicturesSlice& pictures, const ViewFacts& facts) {
  if (!viewer_open(pictures)) return std::nullopt;
  const LightboxView app(facts.root);
  if (!viewer_has_picture(pictures) && !app.pane_shows_file) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  tk::Element header = session_header_of(facts.root);
  tk::Element lightbox = tk::column({view_picture_lightbox(app)});
  tk::BoxStyle s;
  s.background = p.background_deep;
  return tk::container(tk::column({header, lightbox}))
      .width(Length::fill())
      .height(Length::fill())
      .align_x(Align::Start)
      .align_y(Align::Start)
      .style(s);
}

}  // namespace veknative::app
