#include "ui/markdown_pieces.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "ui/helpers.hpp"
#include "ui/metrics.hpp"

namespace veknative::ui::md {

using namespace veknative::toolkit;

namespace {

// The table extension appends row cells to a linked list by walking it, so a row with very many
// cells costs quadratic time. Pipes beyond this many per line are escaped: such a row keeps its
// first cells and the rest reads as text of the last one (cells past the header's count are
// dropped by the table rules anyway).
constexpr std::size_t kMaxPipesPerLine = 256;

std::optional<std::string> tame_wide_rows(std::string_view src) {
  std::optional<std::string> out;
  if (src.size() <= kMaxPipesPerLine || src.find('|') == std::string_view::npos) return out;
  std::size_t pipes = 0, copied = 0;
  for (std::size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (c == '\n') {
      pipes = 0;
      continue;
    }
    if (c == '\\' && i + 1 < src.size()) {
      ++i;
      continue;
    }
    if (c == '|' && ++pipes > kMaxPipesPerLine) {
      if (!out) {
        out.emplace();
        out->reserve(src.size() + src.size() / 4);
      }
      out->append(src.substr(copied, i - copied));
      out->append("\\|");
      copied = i + 1;
    }
  }
  if (out) out->append(src.substr(copied));
  return out;
}

void register_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

Document::Document(std::string_view source) {
  register_extensions();
  tamed = tame_wide_rows(source);
  if (tamed) source = *tamed;
  parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "tasklist", "autolink"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  cmark_parser_feed(parser, source.data(), source.size());
  root = cmark_parser_finish(parser);
}

Document::~Document() {
  if (root) cmark_node_free(root);
  if (parser) cmark_parser_free(parser);
}

// The bytes of `part` that the top-level nodes from `first` to `last` stand on, whole lines, for
// nodes parsed from the piece of `part` that starts after line `line_base`.
std::pair<std::size_t, std::size_t> source_range(cmark_node* first, cmark_node* last, std::string_view part,
                                                 const std::vector<std::size_t>& lines, int line_base) {
  const int a = std::clamp(cmark_node_get_start_line(first) + line_base, 1, int(lines.size()) - 2);
  const int b = std::clamp(cmark_node_get_end_line(last) + line_base, a, int(lines.size()) - 2);
  return {lines[a], std::min(part.size(), lines[b + 1])};
}

// Whether a line (from its first character) begins a paragraph and nothing else: a letter or digit
// that is no list's number, or a character beyond ASCII.
bool starts_paragraph(std::string_view t) {
  const auto c = static_cast<unsigned char>(t[0]);
  if (c >= 0x80 || std::isalpha(c)) return true;
  if (!std::isdigit(c)) return false;
  const std::size_t digits = t.find_first_not_of("0123456789");
  return digits == std::string_view::npos || (t[digits] != '.' && t[digits] != ')');
}

// Where a long document may be parsed apart, about `bytes` from one place to the next: at a line
// that begins a paragraph at the top level after a blank line, outside a fenced block and an HTML
// block that blank lines do not end. A blank line ends every other block, and such a line can
// continue none (no list item, quote or indented code), so each piece parses as it does within the
// whole. The first place is 0.
std::vector<std::size_t> piece_starts(std::string_view s, std::size_t bytes) {
  std::vector<std::size_t> out{0};
  char fence = 0;
  std::size_t fence_length = 0;
  std::string_view html_end;  // the end of an open HTML block, if one is open
  bool blank_before = false;
  const auto lower_starts = [](std::string_view t, std::string_view with) {
    if (t.size() < with.size()) return false;
    for (std::size_t i = 0; i < with.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(t[i])) != with[i]) return false;
    return true;
  };
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t end = std::min(s.find('\n', at), s.size());
    const std::string_view line = s.substr(at, end - at);
    const std::size_t indent = line.find_first_not_of(' ');
    const bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    const std::string_view t = blank ? std::string_view() : line.substr(indent);
    if (fence) {
      const std::size_t run = t.find_first_not_of(fence);
      if (!blank && indent <= 3 && (run == std::string_view::npos ? t.size() : run) >= fence_length &&
          (run == std::string_view::npos || t.find_first_not_of(" \t\r", run) == std::string_view::npos))
        fence = 0;
    } else if (!html_end.empty()) {
      if (line.find(html_end) != std::string_view::npos) html_end = {};
    } else if (!blank && indent <= 3) {
      if (t.starts_with("```") || t.starts_with("~~~")) {
        fence = t[0];
        fence_length = std::min(t.find_first_not_of(fence), t.size());
      } else if (t[0] == '<') {
        for (auto [start, finish] : {std::pair<std::string_view, std::string_view>{"<script", "</script>"},
                                     {"<pre", "</pre>"},
                                     {"<style", "</style>"},
                                     {"<textarea", "</textarea>"},
                                     {"<!--", "-->"},
                                     {"<![cdata[", "]]>"},
                                     {"<?", "?>"},
                                     {"<!", ">"}})
          if (lower_starts(t, start)) {
            // The end marks of the first four are matched as written in lower case; one in capitals
            // keeps the block open to the document's end here, which only parses it in fewer pieces.
            if (t.find(finish, start.size()) == std::string_view::npos) html_end = finish;
            break;
          }
      } else if (blank_before && indent == 0 && at - out.back() >= bytes && starts_paragraph(t)) {
        out.push_back(at);
      }
    }
    blank_before = blank;
    at = end + 1;
  }
  return out;
}

// Where a long paragraph's source may be cut into pieces that each parse alone as a paragraph and
// read, joined by a space, as the whole does: about every `bytes`, at a line's end or a single
// space, before a letter (a line that begins with one continues a paragraph as it would begin one),
// the line not ended by a hard break, and where the piece so far closes what it opens: as many
// runs of backticks, stars, underscores and tildes as make pairs, as many brackets and angle
// brackets closed as opened (a backslash's character not counted). Gives the pieces as [start, end).
std::vector<std::pair<std::size_t, std::size_t>> paragraph_pieces(std::string_view s, std::size_t bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t from = 0;
  std::array<std::size_t, 4> pairs{};  // ` * _ ~
  long brackets = 0, angles = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    switch (s[i]) {
      case '\\': ++i; continue;
      case '`':
      case '*':
      case '_':
      case '~':  // a run of them opens or closes
        if (i == 0 || s[i - 1] != s[i]) ++pairs[std::string_view("`*_~").find(s[i])];
        break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case '<': ++angles; break;
      case '>': --angles; break;
      default: break;
    }
    if ((s[i] != '\n' && s[i] != ' ') || i - from < bytes || i == 0) continue;
    const auto next = static_cast<unsigned char>(s[i + 1]), before = static_cast<unsigned char>(s[i - 1]);
    if (!(next >= 0x80 || std::isalpha(next)) || std::isspace(before) || brackets || angles) continue;
    if (std::any_of(pairs.begin(), pairs.end(), [](std::size_t n) { return n % 2; })) continue;
    out.emplace_back(from, i);
    from = i + 1;
    pairs = {};
  }
  out.emplace_back(from, s.size());
  return out;
}

// Where the paragraph that `s` is ends (past its last line's line feed), when `s` is a paragraph
// and nothing else (else 0): each of its lines, up to the blank ones that end it, begins a paragraph
// (see starts_paragraph) after at most three spaces or, after its first, is indented further (and
// so continues it).
std::size_t lone_paragraph_end(std::string_view s) {
  std::size_t end = 0;
  bool blank_seen = false;
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t feed = std::min(s.find('\n', at), s.size());
    const std::string_view line = s.substr(at, feed - at);
    const std::size_t indent = line.find_first_not_of(' ');
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
      blank_seen = true;
    } else {
      if (blank_seen || line.find('\t') < indent) return 0;
      if (indent <= 3 ? !starts_paragraph(line.substr(indent)) : at == 0) return 0;
      end = std::min(feed + 1, s.size());
    }
    at = feed + 1;
  }
  return end;
}

bool groupable(const BlockRenderer& r, cmark_node* n) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_PARAGRAPH: return !only_images(n);
    case CMARK_NODE_HEADING: return true;
    case CMARK_NODE_LIST: return r.simple_list(n).has_value();
    default: return false;
  }
}

// (`spans`: with its spans, else its text only.)
InlineText paragraph_content(std::string_view source, const ParagraphLook& look, bool spans) {
  std::string text(source);
  if (!look.references.empty()) text += "\n\n" + look.references;
  Document doc(text);
  cmark_node* n = cmark_node_first_child(doc.root);
  if (n && cmark_node_get_type(n) == CMARK_NODE_LIST && cmark_node_first_child(n))
    n = cmark_node_first_child(cmark_node_first_child(n));  // an item's paragraph
  if (n && (cmark_node_get_type(n) == CMARK_NODE_PARAGRAPH || cmark_node_get_type(n) == CMARK_NODE_HEADING))
    return spans ? resolve_inlines(n, look.palette, false, look.look) : InlineText{inline_text(n), {}, {}};
  InlineText plain;
  plain.text = std::string(source.substr(0, source.find_last_not_of("\r\n") + 1));
  plain.spans.push_back(Span(plain.text));
  return plain;
}

// Paragraphs of `part` as one block, each with the id and selection it would have as a block of its
// own: a paragraph given without its text is known by it once it is drawn, pressed or sought for a
// selection (a lone paragraph's, its pieces' texts joined, is never held whole).
std::optional<Element> paragraph_group(BlockRenderer& r, const std::vector<GroupedParagraph>& paragraphs,
                                       std::string_view part, const std::shared_ptr<const ParagraphLook>& look) {
  const std::size_t from = paragraphs.front().a, to = paragraphs.back().b;
  std::vector<std::size_t> starts, ends, offsets;
  std::vector<std::uint32_t> of;  // each part's paragraph
  auto ids = std::make_shared<ParagraphIds>();
  std::optional<BlockSelection> selection;  // the application's, where it is a paragraph's here
  std::vector<bool> headings;
  const std::uint64_t first_index = r.v.text_block_index;
  // (as many parts as paragraphs, but for those in pieces)
  for (auto* parts : {&starts, &ends, &offsets}) parts->reserve(paragraphs.size());
  of.reserve(paragraphs.size());
  ids->ids.reserve(paragraphs.size());
  // The looks of its headings and list items, each part's, their numbers and the gaps after them.
  std::vector<PartLook> looks;
  std::vector<std::uint8_t> forms;
  std::vector<std::uint64_t> numbers;
  std::vector<float> gaps;
  const bool formed = std::any_of(paragraphs.begin(), paragraphs.end(), [](auto& p) { return p.look.has_value(); });
  for (const GroupedParagraph& p : paragraphs) {
    // A long paragraph in pieces, where its pieces read together as it does (else whole); without
    // its text, where its pieces begin in it is found with its id.
    std::vector<std::pair<std::size_t, std::size_t>> pieces{{p.a, p.b}};
    std::vector<std::size_t> at{0};
    const std::uint64_t index = r.v.text_block_index++;
    if (p.b - p.a > kLongParagraphBytes && !p.look) {
      pieces = paragraph_pieces(part.substr(p.a, p.b - p.a), kParagraphPieceBytes);
      std::string joined;  // the pieces' texts, to compare with the paragraph's
      at.assign(pieces.size(), 0);
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        auto& [start, end] = pieces[k];
        if (p.text) {
          if (k > 0) joined += ' ';
          at[k] = joined.size();
          joined += paragraph_content(part.substr(p.a + start, end - start), *look, false).text;
        }
        start += p.a, end += p.a;
      }
      if (p.text && joined != *p.text) pieces = {{p.a, p.b}}, at = {0};
    }
    const std::string_view kind = p.heading ? "heading" : "paragraph";
    ids->ids.push_back(p.text ? content_hash(r.v.key, index, kind, *p.text) : 0);
    ids->found.push_back(p.text.has_value());
    if (p.text) r.ids.push_back(ids->ids.back());
    headings.push_back(p.heading);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      starts.push_back(pieces[k].first - from);
      ends.push_back(pieces[k].second - from);
      offsets.push_back(at[k]);
      of.push_back(std::uint32_t(headings.size() - 1));
      if (!formed) continue;
      std::uint8_t form = 0;
      if (p.look) {
        auto at = std::find(looks.begin(), looks.end(), *p.look);
        if (at == looks.end() && looks.size() < 255) at = looks.insert(looks.end(), *p.look);
        if (at != looks.end()) form = std::uint8_t(at - looks.begin() + 1);
      }
      forms.push_back(form);
      numbers.push_back(p.number);
      gaps.push_back(k + 1 < pieces.size() ? 0 : p.item_follows ? r.s.spacing * 0.7f : r.s.spacing);
    }
  }
  const std::string_view bytes = part.substr(from, to - from);
  vek::wire::SharedText source =
      r.source_owner ? vek::wire::SharedText::shared(bytes, r.source_owner) : vek::wire::SharedText(std::string(bytes));
  ids->owner = r.v.key, ids->first_place = first_index;
  ids->identify = [key = r.v.key, first_index, headings = std::move(headings)](std::size_t p, std::string_view text) {
    return content_hash(key, first_index + p, headings[p] ? "heading" : "paragraph", text);
  };
  // The same paragraphs made again keep what was found of them.
  if (!r.earlier_ids.empty() && r.earlier_ids.front()->ids.size() == ids->ids.size()) {
    ids = r.earlier_ids.front();
    r.earlier_ids.erase(r.earlier_ids.begin());
  }
  if (!std::all_of(ids->found.begin(), ids->found.end(), [](bool found) { return found; }))
    r.paragraph_ids.push_back(ids);
  if (r.v.app && r.v.app->selection)
    selection = BlockSelection{r.v.app->selection->id, r.v.app->selection->anchor, r.v.app->selection->focus};
  SelectableParagraphs group(std::move(source), std::move(starts), std::move(ends), std::move(of), ids,
                             r.block_key ? r.block_key : siphash13(bytes) ^ first_index,
                             [look](std::string_view text) { return paragraph_content(text, *look); });
  group.size(r.s.text_size)
      .line_height(1.7f)
      .spacing(r.s.spacing)
      .color(r.v.palette.text_soft)
      .highlight_color(r.v.palette.blue.with_alpha(kReadingSelectionAlpha))
      .selection(selection)
      .on_link(open_link_message())
      .on_select(select_text_message());
  if (std::any_of(offsets.begin(), offsets.end(), [](std::size_t at) { return at > 0; }))
    group.offsets(std::move(offsets));
  if (formed) group.forms(std::move(looks), std::move(forms), std::move(numbers), std::move(gaps));
  return Element(group);
}

// The top-level paragraphs from `first` to `last` as one block.
Element paragraph_group(BlockRenderer& r, cmark_node* first, cmark_node* last, std::string_view part,
                        const std::vector<std::size_t>& lines, int line_base,
                        const std::shared_ptr<const ParagraphLook>& look) {
  std::vector<GroupedParagraph> paragraphs;
  for (cmark_node* n = first;; n = cmark_node_next(n)) {
    if (auto items = r.simple_list(n)) {
      for (std::size_t i = 0; i < items->size(); ++i) {
        const ListPart& item = (*items)[i];
        const auto [a, b] = source_range(item.item, item.item, part, lines, line_base);
        paragraphs.push_back({a, b, inline_text(item.paragraph), item.look, false, item.number, i + 1 < items->size()});
      }
    } else {
      const auto [a, b] = source_range(n, n, part, lines, line_base);
      const bool heading = cmark_node_get_type(n) == CMARK_NODE_HEADING;
      paragraphs.push_back({a, b, inline_text(n), std::nullopt, heading, 0, false});
      if (heading) paragraphs.back().look = r.heading_look(cmark_node_get_heading_level(n));
    }
    if (n == last) break;
  }
  return *paragraph_group(r, paragraphs, part, look);
}

}  // namespace veknative::ui::md
