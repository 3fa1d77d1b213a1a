// The blocks a tool call's bodies are built of: the panel, the key/value table, the file chip, the
// output block (its lines cut to fit), the item row, and the rows of an image's or a generic
// call's arguments.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/transcript/views.hpp"
#include "model/tool_text.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/texts.hpp"

namespace veknative::app::transcript {

namespace {

using json = nlohmann::json;
using tk::Align;
using tk::Length;
using ui::IconKind;
namespace text_key = ui::text_key;

}  // namespace

tk::Element tool_output_style(const ui::Palette& p, tk::Element content) {
  return tk::container(std::move(content))
      .width(Length::fill())
      .padding(9)
      .align_x(Align::Start)
      .align_y(Align::Start)
      .style(solid_box(p.surface, 7));
}

tk::Element tool_card_block(const ui::Palette& p, const std::vector<KeyValueRow>& rows) {
  tk::Flex col = tk::column().spacing(4).width(Length::fill());
  for (const auto& r : rows)
    col.push(tk::row({tk::text(r.key).size(9.5f).line_height(1.3f).color(p.faint).width(Length::fixed(86)),
                      tk::text(model::truncate_chars(r.value, 220))
                          .size(10)
                          .line_height(1.3f)
                          .font(tk::Font::mono())
                          .color(p.muted)
                          .width(Length::fill())
                          .wrapping(tk::Wrapping::WordOrGlyph)})
                 .spacing(8)
                 .align_items(Align::Centre)
                 .width(Length::fill()));
  return col;
}

tk::Element tool_file_chip(const ui::Palette& p, const std::string& path, std::optional<Badge> badge) {
  tk::Flex row =
      tk::row({ui::icon(IconKind::File, 12, p.faint), tool_label(model::keep_tail_chars(path, 96), 10, p.muted, true)})
          .spacing(7)
          .align_items(Align::Centre);
  if (badge) {
    row.width(Length::fill());
    row.push(tk::horizontal_space());
    row.push(tool_pill(badge->text, 9, badge->color, ui::kTintFillAlpha));
  }
  tk::Element panel = tool_output_style(p, row);
  if (path.empty()) return panel;
  return tk::mouse_area(panel).on_press(to_msg(msg::FilePreviewOpenLink(path)));
}

OutputLines output_lines(std::string_view text, bool expanded) {
  OutputLines out;
  const std::size_t limit = expanded ? 18 : 4;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (out.lines.size() < limit) {
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      out.lines.push_back(model::truncate_chars(line, 150));
    }
    ++out.total;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  for (std::size_t i = 0; i < out.lines.size(); ++i) out.shown += (i ? "\n" : "") + out.lines[i];
  if (out.total > limit) {
    out.hidden = out.total - limit;
    out.shown += fmt::format("\n… {} more lines", out.hidden);
  }
  return out;
}

tk::Element tool_output_block(const TranscriptView& app, const ui::Palette& p, std::string_view key,
                              std::string_view text, bool expanded, bool is_error) {
  OutputLines o = output_lines(text, expanded);
  const tk::Color colour = is_error ? p.red : p.muted;
  std::vector<tk::Span> spans;
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    if (i) spans.push_back(tk::Span("\n").with_color(colour));
    for (auto& s : ui::split_font_runs(o.lines[i], colour)) spans.push_back(std::move(s));
  }
  if (o.hidden) {
    spans.push_back(tk::Span("\n").with_color(p.faint));
    for (auto& s : ui::split_font_runs(fmt::format("… {} more lines", o.hidden), p.faint))
      spans.push_back(std::move(s));
  }
  const std::uint64_t id = ui::text_cache_key(key, "tool-output", o.shown);
  tk::Element t = ui::SelectableText(id, o.shown, std::move(spans))
                      .size(10)
                      .line_height(1.5f)
                      .width(Length::fill())
                      .wrapping(tk::Wrapping::WordOrGlyph)
                      .highlight_color(p.blue.with_alpha(ui::kReadingSelectionAlpha))
                      .selection(selection_for(app, id))
                      .on_select(selection_message);
  if (o.total > 18)
    t = tk::scrollable(t).height(Length::fixed(220)).width(Length::fill()).bar_width(10).scroller_width(10);
  return tool_output_style(p, t);
}

std::vector<KeyValueRow> markup_rows(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<KeyValueRow> rows;
  for (const auto& [tag, content] : parts)
    if (tag != "content") rows.push_back({tag, content});
  return rows;
}

tk::Element tool_item_row(const ui::Palette& p, IconKind icon, std::string title, std::string detail,
                          std::optional<Badge> badge) {
  tk::Flex row =
      tk::row({ui::icon(icon, 12, p.faint), tk::column({tool_label(model::truncate_chars(title, 130), 10.5f, p.text),
                                                        tool_label(model::truncate_chars(detail, 180), 9.5f, p.faint)})
                                                .spacing(2)})
          .spacing(8)
          .align_items(Align::Centre);
  if (badge) row.push(tool_pill(badge->text, 9, badge->color, ui::kTintFillAlpha));
  return row;
}

std::vector<KeyValueRow> argument_rows(std::string_view input) {
  std::vector<KeyValueRow> rows;
  json v = json::parse(input.begin(), input.end(), nullptr, false);
  if (!v.is_object()) return rows;
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size() && i < 6; ++i) {
    const json& e = v[keys[i]];
    std::string value;
    if (e.is_null())
      value = "null";
    else if (e.is_boolean())
      value = e.get<bool>() ? "true" : "false";
    else if (e.is_number())
      value = e.dump();
    else if (e.is_string()) {
      const auto& s = e.get_ref<const std::string&>();
      value = char_count(s) <= 180 ? s : fmt::format("{} chars", char_count(s));
    } else {
      value = model::truncate_chars(e.dump(), 140);
    }
    rows.push_back({keys[i], std::move(value)});
  }
  return rows;
}

std::vector<KeyValueRow> image_rows(ui::UiLanguage language, std::string_view content) {
  std::vector<KeyValueRow> rows;
  std::string_view first = content.substr(0, content.find(','));
  std::string t = trim(first);
  std::string word = t.substr(0, std::min(t.size(), t.find_first_of(" \t\n")));
  rows.push_back({std::string(ui::ui_text(language, text_key::ContentType)),
                  word.find('/') != std::string::npos ? word : "image"});
  std::size_t pos = 0;
  while (pos <= content.size()) {
    std::size_t comma = content.find(',', pos);
    std::string piece =
        trim(content.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (piece.find("px") != std::string::npos) {
      rows.push_back({std::string(ui::ui_text(language, text_key::Dimensions)), piece});
    } else if (piece.ends_with(" bytes")) {
      std::string num = trim(std::string_view(piece).substr(0, piece.size() - 6));
      std::string value = piece;
      try {
        std::size_t used = 0;
        double n = std::stod(num, &used);
        if (used == num.size() && std::isfinite(n))
          value = n >= 1024 ? fmt::format("{:.1f} KB", n / 1024) : fmt::format("{} bytes", n);
      } catch (...) {
      }
      rows.push_back({std::string(ui::ui_text(language, text_key::Size)), value});
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return rows;
}

}  // namespace veknative::app::transcript
