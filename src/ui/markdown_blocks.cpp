// The markdown viewer's blocks as elements, and the code, diagram and path helpers they use.
#include "ui/markdown_blocks.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <QPainter>

#include "diagram/painter.hpp"
#include "diagram/render.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/messages.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::ui {

using namespace veknative::toolkit;

namespace md {
namespace {

std::string literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? s : "";
}
std::string_view literal_view(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? std::string_view(s) : std::string_view();
}

bool is_type(cmark_node* n, cmark_node_type t) { return cmark_node_get_type(n) == t; }
// Extension nodes (tables, strikethrough, task items) are told apart by their type names.
bool type_is(cmark_node* n, const char* name) {
  const char* t = cmark_node_get_type_string(n);
  return t && std::strcmp(t, name) == 0;
}

// All text below a node, without structure (iterative).
std::string flat_text(cmark_node* n) {
  std::string out;
  cmark_iter* it = cmark_iter_new(n);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node* c = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) {
      if (ev == CMARK_EVENT_EXIT && (is_type(c, CMARK_NODE_PARAGRAPH) || is_type(c, CMARK_NODE_HEADING)) &&
          !out.empty())
        out += ' ';
      continue;
    }
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_HTML_BLOCK: out += literal(c); break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: out += ' '; break;
      default: break;
    }
  }
  cmark_iter_free(it);
  return out;
}

}  // namespace

namespace {

// The inline content of `block`, or (no palette) only its text.
Inline inlines_of(cmark_node* block, const Palette* palette, bool exported, InlineLook look) {
  const bool reader = look == InlineLook::Reader;
  struct Style {
    int strong = 0, emph = 0, strike = 0;
    std::vector<std::string> links;
  } st;
  Inline out;
  auto add = [&](std::string_view t, bool code) {
    if (t.empty()) return;
    if (!palette) {
      out.text += t;
      return;
    }
    const Palette& p = *palette;
    Span s{std::string(t)};
    if (st.strong) s.font = Font::named("Inter", 700);
    if (st.emph && !st.strong) s.font = Font::named("Inter", 600);
    if (st.emph) s.color = p.text;
    if (st.strike) s.strikethrough = true;
    if (code) {
      s.font = Font::mono();
      Highlight h;
      h.background = exported || reader ? p.hover : p.text.with_alpha(0.07f);
      h.border = Border::rounded(4);
      s.highlight = h;
      s.padding = Padding(1, exported || reader ? 5 : 3);
      if (exported)
        s.color = p.text;
      else if (reader)
        s.color = p.text_soft;
    }
    std::size_t start = out.text.size();
    out.text += s.text;
    if (!st.links.empty()) {
      s.color = exported || reader ? p.teal : p.blue;
      s.underline = true;
      s.link = st.links.back();
      out.links.push_back({start, out.text.size(), st.links.back()});  // one range per span
    }
    out.spans.push_back(std::move(s));
  };
  cmark_iter* it = cmark_iter_new(block);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node* c = cmark_iter_get_node(it);
    if (c == block) continue;
    int d = ev == CMARK_EVENT_ENTER ? 1 : -1;
    cmark_node_type t = cmark_node_get_type(c);
    if (t == CMARK_NODE_STRONG)
      st.strong += d;
    else if (t == CMARK_NODE_EMPH)
      st.emph += d;
    else if (type_is(c, "strikethrough"))
      st.strike += d;
    else if (t == CMARK_NODE_LINK || t == CMARK_NODE_IMAGE) {
      if (d > 0) {
        const char* url = cmark_node_get_url(c);
        st.links.emplace_back(url ? url : "");
      } else if (!st.links.empty()) {
        st.links.pop_back();
      }
    } else if (ev == CMARK_EVENT_ENTER) {
      switch (t) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE: add(literal_view(c), false); break;
        case CMARK_NODE_CODE: add(literal_view(c), true); break;
        case CMARK_NODE_SOFTBREAK: add(" ", false); break;
        case CMARK_NODE_LINEBREAK: add("\n", false); break;
        default: break;
      }
    }
  }
  cmark_iter_free(it);
  return out;
}

}  // namespace

Inline resolve_inlines(cmark_node* block, const Palette& p, bool exported, InlineLook look) {
  return inlines_of(block, &p, exported, look);
}

std::string inline_text(cmark_node* block) { return inlines_of(block, nullptr, false, InlineLook::Transcript).text; }

bool only_images(cmark_node* para) {
  bool any = false;
  for (cmark_node* c = cmark_node_first_child(para); c; c = cmark_node_next(c)) {
    if (is_type(c, CMARK_NODE_IMAGE))
      any = true;
    else if (is_type(c, CMARK_NODE_SOFTBREAK) || is_type(c, CMARK_NODE_LINEBREAK))
      continue;
    else if (is_type(c, CMARK_NODE_TEXT) && literal(c).find_first_not_of(" \t") == std::string::npos)
      continue;
    else
      return false;
  }
  return any;
}

namespace {

BoxStyle box(Background bg, Border border = {}) {
  BoxStyle s;
  s.background = std::move(bg);
  s.border = border;
  return s;
}

const diagram::QtTextMeasurer& measurer() {
  static const diagram::QtTextMeasurer m;
  return m;
}

bool has_image_extension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* e : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "ico", "tif", "tiff"})
    if (ext == e) return true;
  return false;
}

}  // namespace

std::optional<BlockSelection> BlockRenderer::selection_for(std::uint64_t id) {
  ids.push_back(id);
  if (v.app && v.app->selection && v.app->selection->id == id)
    return BlockSelection{id, v.app->selection->anchor, v.app->selection->focus};
  return std::nullopt;
}

Element BlockRenderer::text_block(const Inline& in, bool heading, int level) {
  std::uint64_t index = v.text_block_index++;
  float size = heading ? s.heading_sizes[std::clamp(level, 1, 6) - 1] : s.text_size;
  Color colour = heading ? v.palette.text : v.palette.text_soft;
  Element body;
  if (v.export_mode) {
    auto rt =
        rich_text(in.spans).size(size).line_height(heading ? 1.35f : 1.7f).color(colour).on_link([](std::string url) {
          return Msg(OpenLinkMsg{std::move(url)});
        });
    if (heading) rt.font(Font::named("Inter", 700));
    rt.width(fill());
    body = rt;
  } else {
    std::uint64_t id = content_hash(v.key, index, heading ? "heading" : "paragraph", in.text);
    SelectableText t(id, in.text, in.spans);
    t.size(size)
        .line_height(heading ? 1.35f : 1.7f)
        .width(heading || !v.in_table ? fill() : shrink())
        .wrapping(heading ? Wrapping::Word : Wrapping::WordOrGlyph)
        .color(colour)
        .highlight_color(v.palette.blue.with_alpha(kReadingSelectionAlpha))
        .link_ranges(in.links)
        .selection(selection_for(id))
        .on_link(open_link_message())
        .on_select(select_text_message());
    // (where the selection is this block's, so that the same paragraph in a long reply finds it)
    if (v.app && v.app->selection && v.app->selection->id == id) remember_selected_place(id, v.key, index);
    if (heading) t.font(Font::named("Inter", 700));
    body = t;
  }
  if (!heading) return body;
  Element bar = container(space(fixed(3), fixed(14)))
                    .width(fixed(3))
                    .height(fixed(14))
                    .style(box(v.palette.accent, Border::rounded(2)));
  return row({bar, body}).spacing(8).align_items(Align::Centre).padding(Padding(9, 0, 2, 0)).width(fill());
}

vek::wire::SharedText BlockRenderer::code_text(std::string_view literal) const {
  // A fenced block's code starts on the line after its opening fence.
  const std::size_t feed = block_source.find('\n');
  if (source_owner && feed != std::string_view::npos) {
    const std::string_view rest = block_source.substr(feed + 1);
    if (rest.starts_with(literal)) return vek::wire::SharedText::shared(rest.substr(0, literal.size()), source_owner);
  }
  return vek::wire::SharedText(literal);
}

Element BlockRenderer::code_block(std::string lang_in, vek::wire::SharedText code_in) {
  const Palette& p = v.palette;
  // One text for the buttons and, unless line ends need mending, the long text body.
  const vek::wire::SharedText shared = std::move(code_in);
  const std::string_view code = shared.view();
  std::string lang = lang_in.empty() ? "text" : lang_in;
  diagram::DiagramScenePtr scene;
  float scale = 1;
  if (is_diagram_language(lang)) std::tie(scale, scene) = markdown_diagram(code, s, v.app);
  Elements label{text(lang).font(Font::mono()).size(11).line_height(1.3f).color(p.muted)};
  if (scene) {
    static constexpr UiTextKey kBadges[3] = {text_key::DiagramBadge, text_key::Sequence, text_key::ER};
    int kind = std::clamp(int(scene->kind), 0, 2);
    label.push_back(
        container(text(std::string(ui_text(v.language, kBadges[kind]))).size(9).line_height(1.3f).color(p.teal))
            .padding(Padding(2, 6))
            .style(box(p.teal.with_alpha(kTintFillAlpha), Border::rounded(kPillRadius))));
  }
  Elements bar{row(std::move(label)).spacing(8).align_items(Align::Centre), horizontal_space()};
  if (!v.export_mode) {  // an exported picture has nothing to press
    bar.push_back(icon_button(p, icon(IconKind::CornerBracketsInset, 13, p.muted), OpenCodeReaderMsg{lang, shared}));
    bar.push_back(icon_button(p, icon(IconKind::Copy, 13, p.muted), CopyCodeMsg{shared}));
  }
  Element header = container(row(std::move(bar))
                                 .spacing(6)
                                 .padding(Padding(0, 10, 0, 12))
                                 .align_items(Align::Centre)
                                 .width(fill())
                                 .height(fill()))
                       .width(fill())
                       .height(fixed(34))
                       .style(box(p.hover));
  Element body;
  if (scene) {
    float h = diagram_area_height(scene->height);
    auto style = std::make_shared<diagram::DiagramStyle>(diagram_style(p));
    const float detail = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
    body = container(canvas([scene, style, detail](QPainter& painter, const Rect& r) {
                       diagram::DiagramPaintOptions o;
                       o.margin = 8;
                       o.zoom = 1;
                       o.detail_scale = detail;
                       diagram::draw_diagram(painter, *scene, *style, r.width, r.height, o);
                     })
                         .width(fill())
                         .height(fixed(h)))
               .padding(6)
               .width(fill());
  } else {
    std::uint64_t index = v.code_block_index++;
    std::uint64_t id = content_hash(v.key, index, lang, code);
    const auto look = [&](auto t) {
      t.size(s.code_size)
          .line_height(1.5f)
          .wrapping(Wrapping::WordOrGlyph)
          .width(fill())
          .highlight_color(p.blue.with_alpha(kReadingSelectionAlpha))
          .selection(selection_for(id))
          .on_select(select_text_message());
      return container(Element(t)).padding(Padding(8, 14, 10, 14)).width(fill());
    };
    if (is_long_text(code)) {
      // The block text is the code without its last line feed; only carriage returns before
      // line feeds make it a text of its own.
      std::size_t length = code.size() - (code.ends_with('\n') ? 1 : 0);
      vek::wire::SharedText text = shared;
      if (code.find("\r\n") != std::string_view::npos) {
        std::string block_text;
        code_spans(code, p, &block_text);
        length = block_text.size();
        text = vek::wire::SharedText(std::move(block_text));
      }
      body = look(SelectableLines(
          id, std::move(text), length,
          [p](std::string_view line, std::vector<Span>& out) { code_line_spans(line, p, out); }, p.text));
    } else {
      std::string block_text;
      auto spans = code_spans(code, p, &block_text);
      body = look(SelectableText(id, std::move(block_text), std::move(spans)));
    }
  }
  return container(column({header, body}).width(fill()))
      .width(fill())
      .style(box(p.surface, Border::rounded(10).with(p.border, 1)));
}

Element BlockRenderer::image_block(const std::string& url, const std::string& title) {
  cacheable = false;
  const Palette& p = v.palette;
  static const MarkdownContext kEmpty;
  const MarkdownContext& app = v.app ? *v.app : kEmpty;
  std::string trimmed = title;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.erase(0, 1);
  std::string caption = trimmed.empty() ? url : trimmed;
  std::string path = resolve_markdown_path(url, app.session_folder);
  std::optional<std::string> local = markdown_local_path(url, app.session_folder);
  std::string key_path = local ? *local : path;

  std::optional<ImageHandle> decoded;
  auto find = [](const std::map<std::string, ImageHandle>& m, const std::string& k) -> std::optional<ImageHandle> {
    auto it = m.find(k);
    if (it == m.end() || !it->second.valid()) return std::nullopt;
    return it->second;
  };
  decoded = find(app.markdown_image_cache, url);
  if (!decoded && v.local_images && !app.local_image_cache.empty()) {
    decoded = find(app.local_image_cache, key_path);
    if (!decoded) decoded = find(app.local_image_cache, path);
  }
  const auto& panel = app.panel_preview;
  if (!decoded && panel && panel->image.valid() && (panel->path == url || panel->path == path)) decoded = panel->image;

  if (panel && panel->open && panel->image.valid()) {
    for (const std::string* s : {&panel->source_path, &panel->path})
      if (!s->empty() && (*s == url || *s == path || *s == key_path)) {
        if (app.panel_thumbnail) return app.panel_thumbnail(caption);
        return container(column({row({icon(IconKind::Image, 14, p.teal),
                                      text(truncate_chars(caption, 60)).size(10.5f).line_height(1.3f).color(p.text)})
                                     .spacing(8)
                                     .align_items(Align::Centre),
                                 text(std::string(ui_text(v.language, text_key::InPanelClickEnlarge)))
                                     .size(9.5f)
                                     .line_height(1.3f)
                                     .color(p.faint)})
                             .spacing(4))
            .padding(10)
            .style(box(p.hover, Border::rounded(8)));
      }
  }
  if (decoded && v.local_images) {
    return container(mouse_area(container(image(*decoded).fit(ContentFit::Contain)).max_height(360))
                         .on_press(OpenPictureMsg{key_path, caption})
                         .cursor(CursorShape::Pointer))
        .width(fill());
  }
  if (decoded) {
    return mouse_area(image(*decoded).width(fill()).height(fixed(260)).fit(ContentFit::Contain))
        .on_press(OpenLinkMsg{url})
        .cursor(CursorShape::Pointer);
  }
  if (v.local_images && local) {
    auto at = app.image_load_attempts.find(*local);
    bool loading = at == app.image_load_attempts.end() || app.now_ms - at->second < 10000;
    if (loading) {
      return container(row({live_spinner(p.teal, 12),
                            text(truncate_chars(caption, 60)).size(10.5f).line_height(1.3f).color(p.faint)})
                           .spacing(8)
                           .align_items(Align::Centre))
          .padding(10)
          .style(box(p.hover, Border::rounded(8)));
    }
  }
  Element card =
      container(row({icon(IconKind::Image, 16, p.teal),
                     column({text(truncate_chars(caption, 60)).size(10.5f).line_height(1.3f).color(p.text),
                             text(truncate_chars(url, 80)).font(Font::mono()).size(9).line_height(1.3f).color(p.faint)})
                         .spacing(2),
                     text(std::string(ui_text(v.language, text_key::Open))).size(9.5f).line_height(1.3f).color(p.teal)})
                    .spacing(8)
                    .align_items(Align::Centre))
          .padding(8)
          .style(box(p.hover, Border::rounded(8)));
  return mouse_area(card).on_press(OpenLinkMsg{url}).cursor(CursorShape::Pointer);
}

// A paragraph made only of images (and blanks between them) shows the images as blocks.
std::optional<Element> BlockRenderer::image_paragraph(cmark_node* para) {
  if (!only_images(para)) return std::nullopt;
  std::vector<cmark_node*> images;
  for (cmark_node* c = cmark_node_first_child(para); c; c = cmark_node_next(c))
    if (is_type(c, CMARK_NODE_IMAGE)) images.push_back(c);
  Elements out;
  for (cmark_node* img : images) {
    const char* url = cmark_node_get_url(img);
    const char* title = cmark_node_get_title(img);
    out.push_back(image_block(url ? url : "", title ? title : ""));
  }
  if (out.size() == 1) return out[0];
  return Element(column(std::move(out)).spacing(s.spacing).width(fill()));
}

Element BlockRenderer::plain(const std::string& t) {
  Inline in;
  in.text = t;
  in.spans.push_back(Span(t));
  return text_block(in, false, 0);
}

Elements BlockRenderer::children(cmark_node* n, float spacing, int depth) {
  Elements out;
  for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) out.push_back(block(c, spacing, depth));
  return out;
}

Element BlockRenderer::stack(Elements items, float spacing) {
  return column(std::move(items)).spacing(spacing).width(fill());
}

Element BlockRenderer::list(cmark_node* n, float spacing, int depth) {
  bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
  std::size_t count = 0;
  for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) ++count;
  std::uint64_t start = ordered ? std::uint64_t(std::max(0, cmark_node_get_list_start(n))) : 0;
  float number_w = ordered_number_width(start, count, s.text_size);
  Elements rows;
  std::uint64_t i = 0;
  for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++i) {
    float nested = spacing * (ordered ? 0.6f : 0.7f);
    std::optional<bool> task;
    if (!ordered && type_is(item, "tasklist")) task = cmark_gfm_extensions_get_tasklist_item_checked(item);
    rows.push_back(
        list_row(ordered, start + i, number_w, task, spacing, stack(children(item, nested, depth + 1), nested)));
  }
  return stack(std::move(rows), spacing * 0.7f);
}

PartLook BlockRenderer::item_look(bool ordered, float number_w, std::optional<bool> task, float spacing) const {
  PartLook l;
  l.size = s.text_size;
  l.numbered = ordered;
  if (!ordered) l.mark = task ? (*task ? "\u2611" : "\u2610") : "\u2022";
  l.mark_font = ordered ? Font::named("Inter", 700) : Font{};
  l.mark_color = ordered ? v.palette.accent : v.palette.faint;
  l.mark_width = ordered ? number_w : 0.9f * s.text_size;
  l.indent = l.mark_width + (ordered ? spacing : spacing * 0.55f);
  return l;
}

PartLook BlockRenderer::heading_look(int level) const {
  PartLook l;
  l.size = s.heading_sizes[std::clamp(level, 1, 6) - 1];
  l.line_height = 1.35f;
  l.font = Font::named("Inter", 700);
  l.color = v.palette.text;
  l.wrapping = Wrapping::Word;
  l.indent = 3 + 8;
  l.pad_top = 9;
  l.pad_bottom = 2;
  l.bar = v.palette.accent;
  return l;
}

std::optional<std::vector<ListPart>> BlockRenderer::simple_list(cmark_node* n) const {
  if (cmark_node_get_type(n) != CMARK_NODE_LIST) return std::nullopt;
  const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
  std::vector<ListPart> out;
  for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item)) {
    cmark_node* para = cmark_node_first_child(item);
    if (!para || cmark_node_next(para) || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH || only_images(para))
      return std::nullopt;
    out.push_back({item, para, {}, 0});
  }
  if (out.empty()) return std::nullopt;
  const std::uint64_t start = ordered ? std::uint64_t(std::max(0, cmark_node_get_list_start(n))) : 0;
  const float number_w = ordered_number_width(start, out.size(), s.text_size);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::optional<bool> task;
    if (!ordered && type_is(out[i].item, "tasklist"))
      task = cmark_gfm_extensions_get_tasklist_item_checked(out[i].item);
    out[i].look = item_look(ordered, number_w, task, s.spacing);
    out[i].number = start + i;
  }
  return out;
}

Element BlockRenderer::list_row(bool ordered, std::uint64_t number, float number_w, std::optional<bool> task,
                                float spacing, Element body) {
  const PartLook l = item_look(ordered, number_w, task, spacing);
  Element marker = text(ordered ? std::to_string(number) + "." : l.mark)
                       .font(l.mark_font)
                       .size(l.size)
                       .line_height(l.line_height)
                       .color(l.mark_color)
                       .width(fixed(l.mark_width));
  return row({marker, std::move(body)}).spacing(ordered ? spacing : spacing * 0.55f).width(fill());
}

Element BlockRenderer::table(cmark_node* n) {
  std::vector<std::vector<Inline>> rows;
  bool header = false;
  for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r)) {
    if (rows.empty()) header = cmark_gfm_extensions_get_table_row_is_header(r);
    rows.emplace_back();
    for (cmark_node* c = cmark_node_first_child(r); c; c = cmark_node_next(c))
      rows.back().push_back(resolve_inlines(c, v.palette, v.export_mode, s.inlines));
  }
  return table_of(std::move(rows), header);
}

Element BlockRenderer::table_of(std::vector<std::vector<Inline>> cells_by_row, bool header) {
  const Palette& p = v.palette;
  bool was = v.in_table;
  v.in_table = true;
  Elements rows;
  for (std::size_t r = 0; r < cells_by_row.size(); ++r) {
    const bool head = header && r == 0;
    Elements cells;
    for (Inline& in : cells_by_row[r]) {
      if (head)
        for (Span& sp : in.spans)
          if (!sp.font) sp.font = Font::named("Inter", 700);
      cells.push_back(container(text_block(in, false, 0)).width(portion(1)).padding(Padding(5, 8)));
    }
    BoxStyle st = head ? box(p.hover) : BoxStyle{};
    rows.push_back(container(row(std::move(cells)).width(fill())).width(fill()).style(st));
    rows.push_back(divider_h(p));
  }
  v.in_table = was;
  return container(column(std::move(rows)).width(fill()))
      .id("markdown-table")
      .width(fill())
      .style(box(Background{}, Border::rounded(6).with(p.border, 1)));
}

Element BlockRenderer::block(cmark_node* n, float spacing, int depth) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_HEADING:
      return text_block(resolve_inlines(n, v.palette, v.export_mode, s.inlines), true, cmark_node_get_heading_level(n));
    case CMARK_NODE_PARAGRAPH:
      if (auto img = image_paragraph(n)) return *img;
      return text_block(resolve_inlines(n, v.palette, v.export_mode, s.inlines), false, 0);
    case CMARK_NODE_CODE_BLOCK: {
      const char* info = cmark_node_get_fence_info(n);
      std::string lang = info ? info : "";
      auto end = lang.find_first_of(" \t");
      if (end != std::string::npos) lang.resize(end);
      const char* code = cmark_node_get_literal(n);
      return code_block(lang, code_text(code ? std::string_view(code) : std::string_view()));
    }
    case CMARK_NODE_HTML_BLOCK: return code_block("html", literal(n));
    case CMARK_NODE_THEMATIC_BREAK: return horizontal_rule(2, v.palette.divider);
    case CMARK_NODE_BLOCK_QUOTE:
      if (depth >= kMaxDepth) return plain(flat_text(n));
      return row({vertical_rule(4, v.palette.border), stack(children(n, spacing, depth + 1), spacing)})
          .spacing(spacing)
          .width(fill());
    case CMARK_NODE_LIST:
      if (depth >= kMaxDepth) return plain(flat_text(n));
      return list(n, spacing, depth);
    case CMARK_NODE_ITEM: return stack(children(n, spacing, depth + 1), spacing);
    default:
      if (type_is(n, "table")) return table(n);
      return plain(flat_text(n));
  }
}

}  // namespace md

bool is_diagram_language(std::string_view lang) { return diagram::is_mermaid_language(lang); }

diagram::DiagramStyle diagram_style(const Palette& p) {
  diagram::DiagramStyle s;
  const Color* colours = &p.background;
  for (int i = 0; i < 22; ++i) {
    const Color& c = colours[i];
    s.palette[i] = {static_cast<uint8_t>(std::lround(c.r * 255)), static_cast<uint8_t>(std::lround(c.g * 255)),
                    static_cast<uint8_t>(std::lround(c.b * 255)), c.a};
  }
  return s;
}

namespace {

MarkdownSettings viewer_settings(const toolkit::markdown::Settings& s) {
  MarkdownSettings out;
  out.text_size = s.text_size;
  out.heading_sizes = s.heading_sizes;
  out.code_size = s.code_size;
  out.spacing = s.spacing;
  return out;
}

// The block text of a heading, paragraph or table cell: its spans' texts joined, the spans without
// their links (the block reports link presses by range) and a range for every linked span.
md::Inline runs_inline(const std::vector<toolkit::markdown::Run>& runs, const toolkit::markdown::Settings& s) {
  md::Inline out;
  out.spans = toolkit::markdown::spans(runs, s);
  for (Span& span : out.spans) {
    const std::size_t start = out.text.size();
    out.text += span.text;
    if (span.link) out.links.push_back({start, out.text.size(), *std::exchange(span.link, std::nullopt)});
  }
  return out;
}

md::Inline item_inline(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) {
  return runs_inline(item.runs, s);
}

// An item's block drawn by a renderer on the viewer's settings made from the toolkit's.
template <class Draw>
Element drawn_with(const toolkit::markdown::Settings& s, MarkdownViewer& v, Draw&& draw) {
  const MarkdownSettings settings = viewer_settings(s);
  md::BlockRenderer r{settings, v, true, {}};
  return draw(r);
}

}  // namespace

Element ItemViewer::heading(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const {
  return drawn_with(s, v_, [&](md::BlockRenderer& r) { return r.text_block(item_inline(item, s), true, item.level); });
}

Element ItemViewer::paragraph(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const {
  return drawn_with(s, v_, [&](md::BlockRenderer& r) { return r.text_block(item_inline(item, s), false, 0); });
}

Element ItemViewer::code_block(const toolkit::markdown::Item& item, const toolkit::markdown::Settings& s) const {
  return drawn_with(s, v_, [&](md::BlockRenderer& r) { return r.code_block(item.language, item.code); });
}

Element ItemViewer::list(const toolkit::markdown::Item& it, const toolkit::markdown::Settings& s) const {
  return drawn_with(s, v_, [&](md::BlockRenderer& r) {
    const bool ordered = it.kind == toolkit::markdown::Item::Kind::OrderedList;
    const std::uint64_t start = ordered ? std::uint64_t(std::max(0, it.start)) : 0;
    const float number_w = ordered_number_width(start, it.entries.size(), s.text_size);
    toolkit::markdown::Settings nested = s;
    nested.spacing = s.spacing * (ordered ? 0.6f : 0.7f);
    Elements rows;
    std::uint64_t i = 0;
    for (const auto& entry : it.entries) {
      Elements blocks;
      for (const auto& b : entry.blocks) blocks.push_back(item(b, nested));
      std::optional<bool> task;
      if (!ordered && entry.task) task = entry.done;
      rows.push_back(
          r.list_row(ordered, start + i++, number_w, task, s.spacing, r.stack(std::move(blocks), nested.spacing)));
    }
    return r.stack(std::move(rows), s.spacing * 0.7f);
  });
}

Element ItemViewer::image(const toolkit::markdown::Item& it, const toolkit::markdown::Settings& s) const {
  return drawn_with(s, v_, [&](md::BlockRenderer& r) { return r.image_block(it.url, it.title); });
}

Element ItemViewer::table(const toolkit::markdown::Item& it, const toolkit::markdown::Settings& s) const {
  return drawn_with(s, v_, [&](md::BlockRenderer& r) {
    std::vector<std::vector<md::Inline>> rows;
    for (const auto& cells : it.rows) {
      rows.emplace_back();
      for (const auto& runs : cells) rows.back().push_back(runs_inline(runs, s));
    }
    return r.table_of(std::move(rows), true);
  });
}

std::pair<float, diagram::DiagramScenePtr> markdown_diagram(std::string_view code, const MarkdownSettings& settings,
                                                            const MarkdownContext* app) {
  diagram::DiagramRender render;
  std::optional<diagram::ParsedDiagram> parsed;
  if (app && app->render_diagram) {
    render = [&](float width, float scale) { return app->render_diagram(code, width, scale); };
  } else {
    parsed = diagram::parse_diagram(code);
    if (!parsed) return {1.0f, nullptr};
    render = [&](float width, float scale) {
      return std::make_shared<const diagram::DiagramScene>(
          diagram::layout_diagram(*parsed, width, scale, md::measurer()));
    };
  }
  auto fitted = diagram::fit_diagram(render, 800, settings.code_size, {800, 440, 8, 1, 1, true});
  // A diagram that draws nothing is shown as its code.
  if (fitted.second && (fitted.second->items.empty() || !(fitted.second->width > 0))) fitted.second.reset();
  return fitted;
}

float diagram_area_height(float render_height) { return std::min(std::max(render_height + 16, 140.f), 440.f); }

void code_line_spans(std::string_view line, const Palette& p, std::vector<Span>& spans) {
  auto add_part = [&](std::string_view part, Color c) {
    for (Span& sp : split_font_runs(part, c)) spans.push_back(std::move(sp));
  };
  std::size_t hash = line.find('#');
  add_part(line.substr(0, hash), p.text_soft);
  if (hash != std::string_view::npos) add_part(line.substr(hash), p.faint);
}

std::vector<Span> code_spans(std::string_view code, const Palette& p, std::string* text_out) {
  std::vector<Span> spans;
  std::string text;
  std::size_t i = 0;
  bool first = true;
  while (i < code.size()) {
    std::size_t e = code.find('\n', i);
    bool last = e == std::string_view::npos;
    std::string_view line = code.substr(i, last ? std::string_view::npos : e - i);
    if (!line.empty() && line.back() == '\r' && !last) line.remove_suffix(1);
    if (!first) {
      text += '\n';
      spans.push_back(Span("\n").with_color(p.text));
    }
    first = false;
    code_line_spans(line, p, spans);
    text += line;
    if (last) break;
    i = e + 1;
  }
  if (text_out) *text_out = std::move(text);
  return spans;
}

float ordered_number_width(std::uint64_t start, std::size_t items, float text_size) {
  double digits = std::ceil(std::log10(std::max<double>(double(start) + double(items), 1)));
  return float((std::ceil(digits * 0.5) + 1) * text_size);
}

std::string resolve_markdown_path(std::string_view url, const std::optional<std::string>& folder) {
  std::string u(url);
  if (u.rfind("file://", 0) == 0) u = u.substr(7);
  bool absolute = !u.empty() && (u[0] == '/' || (u.size() > 2 && u[1] == ':'));
  bool scheme = u.find("://") != std::string::npos || u.rfind("data:", 0) == 0;
  if (!absolute && !scheme && folder && !folder->empty() && !u.empty() && u[0] != '#')
    return *folder + (folder->back() == '/' ? "" : "/") + u;
  return u;
}

std::optional<std::string> markdown_local_path(std::string_view url, const std::optional<std::string>& folder) {
  if (url.empty() || url[0] == '#') return std::nullopt;
  std::string u(url);
  if (u.find("://") != std::string::npos && u.rfind("file://", 0) != 0) return std::nullopt;
  if (u.rfind("data:", 0) == 0 || u.rfind("mailto:", 0) == 0) return std::nullopt;
  std::string path = resolve_markdown_path(url, folder);
  if (!md::has_image_extension(path)) return std::nullopt;
  return path;
}

}  // namespace veknative::ui
