#include "ui/reply_card.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/export.hpp"
#include "ui/texts.hpp"

namespace veknative::ui {

using namespace veknative::toolkit;

namespace {

constexpr float kPadding = 26;
constexpr float kScale = 2;
constexpr float kMaxCardHeight = 12000;
constexpr std::size_t kTopicChars = 48;
constexpr Size kPage{912, 513};

// The error texts of one renderer: the reply card's or the document page's.
struct Errors {
  const char* bitmap;
  const char* encode;
};
constexpr Errors kCardErrors{"the card bitmap could not be allocated", "the card could not be encoded: {}"};
constexpr Errors kPageErrors{"the page bitmap could not be allocated", "the page could not be encoded: {}"};

struct Laid {
  IdStates ids;
  Tree tree;
  Node node;
};

void lay_out(const Element& element, const Limits& limits, Laid& out) {
  ensure_fonts();
  out.tree = build_tree(element.widget(), out.ids);
  out.node = element.widget().layout(out.tree, limits);
}

Limits card_limits(const ReplyCardInput& in) {
  const float w = in.content_width + 2 * kPadding;
  return Limits{{w, 0}, {w, kInfinity}};
}

// The PNG file of straight-alpha RGBA pixels, without chunks beyond the image itself.
std::variant<std::string, std::string> encode_png(std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  QImage image(rgba.data(), int(w), int(h), qsizetype(w) * 4, QImage::Format_RGBA8888);
  image.setDotsPerMeterX(-1);  // no physical size: the writer leaves pHYs out
  image.setDotsPerMeterY(-1);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    return std::variant<std::string, std::string>(std::in_place_index<1>, writer.errorString().toStdString());
  return std::variant<std::string, std::string>(std::in_place_index<0>, bytes.toStdString());
}

// Draws the laid-out tree into a W × H bitmap cleared to the canvas colour and encodes it.
std::variant<RenderedImage, std::string> draw(const Element& element, const Laid& laid, std::uint32_t w,
                                              std::uint32_t h, const ReplyCardInput& in, const Errors& errors) {
  if (w > std::uint32_t(std::numeric_limits<int>::max()) || h > std::uint32_t(std::numeric_limits<int>::max()))
    return std::string(errors.bitmap);
  RenderedImage out;
  {
    QImage bitmap(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) return std::string(errors.bitmap);
    bitmap.setDevicePixelRatio(kScale);
    bitmap.fill(to_qcolor(in.palette.background_deep));
    {
      QPainter painter(&bitmap);
      Renderer renderer(painter, kScale);
      std::vector<std::function<void(DrawContext&)>> overlays;
      const Rect viewport{0, 0, float(w) / kScale, float(h) / kScale};
      DrawContext ctx{renderer, in.theme, in.palette.text_soft, std::nullopt, viewport, viewport, &overlays};
      element.widget().draw(laid.tree, laid.node, {0, 0}, ctx);
      for (auto& overlay : overlays) overlay(ctx);
    }
    const std::size_t row = std::size_t(w) * 4;
    try {
      out.rgba.resize(row * h);
    } catch (const std::bad_alloc&) {
      return std::string(errors.bitmap);
    }
    for (std::uint32_t y = 0; y < h; ++y) std::memcpy(out.rgba.data() + row * y, bitmap.constScanLine(int(y)), row);
  }
  out.rgba = unpremultiply_rgba(std::move(out.rgba));
  auto png = encode_png(out.rgba, w, h);
  if (png.index() == 1) return fmt::format(fmt::runtime(errors.encode), std::get<1>(png));
  out.png = std::move(std::get<0>(png));
  out.width = w;
  out.height = h;
  return out;
}

std::uint32_t pixels(float logical) {
  const double px = std::ceil(double(logical) * kScale);
  if (!(px >= 1)) return 1;
  return px >= double(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                 : std::uint32_t(px);
}

}  // namespace

ReplyCardInput reply_card_input(float s, int appearance) {
  ReplyCardInput in;
  in.settings.text_size = s;
  in.settings.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  in.settings.code_size = s - 2;
  in.settings.spacing = 8;
  in.theme = app_theme(appearance);
  in.palette = palette_for(appearance);
  in.content_width = 860;
  return in;
}

ReplyCardInput page_card_input() {
  ReplyCardInput in;
  in.settings.text_size = 14;
  in.settings.heading_sizes = {28, 24.5f, 21, 17.5f, 14, 14};
  in.settings.code_size = 10.5f;
  in.settings.spacing = 12.25f;
  in.theme = app_theme(0);
  in.palette = palette_for(0);
  in.content_width = 860;
  return in;
}

std::string card_topic_text(std::string_view topic) {
  std::string out;
  bool blank = false;
  for (std::size_t pos = 0; pos < topic.size();) {
    const char32_t c = base::utf8_next(topic, pos);
    if (base::is_unicode_white_space(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    base::utf8_append(out, c);
  }
  if (base::utf8_count(out) > kTopicChars)
    return std::string(base::utf8_prefix(out, kTopicChars - 1)) + std::string(base::kEllipsis);
  return out;
}

Element build_reply_card(const ReplyCardInput& in) {
  const Palette& p = in.palette;
  Element header =
      row({text(in.label).font(Font::named("Inter", 700)).size(12.5f).line_height(1.3f).color(p.accent),
           horizontal_space(),
           text(card_topic_text(in.topic)).size(10).line_height(1.3f).color(p.faint).wrapping(Wrapping::None)})
          .spacing(10)
          .align_items(Align::Centre)
          .width(fill());
  MarkdownViewer viewer;
  viewer.palette = p;
  viewer.export_mode = true;
  Element body = markdown_view(in.markdown, in.settings, viewer);
  BoxStyle canvas;
  canvas.background = p.background_deep;
  return container(column({header, divider_h(p), body}).spacing(14).width(fill()))
      .width(fill())
      .padding(kPadding)
      .style(canvas);
}

float measure_markdown_height(const ReplyCardInput& in) {
  const Element card = build_reply_card(in);
  Laid laid;
  lay_out(card, card_limits(in), laid);
  const float h = laid.node.size.height;
  return std::isfinite(h) ? h : std::numeric_limits<float>::infinity();
}

std::string CardFailure::height_text() const { return too_tall ? fmt::format("{:.0f}", *too_tall) : std::string(); }

std::string CardFailure::text() const {
  if (too_tall) return ui_text_fill(kEnglish, text_key::ReplyTooTallExport, {{"px", height_text()}});
  return fault;
}

std::variant<std::pair<std::uint32_t, std::uint32_t>, CardFailure> card_bitmap_size(float w, float h) {
  if (!std::isfinite(w) || !std::isfinite(h) || h > kMaxCardHeight) return CardFailure{std::round(double(h)), {}};
  return std::pair{pixels(w), pixels(h)};
}

std::variant<RenderedImage, CardFailure> render_card_png(ReplyCardInput in) {
  const Element card = build_reply_card(in);
  Laid laid;
  lay_out(card, card_limits(in), laid);
  auto size = card_bitmap_size(laid.node.size.width, laid.node.size.height);
  if (auto* failure = std::get_if<CardFailure>(&size)) return std::move(*failure);
  const auto [w, h] = std::get<0>(size);
  auto drawn = draw(card, laid, w, h, in, kCardErrors);
  if (auto* fault = std::get_if<std::string>(&drawn)) return CardFailure{std::nullopt, std::move(*fault)};
  return std::move(std::get<RenderedImage>(drawn));
}

std::variant<RenderedImage, std::string> render_page_png(const ReplyCardInput& in) {
  BoxStyle canvas;
  canvas.background = in.palette.background_deep;
  const Element page = container(build_reply_card(in)).width(fill()).height(fill()).clip().style(canvas);
  Laid laid;
  lay_out(page, Limits::exact(kPage), laid);
  return draw(page, laid, pixels(kPage.width), pixels(kPage.height), in, kPageErrors);
}

std::vector<std::uint8_t> unpremultiply_rgba(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k) rgba[i + k] = std::uint8_t(std::min(255u, (rgba[i + k] * 255u + a / 2) / a));
  }
  return rgba;
}

}  // namespace veknative::ui
