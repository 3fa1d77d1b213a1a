#include "ui/reply_html.hpp"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <fmt/format.h>

#include "diagram/painter.hpp"
#include "toolkit/text/markdown.hpp"
#include "ui/markdown.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::ui {

namespace {

std::string css_colour(const Color& c) {
  auto channel = [](float v) {
    const float scaled = std::round(v * 255.0f);
    return static_cast<unsigned>(std::clamp(std::isfinite(scaled) ? scaled : 0.0f, 0.0f, 255.0f));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", channel(c.r), channel(c.g), channel(c.b));
}

// "dark" when the page colour's luminance (channels as stored, no gamma) is below one half.
std::string_view colour_scheme(const Color& canvas) {
  const float luminance = 0.2126f * canvas.r + 0.7152f * canvas.g + 0.0722f * canvas.b;
  return luminance < 0.5f ? "dark" : "light";
}

constexpr std::string_view kRules = R"(* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); font: 15px/1.75 Inter, -apple-system, "Segoe UI", "PingFang SC", "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; }
.card { max-width: 860px; margin: 0 auto; padding: 32px 28px 40px; }
header { display: flex; align-items: baseline; justify-content: space-between; gap: 16px; }
.who { color: var(--accent); font-size: 13px; font-weight: 600; }
.topic { color: var(--muted); font-size: 11.5px; text-align: right; }
hr { border: 0; border-top: 1px solid var(--border-soft); margin: 12px 0 22px; }
.md h1, .md h2, .md h3, .md h4, .md h5, .md h6 { color: var(--strong); line-height: 1.35; margin: 22px 0 10px; }
.md h1 { font-size: 24px; border-left: 3px solid var(--accent); padding-left: 10px; }
.md h2 { font-size: 20px; border-left: 3px solid var(--accent); padding-left: 10px; }
.md h3 { font-size: 17px; }
.md p { margin: 10px 0; }
.md a { color: var(--link); text-decoration: none; border-bottom: 1px solid currentColor; }
.md code { background: var(--surface2); color: var(--strong); padding: 1px 5px; border-radius: 4px; font-family: "JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-size: 0.92em; }
.md pre { background: var(--surface3); border: 1px solid var(--border); border-radius: 10px; padding: 14px 16px; margin: 14px 0; overflow-x: auto; }
.md pre code { background: none; padding: 0; font-size: 13px; line-height: 1.6; color: var(--strong); }
.md blockquote { margin: 14px 0; padding: 6px 0 6px 14px; border-left: 3px solid var(--accent); color: var(--muted); }
.md ul, .md ol { padding-left: 22px; }
.md li { margin: 4px 0; }
.md table { border-collapse: collapse; margin: 14px 0; font-size: 0.95em; }
.md th, .md td { border: 1px solid var(--border-soft); padding: 6px 12px; text-align: left; }
.md th { color: var(--strong); font-weight: 600; }
.md img { max-width: 100%; border-radius: 8px; }
.md hr { border-top: 1px solid var(--border-soft); margin: 18px 0; }
.md figure.diagram { margin: 14px 0; background: var(--surface3); border: 1px solid var(--border); border-radius: 10px; padding: 6px; }
.md figure.diagram img { display: block; max-width: 100%; height: auto; margin: 0 auto; border-radius: 0; }
.md figure.diagram details { margin: 6px 8px 2px; color: var(--muted); font-size: 12px; }
)";

// The text of a code block as the HTML renderer escaped it, read back.
std::string unescape_code(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    bool replaced = false;
    if (html[i] == '&') {
      for (auto [ref, ch] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}}) {
        const std::string_view r(ref);
        if (html.substr(i, r.size()) == r) {
          out += ch;
          i += r.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += html[i++];
  }
  return out;
}

// The diagram drawn as the transcript draws it (the same fitting, the palette's colours), at twice
// the size for sharp pixels, as PNG bytes; none when the source is no diagram.
std::optional<std::pair<QByteArray, QSize>> diagram_png(std::string_view source, const Palette& p) {
  const MarkdownSettings settings;
  auto [scale, scene] = markdown_diagram(source, settings, nullptr);
  if (!scene) return std::nullopt;
  const diagram::DiagramStyle style = diagram_style(p);
  const int width = 800;
  const int height = static_cast<int>(std::ceil(diagram_area_height(scene->height)));
  constexpr int kPixelRatio = 2;
  QImage image(width * kPixelRatio, height * kPixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(kPixelRatio, kPixelRatio);
    diagram::DiagramPaintOptions o;
    o.margin = 8;
    o.detail_scale = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
    diagram::draw_diagram(painter, *scene, style, float(width), float(height), o);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return std::pair{png, QSize(width, height)};
}

// Every diagram code block of the rendered fragment replaced by its picture.
std::string draw_diagrams(std::string fragment, const Palette& p, UiLanguage language) {
  static constexpr std::string_view kOpen = "<pre><code class=\"language-";
  static constexpr std::string_view kClose = "</code></pre>";
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = fragment.find(kOpen, at)) != std::string::npos;) {
    const std::size_t lang_start = found + kOpen.size();
    const std::size_t lang_end = fragment.find('"', lang_start);
    const std::size_t body_start = lang_end == std::string::npos ? lang_end : fragment.find('>', lang_end);
    const std::size_t body_end = body_start == std::string::npos ? body_start : fragment.find(kClose, body_start);
    if (body_end == std::string::npos) break;
    const std::string_view code_language(fragment.data() + lang_start, lang_end - lang_start);
    const std::string_view body(fragment.data() + body_start + 1, body_end - body_start - 1);
    std::optional<std::pair<QByteArray, QSize>> picture;
    if (is_diagram_language(code_language)) picture = diagram_png(unescape_code(body), p);
    const std::size_t block_end = body_end + kClose.size();
    if (!picture) {
      out.append(fragment, at, block_end - at);
      at = block_end;
      continue;
    }
    out.append(fragment, at, found - at);
    out += fmt::format(
        "<figure class=\"diagram\"><img alt=\"{}\" width=\"{}\" height=\"{}\" src=\"data:image/png;base64,{}\" />"
        "<details><summary>{}</summary><pre><code class=\"language-{}\">{}</code></pre></details></figure>",
        html_escape(ui_text(language, text_key::Diagram)), picture->second.width(), picture->second.height(),
        picture->first.toBase64().toStdString(), html_escape(ui_text(language, text_key::Source)), code_language, body);
    at = block_end;
  }
  out.append(fragment, at, std::string::npos);
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string export_reply_html(std::string_view markdown, const Palette& p, std::string_view label,
                              std::string_view topic, UiLanguage language) {
  std::string fragment = draw_diagrams(toolkit::markdown::to_html(markdown), p, language);
  while (!fragment.empty() && fragment.back() == '\n') fragment.pop_back();
  const std::string who = html_escape(label);
  const std::string what = html_escape(topic);

  std::string out;
  out.reserve(fragment.size() + 4096);
  out += fmt::format("<!doctype html>\n<html lang=\"{}\">\n<head>\n<meta charset=\"utf-8\" />\n",
                     is_chinese(language) ? "zh-CN" : "en");
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
  out += fmt::format("<title>{}</title>\n<style>\n", who);
  out += fmt::format(":root {{\n  color-scheme: {};\n", colour_scheme(p.background_deep));
  const std::pair<std::string_view, const Color*> variables[] = {
      {"--bg", &p.background_deep}, {"--text", &p.text_soft},     {"--strong", &p.text},    {"--muted", &p.faint},
      {"--accent", &p.accent},      {"--link", &p.teal},          {"--surface2", &p.hover}, {"--surface3", &p.sunken},
      {"--border", &p.border},      {"--border-soft", &p.divider}};
  for (const auto& [name, colour] : variables) out += fmt::format("  {}: {};\n", name, css_colour(*colour));
  out += "}\n";
  out += kRules;
  out += "</style>\n</head>\n<body>\n<main class=\"card\">\n";
  out += fmt::format("<header><span class=\"who\">{}</span><span class=\"topic\">{}</span></header>\n", who, what);
  out += "<hr />\n<article class=\"md\">\n";
  out += fragment;
  out += "\n</article>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace veknative::ui
