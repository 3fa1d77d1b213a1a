#include "ui/reply_html.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "toolkit/markdown.hpp"
#include "ui/palette.hpp"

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
)";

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
                              std::string_view topic) {
  std::string fragment = toolkit::markdown::to_html(markdown);
  while (!fragment.empty() && fragment.back() == '\n') fragment.pop_back();
  const std::string who = html_escape(label);
  const std::string what = html_escape(topic);

  std::string out;
  out.reserve(fragment.size() + 4096);
  out += "<!doctype html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\" />\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
  out += fmt::format("<title>{}</title>\n<style>\n", who);
  out += fmt::format(":root {{\n  color-scheme: {};\n", colour_scheme(p.background_deep));
  const std::pair<std::string_view, const Color*> variables[] = {
      {"--bg", &p.background_deep}, {"--text", &p.text_soft}, {"--strong", &p.text},  {"--muted", &p.faint},
      {"--accent", &p.accent},      {"--link", &p.teal},      {"--surface2", &p.hover}, {"--surface3", &p.sunken},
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
