#include "ui/markdown_scan.hpp"

#include <cctype>
#include <optional>
#include <string>

namespace veknative::ui::md {

namespace {

// A heading's level when the line is one of hashes (one to six, then a space or the line's end),
// else 0.
int heading_level(std::string_view t) {
  const std::size_t hashes = std::min(t.find_first_not_of('#'), t.size());
  if (hashes < 1 || hashes > 6) return 0;
  return hashes == t.size() || t[hashes] == ' ' || t[hashes] == '\t' || t[hashes] == '\r' ? int(hashes) : 0;
}

// What rules, heading underlines and table delimiter rows are made of.
constexpr std::string_view kRuleMarks = "-|:=*_ \t\r";

// Whether a line (from its first character that is no space) is text of a paragraph that neither
// begins nor ends another block, where it begins one (`first`) or goes on with one: it begins
// with a letter, a digit that is no list's number, a character beyond ASCII, or a mark that begins
// no block there: no heading, fence, quote, HTML, list item, rule, heading underline or table
// delimiter row, and (first) no picture (a paragraph of pictures shows them as blocks).
bool plain_line(std::string_view t, bool first) {
  if (t.empty()) return false;
  const auto c = static_cast<unsigned char>(t[0]);
  if (c >= 0x80 || std::isalnum(c)) return starts_paragraph(t);
  if (t.find_first_not_of(kRuleMarks) == std::string_view::npos) return false;
  switch (c) {
    case '*':
    case '+':
    case '-': return t.size() > 1 && t[1] != ' ' && t[1] != '\t';
    case '#': return heading_level(t) == 0;
    case '`':
    case '~': return !t.starts_with(std::string(3, char(c)));
    case '<':
    case '>':
    case '\t': return false;
    case '!': return !first;
    default: return true;
  }
}

// A line's marker as an item of a simple list: a bullet, or up to nine digits and a dot or a
// parenthesis, then one space before the item's text, a line of a paragraph (see plain_line), and
// no task's box (no more spaces: an item's text five spaces in would be code).
struct Marker {
  bool ordered = false;
  char marker = 0;
  std::uint64_t number = 0;
};
std::optional<Marker> item_marker(std::string_view t) {
  const auto text = [&](std::size_t at) { return t[at] != '[' && plain_line(t.substr(at), true); };
  if (t.size() >= 3 && (t[0] == '-' || t[0] == '+' || t[0] == '*') && t[1] == ' ' && text(2))
    return Marker{false, t[0], 0};
  const std::size_t digits = t.find_first_not_of("0123456789");
  if (digits == 0 || digits > 9 || digits + 2 >= t.size()) return std::nullopt;
  if ((t[digits] != '.' && t[digits] != ')') || t[digits + 1] != ' ' || !text(digits + 2)) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) number = number * 10 + std::uint64_t(t[i] - '0');
  return Marker{true, t[digits], number};
}

}  // namespace

std::vector<Stretch> plain_stretches(std::string_view s, std::size_t group) {
  std::vector<Stretch> read;  // plain stretches whole and those to parse, in order
  const auto add_parsed = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    if (!read.empty() && read.back().blocks.empty())
      read.back().to = to;
    else
      read.push_back({from, to, {}});
  };
  const auto add_plain = [&](const PlainBlock& b) {
    if (read.empty() || read.back().blocks.empty()) read.push_back({b.a, b.b, {}});
    read.back().blocks.push_back(b);
    read.back().to = b.b;
  };
  // Each place a paragraph begins at the top level after a blank line, outside fenced and HTML
  // blocks: what lies between two is read apart from the rest.
  const std::vector<std::size_t> places = piece_starts(s, 0);
  for (std::size_t c = 0; c < places.size(); ++c) {
    const std::size_t end = c + 1 < places.size() ? places[c + 1] : s.size();
    // What the line before was: a blank, a paragraph's (begun at `paragraph`) or a list's item.
    enum class After : std::uint8_t { Blank, Paragraph, Item } after = After::Blank;
    PlainBlock paragraph;
    std::optional<Marker> list;  // the list that an item may go on (after its items, and blanks)
    std::size_t list_from = 0;
    std::uint32_t items = 0;
    std::optional<std::size_t> other;  // where the rest of the stretch is left to the parser
    // (a paragraph that begins with a bracket and holds what ends a link's label is left to the
    // parser: it may define a link)
    const auto end_paragraph = [&] {
      const std::string_view text = s.substr(paragraph.a, paragraph.b - paragraph.a);
      if (text.size() > kLongParagraphBytes || (text[0] == '[' && text.find("]:") != std::string_view::npos))
        other = paragraph.a;
      else
        add_plain(paragraph);
    };
    for (std::size_t at = places[c]; at < end && !other;) {
      const std::size_t feed = std::min(s.find('\n', at), end);
      const std::size_t next = std::min(feed + 1, end);
      const std::string_view line = s.substr(at, feed - at);
      const std::size_t indent = line.find_first_not_of(' ');
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
        if (after == After::Paragraph) end_paragraph();
        after = After::Blank;
        at = next;
        continue;
      }
      const std::string_view t = line.substr(indent);
      if (t[0] == '\t') {
        other = after == After::Paragraph ? paragraph.a : list ? list_from : at;
        break;
      }
      if (after == After::Paragraph) {
        // (a line indented further goes on with it, unless it could be read as a rule or a
        // table's delimiter row)
        if (indent >= 4 ? t.find_first_not_of(kRuleMarks) != std::string_view::npos : plain_line(t, false)) {
          paragraph.b = next;
        } else {
          other = paragraph.a;
        }
        at = next;
        continue;
      }
      const std::optional<Marker> marker = indent == 0 ? item_marker(t) : std::nullopt;
      if (list && marker && marker->ordered == list->ordered && marker->marker == list->marker) {
        add_plain({at, next, PlainBlock::Kind::Item, 0, list->ordered, list->marker, list->number, items++, 0});
        after = After::Item;
        at = next;
        continue;
      }
      if (list && (after == After::Item || indent > 0)) {  // the list's item could go on
        other = list_from;
        break;
      }
      list.reset();
      if (indent > 0) {
        other = at;
      } else if (const int level = heading_level(t)) {
        add_plain({at, next, PlainBlock::Kind::Heading, std::uint8_t(level)});
        after = After::Blank;
      } else if (marker) {
        list = marker, list_from = at, items = 0;
        add_plain({at, next, PlainBlock::Kind::Item, 0, marker->ordered, marker->marker, marker->number, items++, 0});
        after = After::Item;
      } else if (plain_line(t, true)) {
        paragraph = {at, next};
        after = After::Paragraph;
      } else {
        other = at;
      }
      at = next;
    }
    if (!other && after == After::Paragraph) end_paragraph();
    if (other) {
      // The plain blocks read from where the rest is left to the parser on go to it too.
      while (!read.empty() && !read.back().blocks.empty() && read.back().blocks.back().a >= *other) {
        read.back().blocks.pop_back();
        if (read.back().blocks.empty())
          read.pop_back();
        else
          read.back().to = read.back().blocks.back().b;
      }
      add_parsed(read.empty() ? 0 : read.back().to, end);
    }
  }
  // Each list's items know how many it has; a plain stretch is cut into groups between top-level
  // blocks.
  std::vector<Stretch> out;
  for (Stretch& stretch : read) {
    if (stretch.blocks.empty()) {
      out.push_back(std::move(stretch));
      continue;
    }
    std::vector<PlainBlock>& blocks = stretch.blocks;
    for (std::size_t i = 0; i < blocks.size();) {
      std::size_t j = i + 1;
      if (blocks[i].kind == PlainBlock::Kind::Item)
        while (j < blocks.size() && blocks[j].kind == PlainBlock::Kind::Item && blocks[j].item > 0) ++j;
      for (std::size_t k = i; k < j; ++k) blocks[k].items = std::uint32_t(j - i);
      i = j;
    }
    std::size_t top = 0;
    for (const PlainBlock& b : blocks) {
      const bool starts = b.kind != PlainBlock::Kind::Item || b.item == 0;
      if (out.empty() || out.back().blocks.empty() || (starts && top == group)) {
        out.push_back({b.a, b.b, {}});
        top = 0;
      }
      out.back().blocks.push_back(b);
      out.back().to = b.b;
      top += starts;
    }
  }
  return out;
}

std::vector<GroupedParagraph> grouped_paragraphs(const BlockRenderer& r, const std::vector<PlainBlock>& blocks,
                                                 std::size_t base) {
  std::vector<GroupedParagraph> out;
  out.reserve(blocks.size());
  PartLook item;  // the look of the items of the list being read
  for (const PlainBlock& b : blocks) {
    GroupedParagraph& p = out.emplace_back(GroupedParagraph{b.a + base, b.b + base});
    if (b.kind == PlainBlock::Kind::Heading) {
      p.look = r.heading_look(b.level);
      p.heading = true;
    } else if (b.kind == PlainBlock::Kind::Item) {
      const std::uint64_t start = b.ordered ? b.start : 0;
      if (b.item == 0)
        item = r.item_look(b.ordered, ordered_number_width(start, b.items, r.s.text_size), std::nullopt, r.s.spacing);
      p.look = item;
      p.number = start + b.item;
      p.item_follows = b.item + 1 < b.items;
    }
  }
  return out;
}

}  // namespace veknative::ui::md
