#include "toolkit/text/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <mutex>

#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit::markdown {

namespace {

struct Parsed {
  cmark_parser* parser = nullptr;
  cmark_node* doc = nullptr;
  ~Parsed() {
    if (doc) cmark_node_free(doc);
    if (parser) cmark_parser_free(parser);
  }
};

// The viewer links bare addresses too; the HTML export keeps to tables, strikethrough and task
// lists (footnotes are a parser option).
void parse_into(Parsed& p, std::string_view text, int options, bool autolinks = true) {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
  p.parser = cmark_parser_new(options);
  for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
    if (!autolinks && std::strcmp(name, "autolink") == 0) continue;
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(p.parser, ext);
  }
  cmark_parser_feed(p.parser, text.data(), text.size());
  p.doc = cmark_parser_finish(p.parser);
}

std::string literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? s : "";
}
bool is_type(cmark_node* n, const char* name) {
  const char* t = cmark_node_get_type_string(n);
  return t && std::strcmp(t, name) == 0;
}

void inlines(cmark_node* parent, Run style, std::vector<Run>& out) {
  for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT: {
        Run r = style;
        r.text = literal(n);
        out.push_back(std::move(r));
        break;
      }
      case CMARK_NODE_SOFTBREAK: {
        Run r = style;
        r.text = " ";
        out.push_back(std::move(r));
        break;
      }
      case CMARK_NODE_LINEBREAK: {
        Run r = style;
        r.text = "\n";
        out.push_back(std::move(r));
        break;
      }
      case CMARK_NODE_CODE: {
        Run r = style;
        r.code = true;
        r.text = literal(n);
        out.push_back(std::move(r));
        break;
      }
      case CMARK_NODE_HTML_INLINE: {
        Run r = style;
        r.text = literal(n);
        out.push_back(std::move(r));
        break;
      }
      case CMARK_NODE_EMPH: {
        Run r = style;
        r.emphasis = true;
        inlines(n, r, out);
        break;
      }
      case CMARK_NODE_STRONG: {
        Run r = style;
        r.strong = true;
        inlines(n, r, out);
        break;
      }
      case CMARK_NODE_LINK: {
        Run r = style;
        const char* url = cmark_node_get_url(n);
        r.link = url ? url : "";
        inlines(n, r, out);
        break;
      }
      case CMARK_NODE_IMAGE:
        inlines(n, style, out);  // the alt text
        break;
      default:
        if (is_type(n, "strikethrough")) {
          Run r = style;
          r.strikethrough = true;
          inlines(n, r, out);
        } else {
          inlines(n, style, out);
        }
        break;
    }
  }
}

std::vector<Item> blocks(cmark_node* parent);

Item block(cmark_node* n, bool& keep) {
  keep = true;
  Item it;
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_HEADING:
      it.kind = Item::Kind::Heading;
      it.level = std::clamp(cmark_node_get_heading_level(n), 1, 6);
      inlines(n, {}, it.runs);
      return it;
    case CMARK_NODE_PARAGRAPH: {
      cmark_node* only = cmark_node_first_child(n);
      if (only && !cmark_node_next(only) && cmark_node_get_type(only) == CMARK_NODE_IMAGE) {
        it.kind = Item::Kind::Image;
        const char* url = cmark_node_get_url(only);
        const char* title = cmark_node_get_title(only);
        it.url = url ? url : "";
        it.title = title ? title : "";
        std::vector<Run> alt;
        inlines(only, {}, alt);
        for (const Run& r : alt) it.alt += r.text;
        return it;
      }
      it.kind = Item::Kind::Paragraph;
      inlines(n, {}, it.runs);
      return it;
    }
    case CMARK_NODE_CODE_BLOCK: {
      it.kind = Item::Kind::CodeBlock;
      const char* info = cmark_node_get_fence_info(n);
      it.language = info ? info : "";
      if (auto sp = it.language.find(' '); sp != std::string::npos) it.language.resize(sp);
      it.code = literal(n);
      if (!it.code.empty() && it.code.back() == '\n') it.code.pop_back();
      it.lines = int(std::count(it.code.begin(), it.code.end(), '\n')) + 1;
      return it;
    }
    case CMARK_NODE_LIST: {
      it.kind = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST ? Item::Kind::OrderedList : Item::Kind::UnorderedList;
      it.start = cmark_node_get_list_start(n);
      for (cmark_node* e = cmark_node_first_child(n); e; e = cmark_node_next(e)) {
        Item::ListEntry entry;
        entry.task = is_type(e, "tasklist");
        if (entry.task) entry.done = cmark_gfm_extensions_get_tasklist_item_checked(e);
        entry.blocks = blocks(e);
        it.entries.push_back(std::move(entry));
      }
      return it;
    }
    case CMARK_NODE_BLOCK_QUOTE:
      it.kind = Item::Kind::Quote;
      it.children = blocks(n);
      return it;
    case CMARK_NODE_THEMATIC_BREAK: it.kind = Item::Kind::Rule; return it;
    case CMARK_NODE_HTML_BLOCK:
      it.kind = Item::Kind::Paragraph;
      it.runs.emplace_back();
      it.runs.back().text = literal(n);
      return it;
    default: break;
  }
  if (is_type(n, "table")) {
    it.kind = Item::Kind::Table;
    int cols = cmark_gfm_extensions_get_table_columns(n);
    const std::uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(n);
    for (int c = 0; c < cols; ++c) {
      char a = aligns ? char(aligns[c]) : 0;
      it.columns.push_back(a == 'l'   ? ColumnAlign::Left
                           : a == 'c' ? ColumnAlign::Centre
                           : a == 'r' ? ColumnAlign::Right
                                      : ColumnAlign::None);
    }
    for (cmark_node* row = cmark_node_first_child(n); row; row = cmark_node_next(row)) {
      std::vector<std::vector<Run>> cells;
      for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
        std::vector<Run> runs;
        inlines(cell, {}, runs);
        cells.push_back(std::move(runs));
      }
      cells.resize(std::size_t(std::max(cols, 0)));
      it.rows.push_back(std::move(cells));
    }
    return it;
  }
  keep = false;
  return it;
}

std::vector<Item> blocks(cmark_node* parent) {
  std::vector<Item> out;
  for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
    bool keep = false;
    Item it = block(n, keep);
    if (keep) out.push_back(std::move(it));
  }
  return out;
}

Element run_text(const std::vector<Run>& runs, const Settings& s, float size, const Viewer& v, int weight = 400) {
  Settings local = s;
  local.text_size = size;
  auto sp = spans(runs, local);
  if (weight != 400)
    for (Span& x : sp)
      if (!x.font) x.font = s.style.font.with_weight(weight);
  auto r = rich_text(std::move(sp)).size(size).font(s.style.font).width(fill());
  if (v.on_link) r.on_link(v.on_link);
  return r;
}

}  // namespace

Document parse(std::string_view text) {
  Parsed p;
  parse_into(p, text, CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
  return std::make_shared<const std::vector<Item>>(p.doc ? blocks(p.doc) : std::vector<Item>{});
}

std::string to_html(std::string_view text) {
  Parsed p;
  parse_into(p, text, CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, /*autolinks=*/false);
  if (!p.doc) return {};
  char* html =
      cmark_render_html(p.doc, CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, cmark_parser_get_syntax_extensions(p.parser));
  std::string out = html ? html : "";
  free(html);
  return out;
}

std::vector<Span> spans(const std::vector<Run>& runs, const Settings& s) {
  std::vector<Span> out;
  out.reserve(runs.size());
  for (const Run& r : runs) {
    Span sp(r.text);
    int weight = r.strong ? 700 : 400;
    if (r.code) {
      sp.font = s.style.code_font;
      sp.size = s.code_size * s.text_size / 16.f;
      sp.highlight = s.style.inline_code;
      sp.padding = s.style.inline_code_padding;
      if (s.style.inline_code_color) sp.color = *s.style.inline_code_color;
    } else if (weight != 400) {
      sp.font = s.style.font.with_weight(weight);
    }
    if (r.link) {
      sp.link = *r.link;
      sp.color = s.style.link_color;
      sp.underline = true;
    }
    sp.strikethrough = r.strikethrough;
    out.push_back(std::move(sp));
  }
  return out;
}

Viewer::~Viewer() = default;

Element Viewer::heading(const Item& it, const Settings& s) const {
  return run_text(it.runs, s, s.heading_sizes[std::size_t(std::clamp(it.level, 1, 6) - 1)], *this, 700);
}
Element Viewer::paragraph(const Item& it, const Settings& s) const { return run_text(it.runs, s, s.text_size, *this); }
Element Viewer::code_block(const Item& it, const Settings& s) const {
  BoxStyle box;
  box.background = s.style.code_background;
  box.border = Border::rounded(6);
  return container(scrollable(text(it.code).font(s.style.code_font).size(s.code_size).wrapping(Wrapping::None))
                       .direction(ScrollDirection::Horizontal)
                       .height(shrink())
                       .scroller_width(4)
                       .bar_width(4))
      .padding(10)
      .width(fill())
      .style(box);
}
Element Viewer::list(const Item& it, const Settings& s) const {
  Elements rows;
  int n = it.start;
  for (const Item::ListEntry& e : it.entries) {
    std::string marker = it.kind == Item::Kind::OrderedList ? std::to_string(n++) + "." : "•";
    if (e.task) marker = e.done ? "☑" : "☐";
    Elements body;
    for (const Item& b : e.blocks) body.push_back(item(b, s));
    rows.push_back(row({text(marker).size(s.text_size).width(fixed(s.text_size * 1.5f)),
                        column(std::move(body)).spacing(s.spacing / 2).width(fill())})
                       .width(fill()));
  }
  return column(std::move(rows)).spacing(s.spacing / 3).width(fill());
}
Element Viewer::image(const Item& it, const Settings& s) const {
  // Remote images are the application's business; the default shows the alt text.
  return text(it.alt.empty() ? it.url : it.alt).size(s.text_size).color(s.style.link_color);
}
Element Viewer::quote(const Item& it, const Settings& s) const {
  Elements body;
  for (const Item& b : it.children) body.push_back(item(b, s));
  return row({vertical_rule(4, s.style.quote_bar), column(std::move(body)).spacing(s.spacing / 2).width(fill())})
      .spacing(10)
      .width(fill());
}
Element Viewer::rule(const Item&, const Settings& s) const { return horizontal_rule(2, s.style.rule); }
Element Viewer::table(const Item& it, const Settings& s) const {
  // Columns sized to their content: each column is a shrink column of cells.
  std::size_t cols = it.columns.size();
  Elements columns;
  for (std::size_t c = 0; c < cols; ++c) {
    Elements cells;
    for (std::size_t r = 0; r < it.rows.size(); ++r) {
      Settings cs = s;
      auto sp = spans(it.rows[r][c], cs);
      if (r == 0)
        for (Span& x : sp)
          if (!x.font) x.font = s.style.font.with_weight(700);
      Align ax = it.columns[c] == ColumnAlign::Centre  ? Align::Centre
                 : it.columns[c] == ColumnAlign::Right ? Align::End
                                                       : Align::Start;
      auto rt = rich_text(std::move(sp)).size(s.text_size).wrapping(Wrapping::None);
      if (on_link) rt.on_link(on_link);
      cells.push_back(container(rt).padding(Padding(4, 8)).width(fill()).align_x(ax));
      if (r == 0) cells.push_back(horizontal_rule(1, s.style.rule));
    }
    columns.push_back(column(std::move(cells)));
  }
  return scrollable(row(std::move(columns)).spacing(0))
      .direction(ScrollDirection::Horizontal)
      .height(shrink())
      .scroller_width(4)
      .bar_width(4);
}

Element Viewer::item(const Item& it, const Settings& s) const {
  switch (it.kind) {
    case Item::Kind::Heading: return heading(it, s);
    case Item::Kind::Paragraph: return paragraph(it, s);
    case Item::Kind::CodeBlock: return code_block(it, s);
    case Item::Kind::OrderedList:
    case Item::Kind::UnorderedList: return list(it, s);
    case Item::Kind::Image: return image(it, s);
    case Item::Kind::Quote: return quote(it, s);
    case Item::Kind::Rule: return rule(it, s);
    case Item::Kind::Table: return table(it, s);
  }
  return Element();
}

Element view(const std::vector<Item>& items, const Settings& settings, const Viewer& viewer) {
  Elements out;
  out.reserve(items.size());
  for (const Item& it : items) out.push_back(viewer.item(it, settings));
  return column(std::move(out)).spacing(settings.spacing).width(fill());
}

}  // namespace veknative::toolkit::markdown
