// Flowchart parser: all or nothing, bounded by fixed limits.
#include <string>
#include <string_view>
#include <vector>

#include "diagram/flowchart.hpp"
#include "diagram/text_util.hpp"

namespace veknative::diagram {
namespace {

using text::is_ascii_space;
using text::is_id_char;

std::size_t skip_ws(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_ascii_space(s[pos])) ++pos;
  return pos;
}

// Position of `needle` at or after `from`, outside double quotes (quotes toggle from `from` on).
std::size_t find_outside_quotes(std::string_view s, std::size_t from, std::string_view needle) {
  bool quoted = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (!quoted && s.substr(i, needle.size()) == needle) return i;
    if (s[i] == '"') quoted = !quoted;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> split_statements(std::string_view line) {
  std::vector<std::string_view> out;
  bool quoted = false, piped = false;
  int depth = 0;
  std::size_t start = 0;
  auto push = [&](std::size_t end) {
    std::string_view st = text::trim(line.substr(start, end - start));
    if (!st.empty()) out.push_back(st);
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth > 0) --depth;
      } else if (c == '|' && depth == 0) {
        piped = !piped;
      } else if (c == ';' && depth == 0 && !piped) {
        push(i);
        start = i + 1;
      }
    }
  }
  push(line.size());
  return out;
}

struct ShapeResult {
  enum Kind { None, Ok, Malformed } kind = None;
  NodeShape shape = NodeShape::Rounded;
  std::string label;
  std::size_t pos = 0;
};

ShapeResult parse_node_shape(std::string_view s, std::size_t pos) {
  struct Opener {
    std::string_view open, close;
    NodeShape shape;
  };
  static constexpr Opener kOpeners[] = {
      {"(((", ")))", NodeShape::DoubleCircle},
      {"([", "])", NodeShape::Stadium},
      {"((", "))", NodeShape::Circle},
      {"{{", "}}", NodeShape::Hexagon},
      {"[(", ")]", NodeShape::Cylinder},
      {"[[", "]]", NodeShape::Subroutine},
      {"[/", "/]", NodeShape::Parallelogram},
      {"[\\", "\\]", NodeShape::Parallelogram},
      {"[", "]", NodeShape::Rect},
      {"(", ")", NodeShape::Rounded},
      {"{", "}", NodeShape::Diamond},
      {">", "]", NodeShape::Flag},
  };
  std::string_view rest = s.substr(pos);
  for (const Opener& o : kOpeners) {
    if (rest.substr(0, o.open.size()) != o.open) continue;
    std::size_t body = pos + o.open.size();
    std::size_t close = find_outside_quotes(s, body, o.close);
    ShapeResult r;
    if (close == std::string_view::npos) {
      r.kind = ShapeResult::Malformed;
      return r;
    }
    r.label = decode_label(strip_label_quotes(s.substr(body, close - body)));
    if (text::char_count(r.label) > kFlowMaxLabelChars) {
      r.kind = ShapeResult::Malformed;
      return r;
    }
    r.kind = ShapeResult::Ok;
    r.shape = o.shape;
    r.pos = close + o.close.size();
    return r;
  }
  return ShapeResult{};
}

struct PipeResult {
  enum Kind { None, Ok, Malformed } kind = None;
  std::string label;
  std::size_t pos = 0;
};

PipeResult parse_pipe_label(std::string_view s, std::size_t pos) {
  PipeResult r;
  pos = skip_ws(s, pos);
  r.pos = pos;
  if (pos >= s.size() || s[pos] != '|') return r;
  std::size_t close = find_outside_quotes(s, pos + 1, "|");
  if (close == std::string_view::npos) {
    r.kind = PipeResult::Malformed;
    return r;
  }
  r.kind = PipeResult::Ok;
  r.label = decode_label(strip_label_quotes(s.substr(pos + 1, close - pos - 1)));
  r.pos = close + 1;
  return r;
}

struct Parser {
  FlowchartGraph g;
  std::vector<std::size_t> open;  // stack of open subgraphs

  std::optional<std::size_t> innermost() const {
    if (open.empty()) return std::nullopt;
    return open.back();
  }

  // Returns false on failure.
  bool parse_node_group(std::string_view s, std::size_t& pos, std::vector<std::size_t>& group) {
    group.clear();
    for (;;) {
      pos = skip_ws(s, pos);
      std::size_t start = pos;
      while (pos < s.size() && is_id_char(s[pos])) ++pos;
      if (pos == start) return false;
      std::string_view id = s.substr(start, pos - start);
      pos = skip_ws(s, pos);
      ShapeResult shape = parse_node_shape(s, pos);
      if (shape.kind == ShapeResult::Malformed) return false;
      if (shape.kind == ShapeResult::Ok) pos = shape.pos;
      pos = skip_ws(s, pos);
      if (s.substr(pos, 3) == ":::") {
        pos += 3;
        while (pos < s.size() && (is_id_char(s[pos]) || s[pos] == '-' || s[pos] == '.')) ++pos;
      }
      std::size_t index;
      auto it = g.node_ids.find(id);
      if (it == g.node_ids.end()) {
        if (g.nodes.size() >= kFlowMaxNodes) return false;
        FlowNode node;
        node.label = (shape.kind == ShapeResult::Ok && !shape.label.empty()) ? shape.label : std::string(id);
        node.shape = shape.kind == ShapeResult::Ok ? shape.shape : NodeShape::Rounded;
        node.subgraph = innermost();
        index = g.nodes.size();
        g.nodes.push_back(std::move(node));
        g.node_ids.emplace(std::string(id), index);
        if (auto sg = innermost()) g.subgraphs[*sg].nodes.push_back(index);
      } else {
        index = it->second;
        if (shape.kind == ShapeResult::Ok) {
          g.nodes[index].shape = shape.shape;
          if (!shape.label.empty()) g.nodes[index].label = shape.label;
        }
      }
      group.push_back(index);
      pos = skip_ws(s, pos);
      if (pos < s.size() && s[pos] == '&') {
        ++pos;
        continue;
      }
      return true;
    }
  }

  struct Link {
    bool arrow = true;
    EdgeLine line = EdgeLine::Solid;
    std::optional<std::string> label;
  };

  static std::optional<EdgeLine> run_style(std::string_view run) {
    if (run.find_first_not_of('=') == std::string_view::npos) return EdgeLine::Thick;
    if (run.find_first_not_of('-') == std::string_view::npos) return EdgeLine::Solid;
    if (run[0] == '-' && run.find_first_not_of("-.") == std::string_view::npos) return EdgeLine::Dotted;
    return std::nullopt;
  }

  static bool parse_link(std::string_view s, std::size_t& pos, Link& link) {
    if (pos < s.size() && s[pos] == '<') ++pos;
    std::size_t start = pos;
    while (pos < s.size() && (s[pos] == '-' || s[pos] == '.' || s[pos] == '=')) ++pos;
    std::size_t n = pos - start;
    std::string_view run = s.substr(start, n);
    char c = pos < s.size() ? s[pos] : '\0';
    if (c == '>' || ((c == 'x' || c == 'o') && n == 2)) {
      if (n < 2) return false;
      auto style = run_style(run);
      if (!style) return false;
      ++pos;
      link.arrow = true;
      link.line = *style;
      PipeResult p = parse_pipe_label(s, pos);
      if (p.kind == PipeResult::Malformed) return false;
      if (p.kind == PipeResult::Ok) {
        link.label = std::move(p.label);
        pos = p.pos;
      }
      return true;
    }
    if (n >= 3) {
      auto style = run_style(run);
      if (!style) return false;
      link.arrow = false;
      link.line = *style;
      PipeResult p = parse_pipe_label(s, pos);
      if (p.kind == PipeResult::Malformed) return false;
      if (p.kind == PipeResult::Ok) {
        link.label = std::move(p.label);
        pos = p.pos;
      }
      return true;
    }
    if (n == 2) {
      std::string_view terminator;
      if (run == "--") {
        terminator = "-->";
        link.line = EdgeLine::Solid;
      } else if (run == "-.") {
        terminator = ".->";
        link.line = EdgeLine::Dotted;
      } else if (run == "==") {
        terminator = "==>";
        link.line = EdgeLine::Thick;
      } else {
        return false;
      }
      std::size_t end = find_outside_quotes(s, pos, terminator);
      if (end == std::string_view::npos) return false;
      link.label = decode_label(strip_label_quotes(s.substr(pos, end - pos)));
      link.arrow = true;
      pos = end + terminator.size();
      return true;
    }
    return false;
  }

  bool parse_chain(std::string_view s) {
    std::size_t pos = 0;
    std::vector<std::size_t> prev, next;
    if (!parse_node_group(s, pos, prev)) return false;
    for (;;) {
      pos = skip_ws(s, pos);
      if (pos >= s.size()) return true;
      Link link;
      if (!parse_link(s, pos, link)) return false;
      pos = skip_ws(s, pos);
      if (!parse_node_group(s, pos, next)) return false;
      for (std::size_t f : prev) {
        for (std::size_t t : next) {
          if (g.edges.size() >= kFlowMaxEdges) return false;
          g.edges.push_back(FlowEdge{link.label, f, t, link.arrow, link.line});
        }
      }
      prev.swap(next);
    }
  }

  bool parse_subgraph(std::string_view header) {
    if (header.empty()) return false;
    if (open.size() >= kFlowMaxDepth) return false;
    if (g.subgraphs.size() >= kFlowMaxSubgraphs) return false;
    std::optional<std::string> id;
    std::string title;
    bool whole_text = false;
    if (is_id_char(header[0])) {
      std::size_t n = 0;
      while (n < header.size() && is_id_char(header[n])) ++n;
      std::string_view ident = header.substr(0, n);
      std::string_view rest = text::trim_start(header.substr(n));
      if (rest.empty()) {
        id = std::string(ident);
        title = std::string(ident);
      } else if (rest[0] == '(' || rest[0] == '[' || rest[0] == '{') {
        ShapeResult shape = parse_node_shape(rest, 0);
        if (shape.kind != ShapeResult::Ok) return false;
        id = std::string(ident);
        title = shape.label.empty() ? std::string(ident) : shape.label;
      } else {
        whole_text = true;
      }
    } else {
      whole_text = true;
    }
    if (whole_text) {
      title = decode_label(strip_label_quotes(header));
      if (title.empty()) return false;
    }
    if (id && (g.subgraph_ids.count(*id) != 0 || g.node_ids.count(*id) != 0)) return false;
    FlowSubgraph sg;
    sg.parent = innermost();
    sg.title = std::move(title);
    std::size_t index = g.subgraphs.size();
    if (sg.parent) g.subgraphs[*sg.parent].children.push_back(index);
    g.subgraphs.push_back(std::move(sg));
    if (id) g.subgraph_ids.emplace(*id, index);
    open.push_back(index);
    return true;
  }

  bool parse_statement(std::string_view st) {
    if (text::istarts_with(st, "subgraph")) {
      bool header = st.size() == 8;
      if (!header) {
        std::size_t len = 0;
        char32_t next = text::decode_at(st, 8, &len);
        header = text::is_unicode_space(next) || next == '"' || next == '(' || next == '[' || next == '{';
      }
      if (header) return parse_subgraph(text::trim(st.substr(8)));
    }
    if (text::iequals(st, "end")) {
      if (open.empty()) return false;
      open.pop_back();
      return true;
    }
    std::string_view word = text::first_word(st);
    while (!word.empty() && word.back() == ':') word.remove_suffix(1);
    static constexpr std::string_view kIgnored[] = {"style",     "class",     "click",    "title",
                                                    "graph",     "classdef",  "acctitle", "accdescr",
                                                    "direction", "linkstyle", "flowchart"};
    std::string lowered = text::ascii_lower(word);
    for (std::string_view k : kIgnored)
      if (lowered == k) return true;
    return parse_chain(st);
  }
};

}  // namespace

std::string strip_label_quotes(std::string_view t) {
  t = text::trim(t);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return std::string(t);
}

std::string decode_label(std::string_view in) {
  // Pass 1: line breaks.
  std::string a;
  a.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] == '<') {
      bool matched = false;
      for (std::string_view form : {std::string_view("<br>"), std::string_view("<br/>"), std::string_view("<br />")}) {
        if (text::istarts_with(in.substr(i), form)) {
          a.push_back('\n');
          i += form.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    } else if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == 'n') {
      a.push_back('\n');
      i += 2;
      continue;
    }
    a.push_back(in[i]);
    ++i;
  }
  // Pass 2: trim every line.
  std::string b;
  {
    std::string_view v = a;
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    if (!a.empty()) {
      std::size_t start = 0;
      bool first = true;
      for (;;) {
        std::size_t nl = v.find('\n', start);
        std::string_view line = v.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!first) b.push_back('\n');
        b.append(text::trim(line));
        first = false;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
      }
    }
  }
  // Pass 3: character references.
  std::string out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size();) {
    if (b[i] != '&') {
      out.push_back(b[i]);
      ++i;
      continue;
    }
    std::size_t semi = b.find(';', i + 1);
    if (semi != std::string::npos) {
      std::string_view body = std::string_view(b).substr(i + 1, semi - i - 1);
      std::string lowered = text::ascii_lower(body);
      std::optional<std::string_view> named;
      if (lowered == "lt")
        named = "<";
      else if (lowered == "gt")
        named = ">";
      else if (lowered == "amp")
        named = "&";
      else if (lowered == "quot")
        named = "\"";
      else if (lowered == "apos" || lowered == "#39")
        named = "'";
      else if (lowered == "nbsp")
        named = " ";
      if (named) {
        out.append(*named);
        i = semi + 1;
        continue;
      }
      if (!body.empty() && body[0] == '#') {
        std::string_view num = body.substr(1);
        std::optional<uint32_t> v;
        if (!num.empty() && (num[0] == 'x' || num[0] == 'X'))
          v = text::parse_u32(num.substr(1), 16);
        else
          v = text::parse_u32(num, 10);
        if (v && text::is_scalar_value(*v)) {
          text::append_utf8(out, char32_t(*v));
          i = semi + 1;
          continue;
        }
      }
    }
    out.push_back('&');
    ++i;
  }
  return out;
}

std::optional<FlowchartGraph> parse_flowchart(std::string_view source) {
  auto lines = text::split_lines(source);
  auto header_index = text::find_header_line(lines);
  if (!header_index) return std::nullopt;
  auto words = text::split_words(text::trim(lines[*header_index]));
  if (words.empty()) return std::nullopt;
  std::string kw = text::ascii_lower(words[0]);
  if (kw != "graph" && kw != "flowchart") return std::nullopt;
  Parser p;
  if (words.size() >= 2) {
    std::string dir = text::ascii_lower(words[1]);
    if (dir == "tb" || dir == "td")
      p.g.direction = FlowDirection::TopDown;
    else if (dir == "bt")
      p.g.direction = FlowDirection::BottomUp;
    else if (dir == "lr")
      p.g.direction = FlowDirection::LeftRight;
    else if (dir == "rl")
      p.g.direction = FlowDirection::RightLeft;
  }
  std::size_t statements = 0;
  for (std::size_t i = *header_index + 1; i < lines.size(); ++i) {
    std::string_view line = text::trim(lines[i]);
    if (line.empty() || line.substr(0, 2) == "%%") continue;
    for (std::string_view st : split_statements(line)) {
      if (++statements > kFlowMaxStatements) return std::nullopt;
      if (!p.parse_statement(st)) return std::nullopt;
    }
  }
  if (!p.open.empty() || p.g.nodes.empty()) return std::nullopt;
  return std::move(p.g);
}

}  // namespace veknative::diagram
