// A long markdown reply in a scrolled window, as the long-document tests drive it through the
// toolkit's real input path: the application keeps the selection a block reports, the code its copy
// button sends and the links pressed; and the paragraphs such replies are made of.
#pragma once

#include <QMouseEvent>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "markdown_viewer.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/markdown.hpp"
#include "ui/selectable_text.hpp"

namespace markdown_test {

using namespace veknative::ui;
using namespace veknative::toolkit;

// A reply of one long code block (or, not `fenced`, of the text as it is) in a scrolled window,
// through the toolkit's real input path: the application keeps the selection the block reports, the
// code its copy button sends and the links pressed.
struct LongBlockWindow {
  std::string code;
  bool fenced = true;
  Viewer v{true, kEnglish};
  vek::wire::SharedText selected_text;
  std::optional<std::uint64_t> selected_id;
  std::size_t anchor = 0, focus = 0;
  std::vector<std::string> copied, links;
  std::unique_ptr<MarkdownBlockCache> cache;
  std::unique_ptr<Runtime> rt;
  static constexpr std::size_t kLines = 3000;

  // Line `i` of the block: about 75 bytes, short enough not to wrap at the window's width, or
  // (`wide`) three times as long, wrapped.
  static std::string line(std::size_t i, bool wide = false) {
    std::string l = "+    row_" + std::to_string(i) + ".push(items[" + std::to_string(i) + "], kept_rows, width, height); # line " +
                    std::to_string(i) + " of it";
    return wide ? l + " and" + l + " and" + l : l;
  }
  static std::string lines(std::size_t count, bool wide = false) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += line(i, wide) + "\n";
    return out;
  }
  explicit LongBlockWindow(bool wide = false) : LongBlockWindow(lines(kLines, wide)) {}
  // A window of a block of `text` (its lines ended by line feeds); the view shows `code` as it is
  // when it is built.
  // (`cached`: through a block cache, as a live reply that grows)
  explicit LongBlockWindow(std::string text, bool fenced = true, bool cached = false)
      : code(std::move(text)), fenced(fenced) {
    if (cached) cache = std::make_unique<MarkdownBlockCache>(), v.viewer.growing = 1;
    ui_test_app();
    Program p;
    p.update = [this](Msg m) -> Task {
      if (auto* s = m.get<SelectTextMsg>()) {
        if (auto* start = std::get_if<SelectionEvent::Start>(&s->event.value))
          selected_text = start->text, selected_id = start->id, anchor = focus = start->offset;
        if (auto* extend = std::get_if<SelectionEvent::Extend>(&s->event.value)) focus = extend->offset;
        if (selected_id) v.app.selection = TextSelection{*selected_id, anchor, focus};
      } else if (auto* c = m.get<CopyCodeMsg>()) {
        copied.push_back(c->code.str());
      } else if (auto* l = m.get<OpenLinkMsg>()) {
        links.push_back(l->url);
      } else if (auto* to = m.get<float>()) {
        return snap_to("reply", *to);
      }
      return {};
    };
    p.view = [this] {
      return scrollable(container(v.render(this->fenced ? "```diff\n" + code + "```\n" : code, cache.get()))
                            .padding(10)
                            .width(fill()))
          .id("reply")
          .height(fill());
    };
    rt = std::make_unique<Runtime>(std::move(p));
    rt->resize({760, 1000}, 1);
    rt->start();
  }
  void scroll(float to) {
    rt->send(Msg(to));
    rt->process_messages();
  }
  std::vector<DrawnLine> drawn_lines() {
    DrawnTextCollector collect;
    rt->render();
    return collect.lines();
  }
  std::vector<std::string> drawn() {
    std::vector<std::string> out;
    for (const DrawnLine& l : drawn_lines()) out.push_back(l.text);
    return out;
  }
  void mouse(QEvent::Type type, float x, float y) { send_left_mouse(*rt, type, x, y); }
  std::string selection() const {
    if (selected_text.empty()) return {};
    return std::string(selected_text.view().substr(std::min(anchor, focus), std::max(anchor, focus) - std::min(anchor, focus)));
  }
};

// Whether `text` was drawn as a line of its own (a line drawn before a line feed ends in the line
// separator that stands for it).
inline bool has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text || l == text + "\u2028"; });
}



// A long reply of plain paragraphs, as a window shows it: paragraph `i` is about 150 bytes, some
// with strong words, inline code and a link (every fifth starts with one), a few long enough to wrap.
inline std::string reply_paragraph(std::size_t i) {
  const std::string name = "Paragraph " + std::to_string(i);
  std::string p = (i % 5 == 0 ? "[" + name + "](https://example.com/" + std::to_string(i) + ")" : name) +
                  " says where the rows of view " + std::to_string(i % 97) + " are built and kept across frames";
  if (i % 3 == 0) p += ", with **strong words** and `push_row`";
  if (i % 11 == 0) p += ", and then it goes on for a while longer, as replies that explain a change at length do, line after line";
  return p + ".";
}
inline std::string reply_paragraphs(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += reply_paragraph(i) + "\n\n";
  return out;
}
// The paragraph's text as it reads, without its markup.
inline std::string plain_paragraph(std::size_t i) {
  std::string p = reply_paragraph(i), out;
  for (std::size_t at = 0; at < p.size(); ++at) {
    if (p.compare(at, 2, "**") == 0) { ++at; continue; }
    if (p[at] == '`' || p[at] == '[') continue;
    if (p[at] == ']') { at = p.find(')', at); continue; }
    out += p[at];
  }
  return out;
}


}  // namespace markdown_test
