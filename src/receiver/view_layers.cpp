// The receiver's document page, the strokes drawn over the page, the incoming-cast card and the
// casting icon.
#include <QPainter>
#include <QPaintDevice>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "receiver/state.hpp"
#include "receiver/view_parts.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/receiver.hpp"
#include "ui/texts.hpp"

namespace veknative::receiver {
namespace {

namespace K = ui::text_key;

using tk::Align;
using tk::Color;
using tk::Element;
using tk::Font;
using tk::Length;

QColor qcolor(Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

float round_half_away(float v) { return std::round(v); }

// One pair of hexadecimal digits; a pair that does not read gives 255.
int hex_pair(std::string_view pair) {
  if (!pair.empty() && pair.front() == '+' && pair.size() == 2) pair.remove_prefix(1);
  int v = 0;
  auto [end, ec] = std::from_chars(pair.data(), pair.data() + pair.size(), v, 16);
  if (ec != std::errc() || end != pair.data() + pair.size() || v < 0) return 255;
  return v;
}

// The strokes of the page over the page picture's place. The stored strokes change seldom and may
// hold 400,000 points: they are drawn once into a picture kept in the canvas's state and copied
// from there while they, the canvas size and the page size stay the same; the stroke being drawn
// is drawn live over them.
struct StrokePicture : tk::State {
  std::uint64_t key = 0;
  QImage image;
};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

struct StrokeCanvas final : tk::CanvasProgram {
  std::vector<cast::Stroke> strokes;
  std::optional<cast::Stroke> current;
  double page_w = 0, page_h = 0;

  std::shared_ptr<tk::State> make_state() const override { return std::make_shared<StrokePicture>(); }

  void draw(QPainter& p, const tk::Rect& bounds, std::optional<tk::Point>, tk::State* state,
            const tk::Theme&) const override {
    const double bw = bounds.width, bh = bounds.height;
    double ox = 0, oy = 0, fw = std::max(bw, 0.0), fh = std::max(bh, 0.0);
    if (bw > 0 && bh > 0 && page_w > 0 && page_h > 0) {
      const double sc = std::min(bw / page_w, bh / page_h);
      fw = page_w * sc;
      fh = page_h * sc;
      ox = (bw - fw) / 2;
      oy = (bh - fh) / 2;
    }
    auto paint = [&](QPainter& q, const cast::Stroke& s) {
      if (s.points.size() < 2) return;
      // One open path through the points, so that a thick stroke's corners are joined.
      QPolygonF path;
      path.reserve(static_cast<qsizetype>(s.points.size()));
      for (const auto& pt : s.points)
        path << QPointF(static_cast<float>(ox + pt.first * fw), static_cast<float>(oy + pt.second * fh));
      Rgb c = parse_stroke_color(s.color);
      QPen pen(QColor::fromRgbF(c.r, c.g, c.b, 1.0));
      pen.setWidthF(std::max(s.width * fw, 1.0));
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::MiterJoin);
      q.setPen(pen);
      q.drawPolyline(path);
    };
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    auto* picture = static_cast<StrokePicture*>(state);
    if (picture && !strokes.empty() && bw >= 1 && bh >= 1) {
      std::uint64_t key = 0xcbf29ce484222325ull;
      for (double v : {bw, bh, page_w, page_h, dpr}) key = mix(key, std::hash<double>{}(v));
      for (const auto& s : strokes) {
        key = mix(key, std::hash<std::string>{}(s.id));
        key = mix(key, std::hash<std::string>{}(s.color));
        key = mix(key, std::hash<double>{}(s.width));
        key = mix(key, s.points.size());
        if (!s.points.empty()) key = mix(key, std::hash<double>{}(s.points.back().first + 3 * s.points.back().second));
      }
      if (picture->image.isNull() || picture->key != key) {
        QImage image(static_cast<int>(std::ceil(bw * dpr)), static_cast<int>(std::ceil(bh * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing, true);
        for (const auto& s : strokes) paint(q, s);
        q.end();
        picture->image = std::move(image);
        picture->key = key;
      }
      p.drawImage(QRectF(0, 0, bw, bh), picture->image);
    } else {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      for (const auto& s : strokes) paint(p, s);
      p.restore();
    }
    if (current) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      paint(p, *current);
      p.restore();
    }
  }
};

struct ProgressLine final : tk::CanvasProgram {
  Color track, fill;
  float progress = 0;
  void draw(QPainter& p, const tk::Rect& bounds, std::optional<tk::Point>, tk::State*,
            const tk::Theme&) const override {
    const float w = bounds.width, h = bounds.height;
    const float r = std::max(h, 1.0f) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(track));
    p.drawRoundedRect(QRectF(0, 0, w, h), r, r);
    const float filled = w * std::clamp(progress, 0.0f, 1.0f);
    if (filled > 0.5f) {
      p.setBrush(qcolor(fill));
      p.drawRoundedRect(QRectF(0, 0, filled, h), r, r);
    }
    p.restore();
  }
};

}  // namespace

tk::Text label(std::string s, float size, Color c, Font f) {
  return tk::text(std::move(s)).size(size).line_height(1.3f).color(c).font(f);
}

Rgb parse_stroke_color(std::string_view color) {
  while (!color.empty() && color.front() == '#') color.remove_prefix(1);
  if (color.size() != 6) return Rgb{1.0f, 0.23f, 0.19f};
  return Rgb{hex_pair(color.substr(0, 2)) / 255.0f, hex_pair(color.substr(2, 2)) / 255.0f,
             hex_pair(color.substr(4, 2)) / 255.0f};
}

std::pair<float, float> incoming_fade(float t) {
  float a = 1;
  if (t < 0.18f) {
    a = std::max(t, 0.0f) / 0.18f;
  } else if (t > 1.18f) {
    a = std::clamp((1.6f - t) / 0.42f, 0.0f, 1.0f);
  }
  return {std::min(a, 1.0f), std::min(std::max(t, 0.0f) / 1.6f, 1.0f)};
}

DocumentLayout document_layout(tk::Size window, float zoom) {
  DocumentLayout out;
  if (window.width > 0 && window.height > 0) {
    const float s = std::min(window.width / 912.0f, window.height / 513.0f);
    out.page_box = {912 * s, 513 * s};
  } else {
    out.page_box = {std::max(window.width, 0.0f), std::max(window.height, 0.0f)};
  }
  out.page_scale = std::clamp(std::clamp(out.page_box.width / 912.0f, 0.25f, 4.0f) * zoom, 0.1f, 4.0f);
  return out;
}

Element document_card(std::string_view title, const std::vector<tk::markdown::Item>& blocks, std::size_t start,
                      std::size_t end, float sc) {
  Element header = tk::row({label(std::string(title), std::max(12.5f * sc, 7.0f), Color::rgb8(0xD4, 0xA8, 0x53),
                                  Font::named("Inter", 700)),
                            tk::horizontal_space(),
                            label(ellipsize(title, 48), std::max(10 * sc, 6.0f), Color::rgb8(0x8D, 0x93, 0x9B))})
                       .spacing(std::max(10 * sc, 3.0f))
                       .align_items(Align::Centre)
                       .width(Length::fill());
  Element divider = tk::horizontal_rule(std::max(sc, 1.0f), Color::rgb8(0x36, 0x36, 0x36));
  tk::markdown::Settings md;
  const float body = std::max(round_half_away(14 * sc), 7.0f);
  md.text_size = body;
  md.heading_sizes = {body * 2, body * 1.75f, body * 1.5f, body * 1.25f, body, body};
  md.code_size = body * 0.75f;
  md.spacing = body * 0.875f;
  std::vector<tk::markdown::Item> page(blocks.begin() + static_cast<std::ptrdiff_t>(start),
                                       blocks.begin() + static_cast<std::ptrdiff_t>(end));
  tk::markdown::Viewer viewer;
  Element content = tk::container(tk::markdown::view(page, md, viewer))
                        .width(Length::fill())
                        .style(tk::BoxStyle{{}, Color::rgb8(0xE0, 0xE0, 0xE0), {}, {}, false});
  return tk::column({header, divider, content}).spacing(std::max(14 * sc, 4.0f)).width(Length::fixed(860 * sc));
}

Element document_page(const ReceiverState& s) {
  const DocumentPages& doc = *s.document;
  const std::size_t n = doc.blocks ? doc.blocks->size() : 0;
  const std::size_t index = s.page == 0 ? 0 : s.page - 1;
  std::size_t start = 0, end = n;
  if (index < doc.map.ranges.size()) {
    start = std::min<std::size_t>(doc.map.ranges[index].first, n);
    end = std::min<std::size_t>(doc.map.ranges[index].second, n);
  }
  if (end <= start) {
    return tk::container(label(ui::ui_text_fill(kWindowLanguage, K::PagePageHasNo,
                                                {{"page", std::to_string(std::max<std::uint32_t>(s.page, 1))}}),
                               20, Color::rgb8(0x8D, 0x93, 0x9B)))
        .width(Length::fill())
        .height(Length::fill())
        .center();
  }
  const DocumentLayout layout = document_layout(s.window_size, s.zoom);
  const float sc = layout.page_scale;
  Element card = tk::container(document_card(doc.map.title, *doc.blocks, start, end, sc))
                     .width(Length::fixed(layout.page_box.width))
                     .height(Length::fixed(layout.page_box.height))
                     .padding(26 * sc)
                     .clip(true)
                     .align_x(Align::Centre)
                     .align_y(Align::Start)
                     .style(tk::BoxStyle{Color::rgb8(0x22, 0x22, 0x22), std::nullopt, {}, {}, false});
  return tk::container(card).width(Length::fill()).height(Length::fill()).center();
}

std::optional<Element> annotation_layer(const ReceiverState& s) {
  if ((s.strokes.empty() && !s.current_stroke) || !s.deck) return std::nullopt;
  const cast::Slide* slide = sized_slide(s);
  if (!slide) return std::nullopt;
  auto program = std::make_shared<StrokeCanvas>();
  program->strokes = s.strokes;
  program->current = s.current_stroke;
  program->page_w = *slide->width;
  program->page_h = *slide->height;
  return tk::canvas(program).width(Length::fill()).height(Length::fill());
}

Element incoming_card(const ReceiverState& s) {
  const IncomingCard& card = *s.incoming;
  const float t = std::chrono::duration<float>(Clock::now() - card.shown_at).count();
  const auto [a, progress] = incoming_fade(t);
  const float u = ui_scale(s.window_size.height);
  auto faded = [a = a](Color c) { return c.with_alpha(c.a * a); };
  const std::string source =
      card.source.empty() ? std::string(ui::ui_text(kWindowLanguage, K::AnotherDevice)) : card.source;
  Element icon = cast_icon(86 * u, faded(Color::rgb8(0xA8, 0xAE, 0xB6)), faded(Color::rgb8(0xD4, 0xA8, 0x53)),
                           faded(Color::rgb8(0x40, 0x40, 0x40)));
  Element texts = tk::column({label(std::string(ui::ui_text(kWindowLanguage, K::IncomingCast)), 12 * u,
                                    faded(Color::rgb8(0xD4, 0xA8, 0x53)), Font::named("Inter", 600)),
                              label(ui::ui_text_fill(kWindowLanguage, K::FromSource, {{"source", source}}), 30 * u,
                                    faded(Color::rgb8(0xE0, 0xE0, 0xE0)), Font::named("Inter", 700)),
                              label(ellipsize(card.title, 40), 15 * u, faded(Color::rgb8(0xA8, 0xAE, 0xB6))),
                              label(ui::ui_text_fill(kWindowLanguage, K::PagesPagesSwitchingCast,
                                                     {{"pages", std::to_string(card.pages == 0 ? 1 : card.pages)}}),
                                    12.5f * u, faded(Color::rgb8(0x8D, 0x93, 0x9B)))})
                      .spacing(5 * u)
                      .align_items(Align::Start);
  auto line = std::make_shared<ProgressLine>();
  line->track = faded(Color::rgb8(0x1A, 0x1A, 0x1A));
  line->fill = faded(Color::rgb8(0xD4, 0xA8, 0x53));
  line->progress = progress;
  Element body = tk::column({tk::row({icon, texts}).spacing(20 * u).align_items(Align::Centre),
                             tk::canvas(line).width(Length::fill()).height(Length::fixed(3 * u))})
                     .spacing(18 * u);
  tk::BoxStyle box;
  box.background = faded(Color::rgb8(0x3D, 0x3D, 0x3D));
  box.border = tk::Border::rounded(22 * u).with(Color::rgb8(0xD4, 0xA8, 0x53, 0.55f * a), 1);
  Element framed = tk::container(body).padding(26 * u).max_width(720 * u).style(box);
  return tk::container(framed)
      .width(Length::fill())
      .height(Length::fill())
      .center()
      .style(tk::BoxStyle{Color{0, 0, 0, 0.74f * a}, std::nullopt, {}, {}, false});
}

// The shared cast tile: a rounded tile holding a small screen with waves spreading from a dot.
Element cast_icon(float size, Color line, Color accent, Color frame) {
  return tk::canvas(std::make_shared<ui::CastTileProgram>(line, accent, frame))
      .width(Length::fixed(size))
      .height(Length::fixed(size));
}

}  // namespace veknative::receiver
