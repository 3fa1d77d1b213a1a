// Sequence diagram layout: participant row, lifelines and events from top to bottom.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diagram/sequence.hpp"
#include "diagram/text_util.hpp"

namespace veknative::diagram {
namespace {

struct LayoutState {
  std::vector<SceneItem> frames, dividers, marks, texts;
  std::vector<float> centers, box_widths;
  int64_t counter = 1;
  bool numbering = false;
  uint32_t step = 1;
  float font_size = 12, small_font_size = 11, number_width = 0, y = 0;
  const TextMeasurer* measurer = nullptr;

  TextSize measure(std::string_view t, float size, TextStyle style) const {
    return label_text_measure(*measurer, t, size, kLabelLineHeight, style);
  }
};

Text make_text(std::string content, float x, float y, TextSize size, uint8_t color, std::optional<uint8_t> bg,
               float font, TextAlign align, TextStyle style) {
  Text t;
  t.content = std::move(content);
  t.x = x;
  t.y = y;
  t.w = size.w;
  t.h = size.h;
  t.color = DiagramColor::of(color);
  if (bg) t.background = DiagramColor::of(*bg);
  t.font_size = font;
  t.line_height = kLabelLineHeight;
  t.align = align;
  t.style = style;
  return t;
}

void collect(const std::vector<SequenceEvent>& events, std::vector<const MessageEvent*>& messages,
             std::vector<const NoteEvent*>& notes) {
  for (const SequenceEvent& ev : events) {
    if (const auto* m = std::get_if<MessageEvent>(&ev))
      messages.push_back(m);
    else if (const auto* nt = std::get_if<NoteEvent>(&ev))
      notes.push_back(nt);
    else
      for (const BlockSection& s : std::get<BlockEvent>(ev).sections) collect(s.events, messages, notes);
  }
}

std::optional<std::pair<std::size_t, std::size_t>> event_participant_span(const SequenceEvent& ev) {
  if (const auto* m = std::get_if<MessageEvent>(&ev))
    return std::make_pair(std::min(m->from, m->to), std::max(m->from, m->to));
  if (const auto* nt = std::get_if<NoteEvent>(&ev)) {
    if (nt->placement == NotePlacement::Over)
      return std::make_pair(std::min(nt->first, nt->last), std::max(nt->first, nt->last));
    return std::make_pair(nt->first, nt->first);
  }
  std::optional<std::pair<std::size_t, std::size_t>> span;
  for (const BlockSection& s : std::get<BlockEvent>(ev).sections) {
    for (const SequenceEvent& inner : s.events) {
      auto sp = event_participant_span(inner);
      if (!sp) continue;
      if (!span)
        span = sp;
      else
        span = std::make_pair(std::min(span->first, sp->first), std::max(span->second, sp->second));
    }
  }
  return span;
}

int64_t saturating_add(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return a + b;
}

void place_autonumber(LayoutState& st, float y) {
  if (!st.numbering || st.number_width <= 0) return;
  std::string label = std::to_string(st.counter);
  TextSize sz = st.measure(label, st.small_font_size, TextStyle::Mono);
  st.texts.emplace_back(make_text(label, -st.number_width, y + 3, sz, 1, std::nullopt, st.small_font_size,
                                  TextAlign::Left, TextStyle::Mono));
  st.counter = saturating_add(st.counter, std::max<int64_t>(st.step, 1));
}

std::string_view block_word(BlockKind k) {
  switch (k) {
    case BlockKind::Loop: return "loop";
    case BlockKind::Alt: return "alt";
    case BlockKind::Opt: return "opt";
    case BlockKind::Par: return "par";
    case BlockKind::Critical: return "critical";
    case BlockKind::Break: return "break";
    default: return "";
  }
}

void layout_events(LayoutState& st, const std::vector<SequenceEvent>& events) {
  const std::size_t n = st.centers.size();
  for (const SequenceEvent& ev : events) {
    if (const auto* m = std::get_if<MessageEvent>(&ev)) {
      if (m->from >= n || m->to >= n) continue;
      std::string label(text::trim(m->text));
      TextSize sz = label.empty() ? TextSize{} : st.measure(label, st.font_size, TextStyle::Regular);
      Polyline line;
      line.color = DiagramColor::of(6);
      line.width = 1.4f;
      line.arrow_end = true;
      if (m->dashed) line.dash = 6.0f;
      if (m->from == m->to) {
        float x = st.centers[m->from], y0 = st.y + 6, y1 = y0 + 20;
        line.points = {{x, y0}, {x + 34, y0}, {x + 34, y1}, {x + 2, y1}};
        st.marks.emplace_back(std::move(line));
        float next = y1 + 10;
        if (sz.w > 0) {
          float ty = (y0 + y1) / 2 - sz.h / 2;
          st.texts.emplace_back(
              make_text(label, x + 42, ty, sz, 13, 17, st.font_size, TextAlign::Left, TextStyle::Regular));
          next = std::max(next, ty + sz.h + 6);
        }
        place_autonumber(st, y0);
        st.y = next;
      } else {
        float x1 = st.centers[m->from], x2 = st.centers[m->to];
        float row = std::max(sz.h + 20, 24.0f);
        float ly = st.y + row - 8;
        if (sz.w > 0)
          st.texts.emplace_back(make_text(label, (x1 + x2) / 2 - sz.w / 2, st.y + 4, sz, 13, 17, st.font_size,
                                          TextAlign::Center, TextStyle::Regular));
        line.points = {{x1, ly}, {x2, ly}};
        st.marks.emplace_back(std::move(line));
        place_autonumber(st, ly);
        st.y += row;
      }
    } else if (const auto* nt = std::get_if<NoteEvent>(&ev)) {
      std::string label(text::trim(nt->text));
      TextSize sz = label.empty() ? TextSize{} : st.measure(label, st.font_size, TextStyle::Regular);
      float nh = std::max(sz.h + 18, 30.0f);
      float nw, x;
      if (nt->placement == NotePlacement::RightOf) {
        if (nt->first >= n) continue;
        nw = std::max(sz.w + 28, 70.0f);
        x = st.centers[nt->first] + 18;
      } else if (nt->placement == NotePlacement::LeftOf) {
        if (nt->first >= n) continue;
        nw = std::max(sz.w + 28, 70.0f);
        x = st.centers[nt->first] - 18 - nw;
      } else {
        if (nt->first >= n || nt->last >= n) continue;
        float a = st.centers[nt->first], b = st.centers[nt->last];
        nw = std::max(std::fabs(b - a) + 36, sz.w + 28);
        x = (a + b) / 2 - nw / 2;
      }
      st.marks.emplace_back(
          Shape{std::nullopt, RectGeometry{6, x, st.y + 4, nw, nh}, DiagramColor::of(11), DiagramColor::of(12), 1.2f});
      if (sz.w > 0)
        st.texts.emplace_back(make_text(label, x + 10, st.y + 4 + (nh - sz.h) / 2, sz, 0, std::nullopt, st.font_size,
                                        TextAlign::Left, TextStyle::Regular));
      st.y += 4 + nh + 12;
    } else {
      const auto& block = std::get<BlockEvent>(ev);
      if (n == 0) continue;
      auto span = event_participant_span(ev);
      std::size_t lo = span ? span->first : 0, hi = span ? span->second : n - 1;
      if (lo >= n || hi >= n) continue;
      float left = st.centers[lo] - st.box_widths[lo] / 2 - 14;
      float right = st.centers[hi] + st.box_widths[hi] / 2 + 14;
      std::string title;
      TextSize tsz{};
      float header = 8;
      if (block.kind != BlockKind::Rect) {
        title = std::string(block_word(block.kind));
        std::string_view first = block.sections.empty() ? std::string_view() : text::trim(block.sections[0].label);
        if (!first.empty()) {
          title.push_back(' ');
          title.append(first);
        }
        tsz = st.measure(title, st.small_font_size, TextStyle::Bold);
        header = tsz.h + 18;
        if (tsz.w > 0) right = std::max(right, left + tsz.w + 26);
      }
      for (std::size_t k = 1; k < block.sections.size(); ++k) {
        std::string_view l = text::trim(block.sections[k].label);
        if (l.empty()) continue;
        right = std::max(right, left + st.measure(l, st.small_font_size, TextStyle::Bold).w + 34);
      }
      float y0 = st.y;
      std::size_t frame_pos = st.frames.size();
      if (tsz.w > 0)
        st.texts.emplace_back(
            make_text(title, left + 7, y0 + 7, tsz, 2, 4, st.small_font_size, TextAlign::Left, TextStyle::Bold));
      st.y = y0 + header;
      for (std::size_t k = 0; k < block.sections.size(); ++k) {
        if (k > 0) {
          st.dividers.emplace_back(
              Polyline{{{left + 4, st.y}, {right - 4, st.y}}, 5.0f, DiagramColor::of(16), 1.0f, false});
          std::string l(text::trim(block.sections[k].label));
          if (!l.empty()) {
            TextSize ls = st.measure(l, st.small_font_size, TextStyle::Bold);
            st.texts.emplace_back(
                make_text(l, left + 7, st.y + 4, ls, 2, 4, st.small_font_size, TextAlign::Left, TextStyle::Bold));
            st.y += ls.h + 12;
          } else {
            st.y += 8;
          }
        }
        layout_events(st, block.sections[k].events);
      }
      Shape frame;
      frame.dash = 5.0f;
      frame.stroke_width = 1.0f;
      frame.geometry = RectGeometry{6, left, y0, std::max(right - left, 1.0f), std::max(st.y + 10 - y0, 1.0f)};
      if (block.has_color) {
        DiagramColor c = DiagramColor::rgb(block.color[0], block.color[1], block.color[2]);
        frame.fill = c;
        frame.stroke = c;
      } else {
        frame.stroke = DiagramColor::of(16);
      }
      st.frames.insert(st.frames.begin() + std::ptrdiff_t(frame_pos), SceneItem(std::move(frame)));
      st.y += 10 + 12;
    }
  }
}

}  // namespace

DiagramScene layout_sequence(const SequenceDiagram& d, float width, float font_px, const TextMeasurer& measurer) {
  const std::size_t n = d.participants.size();
  if (n == 0) return DiagramScene{{}, 0, 0, DiagramKind::Sequence};
  const float F = (std::isfinite(font_px) && font_px > 0) ? std::clamp(font_px, 6.0f, 48.0f) : 12.0f;
  const float Fs = std::max(F - 1, 8.0f);
  const float W = (std::isfinite(width) && width >= 80) ? width : 806.0f;
  auto measure = [&](std::string_view t, float size, TextStyle style) {
    return label_text_measure(measurer, t, size, kLabelLineHeight, style);
  };
  std::vector<const MessageEvent*> messages;
  std::vector<const NoteEvent*> notes;
  collect(d.events, messages, notes);

  std::vector<TextSize> label(n);
  std::vector<float> bw(n);
  float H = 40, max_th = 0;
  bool any_actor = false;
  for (std::size_t i = 0; i < n; ++i) {
    label[i] = measure(d.participants[i].label, F, TextStyle::Bold);
    bw[i] = std::clamp(label[i].w + 36, 88.0f, 320.0f);
    H = std::max(H, label[i].h + 20);
    max_th = std::max(max_th, label[i].h);
    any_actor = any_actor || d.participants[i].is_actor;
  }
  if (any_actor) H = std::max(H, max_th + 31);

  float number_width = 0;
  if (d.autonumber.enabled) {
    int64_t m = int64_t(messages.size());
    int64_t last = int64_t(d.autonumber.start);
    int64_t times = std::max<int64_t>(m - 1, 0);
    int64_t step = int64_t(d.autonumber.step);
    if (step > 0 && times > (std::numeric_limits<int64_t>::max() - last) / step)
      last = std::numeric_limits<int64_t>::max();
    else
      last += times * step;
    if (last < 0) last = 0;
    std::size_t c = std::to_string(last).size();
    number_width = measure(std::string(c, '8'), Fs, TextStyle::Mono).w + 20;
  }

  std::vector<float> gaps(n > 0 ? n - 1 : 0, 32.0f);
  for (const MessageEvent* m : messages) {
    if (m->from == m->to || text::trim(m->text).empty()) continue;
    std::size_t lo = std::min(m->from, m->to), hi = std::max(m->from, m->to);
    if (hi >= n) continue;
    float w = measure(m->text, F, TextStyle::Regular).w;
    float span = bw[lo] / 2 + bw[hi] / 2;
    for (std::size_t k = lo; k < hi; ++k) span += gaps[k];
    for (std::size_t k = lo + 1; k < hi; ++k) span += bw[k];
    if (w + 16 > span) {
      float grow = (w + 16 - span) / float(hi - lo);
      for (std::size_t k = lo; k < hi; ++k) gaps[k] += grow;
    }
  }
  float right_margin = 0, left_margin = 0;
  for (const MessageEvent* m : messages) {
    if (m->from != m->to || m->from >= n) continue;
    float w = measure(m->text, F, TextStyle::Regular).w;
    right_margin = std::max(right_margin, w + 44 + 6 - bw[m->from] / 2);
  }
  for (const NoteEvent* nt : notes) {
    if (nt->placement == NotePlacement::Over || nt->first >= n) continue;
    float nw = std::max(70.0f, measure(nt->text, F, TextStyle::Regular).w + 28);
    float v = nw + 18 - bw[nt->first] / 2;
    if (nt->placement == NotePlacement::RightOf)
      right_margin = std::max(right_margin, v);
    else
      left_margin = std::max(left_margin, v);
  }
  if (n >= 2) {
    float fixed = right_margin + 28 + number_width + left_margin;
    for (float b : bw) fixed += b;
    float G = 0;
    for (float g : gaps) G += g;
    if (fixed + G <= W) {
      if (W - fixed - G > 0)
        for (float& g : gaps) g += (W - fixed - G) / float(n - 1);
    } else {
      float avail = std::max(W - fixed, 0.0f);
      if (avail <= float(n - 1) * 18) {
        for (float& g : gaps) g = 18;
      } else {
        for (float& g : gaps) g = std::max(g * avail / G, 18.0f);
      }
    }
  }
  std::vector<float> box_left(n), centers(n);
  float x = left_margin + 14;
  for (std::size_t i = 0; i < n; ++i) {
    box_left[i] = x;
    centers[i] = x + bw[i] / 2;
    x += bw[i] + (i + 1 < n ? gaps[i] : 0);
  }

  LayoutState st;
  st.centers = centers;
  st.box_widths = bw;
  st.numbering = d.autonumber.enabled;
  st.counter = d.autonumber.enabled ? int64_t(d.autonumber.start) : 1;
  st.step = d.autonumber.step;
  st.font_size = F;
  st.small_font_size = Fs;
  st.number_width = number_width;
  st.y = H + 18;
  st.measurer = &measurer;
  layout_events(st, d.events);
  float E = std::max(st.y + 8, H + 42);

  std::vector<SceneItem> shapes, labels, lifelines;
  for (std::size_t i = 0; i < n; ++i) {
    float c = centers[i];
    float ty;
    if (!d.participants[i].is_actor) {
      shapes.emplace_back(Shape{std::nullopt, RectGeometry{10, box_left[i], 0, bw[i], H}, DiagramColor::of(14),
                                DiagramColor::of(5), 1.2f});
      ty = (H - label[i].h) / 2;
    } else {
      float body = std::max(H - 19, 1.0f);
      shapes.emplace_back(
          Shape{std::nullopt, CircleGeometry{7, c, 9}, DiagramColor::of(14), DiagramColor::of(5), 1.2f});
      shapes.emplace_back(Shape{std::nullopt, RectGeometry{8, box_left[i], 19, bw[i], body}, DiagramColor::of(14),
                                DiagramColor::of(5), 1.2f});
      ty = 19 + (body - label[i].h) / 2;
    }
    labels.emplace_back(make_text(d.participants[i].label, c - label[i].w / 2, ty, label[i], 0, std::nullopt, F,
                                  TextAlign::Center, TextStyle::Bold));
    lifelines.emplace_back(Polyline{{{c, H + 1.5f}, {c, E}}, 5.0f, DiagramColor::of(15), 1.0f, false});
  }
  std::vector<SceneItem> items;
  auto append = [&](std::vector<SceneItem>& v) {
    for (auto& it : v) items.push_back(std::move(it));
  };
  append(st.frames);
  append(lifelines);
  append(shapes);
  append(st.dividers);
  append(st.marks);
  append(labels);
  append(st.texts);
  return finish_scene(std::move(items), DiagramKind::Sequence);
}

}  // namespace veknative::diagram
