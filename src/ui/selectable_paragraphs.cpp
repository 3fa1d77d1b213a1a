#include "ui/selectable_paragraphs.hpp"

#include <algorithm>
#include <cmath>

#include "ui/estimated_runs.hpp"

namespace veknative::ui {

using namespace veknative::toolkit;

namespace detail {

namespace {

std::size_t paragraphs_measured = 0;

// The characters of a paragraph's source as columns of the text's average advance: any other than
// ASCII two (CJK text is about twice as wide), the markup's own characters counted as text.
std::size_t columns(std::string_view source) {
  std::size_t out = 0;
  for (unsigned char c : source) {
    if (c < 0x80)
      out += c == '\n' ? 0 : 1;
    else if (c >= 0xC0)
      out += 2;
  }
  return out;
}

}  // namespace

// What a block knows of its paragraphs, kept with its place in the tree: at one width, each
// paragraph's height (shaped once drawn or pointed at, estimated until then), and the press being
// dragged.
struct SelectableParagraphsState final : State {
  std::uint64_t key = 0;
  float width = -1;
  EstimatedRuns parts;
  float widest = 0;
  float laid_out = 0;
  std::optional<std::size_t> pressed;  // the paragraph a press started in
  std::optional<Point> press_point;
  bool moved = false;
};

struct SelectableParagraphsW final : Widget {
  vek::wire::SharedText source;
  std::vector<std::size_t> starts, ends;
  // Each part's paragraph (the parts of one, pieces of it, follow one another, their texts joined by
  // what lies between: spaces), and what the paragraphs are known by.
  std::vector<std::uint32_t> paragraphs;
  std::shared_ptr<ParagraphIds> known;
  bool pieces = false;  // some paragraph is in pieces
  // The look of each part that is no plain paragraph (see PartLook), the numbers of numbered
  // markers and the gap after each part, where the block has such parts.
  std::vector<PartLook> looks;
  std::vector<std::uint8_t> forms;
  std::vector<std::uint64_t> numbers;
  std::vector<float> gaps;
  SelectableParagraphs::Resolve resolve;
  std::uint64_t key = 0;  // of the paragraphs shown
  std::optional<BlockSelection> selection;
  std::size_t selected = 0;  // the selection's paragraph
  float size = 14, line_height = 1.7f, spacing = 0;
  std::optional<Color> color;
  Color highlight{0.35f, 0.55f, 0.95f, 0.35f};
  std::function<Msg(SelectionEvent)> on_select;
  std::function<Msg(std::string)> on_link;

  Length width() const override { return fill(); }
  std::shared_ptr<State> make_state() const override { return std::make_shared<SelectableParagraphsState>(); }

  std::size_t count() const { return starts.size(); }
  const PartLook* look(std::size_t k) const { return forms.empty() || !forms[k] ? nullptr : &looks[forms[k] - 1]; }
  float indent(std::size_t k) const { return look(k) ? look(k)->indent : 0; }
  InlineText content(std::size_t k) const { return resolve(source.view().substr(starts[k], ends[k] - starts[k])); }
  bool same_paragraph(std::size_t j, std::size_t k) const { return paragraphs[j] == paragraphs[k]; }
  // The text of part `k`'s paragraph: its own, or its pieces' joined; the paragraph's id and its
  // pieces' offsets are found with it where they are not known.
  std::string paragraph_text(std::size_t k) const {
    std::size_t first = k, last = k;
    if (pieces) {
      while (first > 0 && same_paragraph(first - 1, k)) --first;
      while (last + 1 < count() && same_paragraph(last + 1, k)) ++last;
    }
    ParagraphIds& ids = *known;
    const std::size_t p = paragraphs[k];
    const bool found = ids.found[p];
    std::string out;
    if (first == last) {
      out = content(k).text;
    } else {
      for (std::size_t j = first; j <= last; ++j) {
        if (found) {
          out.resize(std::max(out.size(), ids.offsets[j] - ids.offsets[first]), ' ');
        } else {
          if (j > first) out += ' ';
          ids.offsets[j] = out.size();
        }
        out += content(j).text;
      }
    }
    if (!found) {
      ids.ids[p] = ids.identify(p, out);
      ids.found[p] = true;
      --ids.unfound;
    }
    return out;
  }
  std::uint64_t id(std::size_t k) const {
    if (!known->found[paragraphs[k]]) paragraph_text(k);
    return known->ids[paragraphs[k]];
  }
  std::size_t offset(std::size_t k) const {
    if (known->offsets.empty()) return 0;
    if (!known->found[paragraphs[k]]) paragraph_text(k);
    return known->offsets[k];
  }
  // The selected byte range of part `k`'s text (of `size` bytes) while the application's selection
  // is its paragraph's and not empty.
  std::pair<std::size_t, std::size_t> applied_range(std::size_t k, std::size_t size) const {
    if (!selection || selected != paragraphs[k] || selection->start == selection->end) return {0, 0};
    const std::size_t base = offset(k);
    const auto clip = [&](std::size_t at) { return std::clamp(at, base, base + size) - base; };
    return {clip(std::min(selection->start, selection->end)), clip(std::max(selection->start, selection->end))};
  }
  ParagraphSpec spec_of(std::vector<Span> spans, float max_width, const PartLook* part = nullptr) const {
    ParagraphSpec spec;
    spec.spans = std::move(spans);
    spec.size = part ? part->size : size;
    spec.line_height = part ? part->line_height : line_height;
    spec.wrapping = part ? part->wrapping : Wrapping::WordOrGlyph;
    if (part) spec.font = part->font;
    spec.max_width = max_width;
    return spec;
  }
  std::shared_ptr<const Paragraph> paragraph(const SelectableParagraphsState& m, std::size_t k,
                                             const InlineText& in) const {
    const auto [lo, hi] = applied_range(k, in.text.size());
    return Paragraph::layout(
        spec_of(lo < hi ? split_selection(in.spans, lo, hi, highlight) : in.spans, m.width - indent(k), look(k)));
  }
  // Part `k`'s marker, shaped.
  std::shared_ptr<const Paragraph> marker(std::size_t k) const {
    const PartLook& l = *look(k);
    ParagraphSpec spec;
    spec.spans = {Span(l.numbered ? std::to_string(k < numbers.size() ? numbers[k] : 0) + "." : l.mark)};
    spec.size = l.size;
    spec.line_height = l.line_height;
    spec.font = l.mark_font;
    spec.max_width = l.mark_width;
    return Paragraph::layout(spec);
  }
  // The height of part `k` whose text is `body` high, and where its text stands below its top.
  std::pair<float, float> part_height(std::size_t k, float body) const {
    const PartLook* l = look(k);
    if (!l) return {body, 0};
    float row = body, dy = l->pad_top;
    if (l->bar) row = std::max(body, 14.0f), dy += (row - body) / 2;
    if (!l->mark.empty() || l->numbered) row = std::max(row, marker(k)->min_bounds().height);
    return {l->pad_top + row + l->pad_bottom, dy};
  }
  EstimatedRuns::Shaped shaped(const SelectableParagraphsState& m) const {
    return [this, &m](std::size_t k) {
      ++paragraphs_measured;
      return part_height(k, paragraph(m, k, content(k))->min_bounds().height).first;
    };
  }

  // A line of 55 characters of prose, shaped once for each look.
  Size sample_size(const PartLook* part) const {
    thread_local std::vector<std::pair<ParagraphSpec, Size>> known;
    const ParagraphSpec spec =
        spec_of({Span("The rows are built in push_row, one for each item kept.")}, kInfinity, part);
    for (const auto& [of, measured] : known)
      if (of == spec) return measured;
    const Size measured = Paragraph::measure(spec);
    known.push_back({spec, measured});
    return measured;
  }

  // Every paragraph's height estimated at `max_width`: as many rows as its characters fill at the
  // average advance of a sample of prose, a little short of the width for the words wrapped whole.
  void estimate(SelectableParagraphsState& m, float max_width) const {
    const bool wraps = std::isfinite(max_width) && max_width > 0;
    std::vector<float> heights(count());
    m.widest = 0;
    for (std::size_t k = 0; k < count(); ++k) {
      const PartLook* l = look(k);
      const Size sample = sample_size(l);
      const float row = sample.height, advance = sample.width / 55, inset = indent(k);
      const float usable = wraps ? std::max((max_width - inset) * 0.92f, advance) : 0;
      const float wide = float(columns(source.view().substr(starts[k], ends[k] - starts[k]))) * advance;
      m.widest = std::max(m.widest, inset + (wraps ? std::min(wide, max_width - inset) : wide));
      const float rows = wraps ? std::max(1.0f, std::ceil(wide / usable)) : 1.0f;
      heights[k] = l ? l->pad_top + std::max(rows * row, l->bar ? 14.0f : 0.0f) + l->pad_bottom : rows * row;
    }
    m.width = max_width;
    m.parts.gap = spacing;
    m.parts.gaps = gaps;
    m.parts.joined.assign(count(), 0);
    if (pieces)  // the pieces of a paragraph follow one another as its lines do
      for (std::size_t k = 0; k + 1 < count(); ++k) m.parts.joined[k] = same_paragraph(k, k + 1);
    m.parts.reset(std::move(heights));
  }

  Node layout(Tree& tree, const Limits& limits) override {
    auto& m = tree.as<SelectableParagraphsState>();
    Limits l = limits.width(fill());
    if (m.key != key) {
      m.key = key;
      m.width = -1;
      m.pressed.reset();
    }
    if (m.width != l.max.width) estimate(m, l.max.width);
    m.laid_out = m.parts.height();
    return {{}, l.resolve(fill(), shrink(), Size{m.widest, m.parts.height()}), {}};
  }

  // The byte offset of paragraph `k`'s text at `p` (from the block's corner): its start above it,
  // its end below it, before the end of a line when past it.
  std::size_t offset_in(SelectableParagraphsState& m, std::size_t k, Point p, float box_width) const {
    const InlineText in = content(k);
    const float top = m.parts.tops[k];
    if (p.y < top) return 0;
    if (p.y > top + m.parts.heights[k]) return in.text.size();
    std::size_t off;
    const auto shaped = paragraph(m, k, in);
    const float dy = part_height(k, shaped->min_bounds().height).second, dx = indent(k);
    if (auto at = shaped->hit_test({p.x - dx, p.y - top - dy}, box_width - dx))
      off = std::min(*at, in.text.size());
    else
      off = p.x < 0 ? 0 : in.text.size();
    while (off < in.text.size() && off > 0 && (static_cast<unsigned char>(in.text[off]) & 0xC0) == 0x80) --off;
    return off;
  }
  // The part a press in part `pressed` reaches at `p`: the part there when it is a piece of the same
  // paragraph, else the pressed one.
  std::size_t reached(const SelectableParagraphsState& m, std::size_t pressed, Point p) const {
    if (!pieces) return pressed;
    const std::size_t k = m.parts.at(p.y);
    return same_paragraph(k, pressed) ? k : pressed;
  }
  // The link of paragraph `k` at byte `off` of its text, if any.
  std::optional<std::string> link_at(std::size_t k, std::size_t off) const {
    InlineText in = content(k);
    for (auto& l : in.links)
      if (l.start <= off && off < l.end) return std::move(l.url);
    return std::nullopt;
  }

  CursorShape mouse_interaction(const Tree& tree, const Node& node, Point origin,
                                std::optional<Point> cursor) const override {
    auto& m = tree.as<SelectableParagraphsState>();
    Rect r = node.rect(origin);
    if (!cursor || !r.contains(*cursor) || !count()) return CursorShape::Default;
    const Point p = *cursor - r.position();
    const std::size_t k = m.parts.at(p.y);
    if (!m.parts.exact[k]) return CursorShape::Text;
    return link_at(k, offset_in(m, k, p, r.width)) ? CursorShape::Pointer : CursorShape::Text;
  }

  Status on_event(Tree& tree, const Node& node, Point origin, const Event& e, EventContext& ctx) override {
    auto& m = tree.as<SelectableParagraphsState>();
    if (count() && m.parts.height() != m.laid_out) {
      ctx.shell.request_relayout();
      ctx.shell.request_redraw();
    }
    if (std::holds_alternative<ev::WindowUnfocused>(e)) {
      m.pressed.reset();
      return Status::Ignored;
    }
    if (!on_select || !count()) return Status::Ignored;
    Rect r = node.rect(origin);
    const bool over = ctx.cursor && r.contains(*ctx.cursor);
    auto send = [&](SelectionEvent ev) { ctx.publish(on_select(std::move(ev))); };
    if (auto* b = std::get_if<ev::ButtonPressed>(&e); b && b->button == MouseButton::Left && over) {
      const Point p = *ctx.cursor - r.position();
      const std::size_t k = m.parts.settle_at(p.y, shaped(m));
      m.pressed = k;
      m.moved = false;
      m.press_point = p;
      vek::wire::SharedText text(paragraph_text(k));
      remember_selected_place(id(k), known->owner, known->first_place + paragraphs[k]);
      send({SelectionEvent::Start{id(k), offset(k) + offset_in(m, k, p, r.width), std::move(text)}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (std::holds_alternative<ev::CursorMoved>(e) && m.pressed && ctx.cursor) {
      const Point p = *ctx.cursor - r.position();
      if (m.press_point && std::hypot(p.x - m.press_point->x, p.y - m.press_point->y) > 3) m.moved = true;
      const std::size_t k = reached(m, *m.pressed, p);
      send({SelectionEvent::Extend{id(k), offset(k) + offset_in(m, k, p, r.width)}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    if (auto* b = std::get_if<ev::ButtonReleased>(&e); b && b->button == MouseButton::Left && m.pressed) {
      const std::size_t k = *m.pressed;
      const bool click = !m.moved;
      m.pressed.reset();
      m.moved = false;
      m.press_point.reset();
      if (over) {
        const Point p = *ctx.cursor - r.position();
        const std::size_t at = reached(m, k, p);
        const std::size_t off = offset_in(m, at, p, r.width);
        send({SelectionEvent::Extend{id(at), offset(at) + off}});
        if (click && on_link)
          if (auto url = link_at(at, off)) ctx.publish(on_link(std::move(*url)));
      }
      send({SelectionEvent::End{}});
      ctx.shell.request_redraw();
      return Status::Captured;
    }
    return Status::Ignored;
  }

  void draw(const Tree& tree, const Node& node, Point origin, DrawContext& ctx) const override {
    auto& m = tree.as<SelectableParagraphsState>();
    Rect r = node.rect(origin);
    if (!count() || !r.intersects(ctx.viewport)) return;
    const float top = ctx.viewport.y - r.y, bottom = ctx.viewport.bottom() - r.y;
    m.parts.settle_shown(top, bottom, shaped(m));
    ctx.renderer.push_clip(ctx.viewport);
    for (std::size_t k = m.parts.at(top); k < count() && m.parts.tops[k] < bottom; ++k) {
      const auto shaped = paragraph(m, k, content(k));
      const float y = r.y + m.parts.tops[k], body = shaped->min_bounds().height;
      const PartLook* l = look(k);
      const Color text = l && l->color ? *l->color : color.value_or(ctx.text_color);
      if (l && l->bar) {
        const float row = std::max(body, 14.0f);
        ctx.renderer.fill_quad({r.x, y + l->pad_top + (row - 14) / 2, 3, 14}, *l->bar, Border::rounded(2));
      }
      if (l && (l->numbered || !l->mark.empty()))
        ctx.renderer.draw_paragraph(*marker(k), {r.x, y + l->pad_top}, l->mark_color, l->mark_width, Align::Start);
      ctx.renderer.draw_paragraph(*shaped, {r.x + indent(k), y + part_height(k, body).second}, text,
                                  r.width - indent(k), Align::Start);
    }
    ctx.renderer.pop_clip();
  }
};

}  // namespace detail

namespace {

struct SelectedPlace {
  std::uint64_t id = 0, owner = 0, place = 0;
};
// The places of the last few selections, the newest last.
thread_local std::vector<SelectedPlace> selected_places;

}  // namespace

void remember_selected_place(std::uint64_t id, std::uint64_t owner, std::uint64_t place) {
  std::erase_if(selected_places, [&](const SelectedPlace& p) { return p.id == id; });
  if (selected_places.size() >= 16) selected_places.erase(selected_places.begin());
  selected_places.push_back({id, owner, place});
}

std::optional<std::size_t> ParagraphIds::paragraph_of(std::uint64_t id) const {
  for (std::size_t p = 0; p < ids.size(); ++p)
    if (ids[p] == id && found[p]) return p;
  return std::nullopt;
}

std::optional<std::size_t> ParagraphIds::unfound_paragraph_of(std::uint64_t id) const {
  for (const SelectedPlace& at : selected_places)
    if (at.id == id && at.owner == owner && at.place >= first_place && at.place - first_place < ids.size() &&
        !found[at.place - first_place])
      return at.place - first_place;
  return std::nullopt;
}

SelectableParagraphs::SelectableParagraphs(vek::wire::SharedText source, std::vector<std::size_t> starts,
                                           std::vector<std::size_t> ends, std::vector<std::uint64_t> ids,
                                           Resolve resolve)
    : w_(std::make_shared<detail::SelectableParagraphsW>()) {
  const std::size_t n = std::min({starts.size(), ends.size(), ids.size()});
  ids.resize(n);
  std::uint64_t key = 0xcbf29ce484222325ULL ^ n;
  for (std::size_t k = 0; k < n; ++k) key = (key ^ ids[k]) * 0x100000001b3ULL;
  // The parts of one id are pieces of one paragraph.
  std::vector<std::uint32_t> paragraphs(n);
  auto known = std::make_shared<ParagraphIds>();
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) paragraphs[k] = paragraphs[k - 1] + (ids[k] != ids[k - 1]);
    if (k == 0 || ids[k] != ids[k - 1]) known->ids.push_back(ids[k]);
  }
  known->found.assign(known->ids.size(), true);
  *this = SelectableParagraphs(std::move(source), std::move(starts), std::move(ends), std::move(paragraphs),
                               std::move(known), key, std::move(resolve));
}
SelectableParagraphs::SelectableParagraphs(vek::wire::SharedText source, std::vector<std::size_t> starts,
                                           std::vector<std::size_t> ends, std::vector<std::uint32_t> paragraphs,
                                           std::shared_ptr<ParagraphIds> ids, std::uint64_t key, Resolve resolve)
    : w_(std::make_shared<detail::SelectableParagraphsW>()) {
  std::size_t n = std::min({starts.size(), ends.size(), paragraphs.size()});
  // (parts of paragraphs beyond those known are left out)
  for (std::size_t k = 0; k < n; ++k)
    if (paragraphs[k] >= ids->ids.size()) n = k;
  starts.resize(n), ends.resize(n), paragraphs.resize(n);
  key ^= 0xcbf29ce484222325ULL ^ n;
  for (std::size_t k = 0; k < n; ++k) {
    ends[k] = std::min(ends[k], source.size());
    starts[k] = std::min(starts[k], ends[k]);
    key = (key ^ (ends[k] - starts[k])) * 0x100000001b3ULL;
    if (k > 0 && paragraphs[k] == paragraphs[k - 1]) w_->pieces = true;
  }
  ids->found.resize(ids->ids.size(), false);
  ids->unfound = std::size_t(std::count(ids->found.begin(), ids->found.end(), false));
  if (w_->pieces && ids->offsets.size() != n) ids->offsets.assign(n, 0);
  w_->key = key;
  w_->source = std::move(source);
  w_->starts = std::move(starts);
  w_->ends = std::move(ends);
  w_->paragraphs = std::move(paragraphs);
  w_->known = std::move(ids);
  w_->resolve = std::move(resolve);
}
SelectableParagraphs& SelectableParagraphs::offsets(std::vector<std::size_t> offsets) {
  ParagraphIds& known = *w_->known;
  known.offsets.resize(w_->count());
  for (std::size_t k = 0; k < std::min(offsets.size(), w_->count()); ++k)
    if (known.found[w_->paragraphs[k]]) known.offsets[k] = offsets[k];
  return *this;
}
SelectableParagraphs& SelectableParagraphs::forms(std::vector<PartLook> looks, std::vector<std::uint8_t> forms,
                                                  std::vector<std::uint64_t> numbers, std::vector<float> gaps) {
  forms.resize(w_->count());
  if (!numbers.empty()) numbers.resize(w_->count());
  if (!gaps.empty()) gaps.resize(w_->count());
  for (std::uint8_t& f : forms)
    if (f > looks.size()) f = 0;
  w_->looks = std::move(looks);
  w_->forms = std::move(forms);
  w_->numbers = std::move(numbers);
  w_->gaps = std::move(gaps);
  return *this;
}
SelectableParagraphs& SelectableParagraphs::selection(std::optional<BlockSelection> s) {
  const detail::SelectableParagraphsW& w = *w_;
  std::optional<std::size_t> at = s ? w.known->paragraph_of(s->id) : std::nullopt;
  // Else the paragraph not known yet where it was made, known by its text.
  if (const auto p = s && !at ? w.known->unfound_paragraph_of(s->id) : std::nullopt) {
    const auto k = std::size_t(std::lower_bound(w.paragraphs.begin(), w.paragraphs.end(), std::uint32_t(*p)) -
                               w.paragraphs.begin());
    if (k < w.count() && w.id(k) == s->id) at = p;
  }
  w_->selection = at ? s : std::nullopt;
  w_->selected = at.value_or(0);
  return *this;
}
SelectableParagraphs& SelectableParagraphs::size(float px) {
  w_->size = px;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::line_height(float factor) {
  w_->line_height = factor;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::spacing(float px) {
  w_->spacing = px;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::color(Color c) {
  w_->color = c;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::highlight_color(Color c) {
  w_->highlight = c;
  return *this;
}
SelectableParagraphs& SelectableParagraphs::on_select(std::function<Msg(SelectionEvent)> f) {
  w_->on_select = std::move(f);
  return *this;
}
SelectableParagraphs& SelectableParagraphs::on_link(std::function<Msg(std::string)> f) {
  w_->on_link = std::move(f);
  return *this;
}
SelectableParagraphs::operator Element() const { return Element(w_); }

std::size_t measured_paragraphs() { return detail::paragraphs_measured; }

}  // namespace veknative::ui
