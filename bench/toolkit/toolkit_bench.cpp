// View + layout + draw per frame: 1,000 rich-text paragraphs (built each frame, or kept by key);
// a virtualised list of 10,000 rows showing 40; the layout query's answer after a new layout;
// the CPU an idle window takes over 5 s; and a tall rounded box with a border drawn in a window's
// picture.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cstdint>
#include <ctime>
#include <string>

#include "toolkit/runtime/runtime.hpp"
#include "common/bench_gui.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

std::string paragraph_text(int i) {
  return "Paragraph " + std::to_string(i) +
         " of the transcript: the agent read the file, changed two functions and ran the tests again, "
         "which now pass on every platform we build for.";
}

// (a) A column of 1,000 rich-text paragraphs in a scrollable; a tick message each frame.
struct Paragraphs {
  using Message = int;
  int tick = 0;
  Task update(int) {
    ++tick;
    return {};
  }
  // Each paragraph in an element kept while its key (its number) stays, as the transcript's rows
  // are: the view neither builds nor compares the paragraphs again.
  bool keyed = false;
  static RichText paragraph(int i, const Highlight& code) {
    return rich_text({Span(paragraph_text(i)), Span(" inline_code()").with_font(Font::mono()).with_highlight(code),
                      Span(" and a "), Span("link").with_link("https://example.invalid").with_underline(), Span(".")});
  }
  Element view() const {
    Elements items;
    items.reserve(1000);
    Highlight code{Color{0, 0, 0, 0.08f}, Border::rounded(3)};
    for (int i = 0; i < 1000; ++i) {
      if (keyed) {
        items.push_back(lazy(std::uint64_t(i), [i, code] { return Element(paragraph(i, code).width(fill())); }));
      } else {
        items.push_back(paragraph(i, code).width(fill()));
      }
    }
    return Element(scrollable(column(std::move(items)).spacing(8).padding(16).width(fill())).id("transcript"));
  }
};

// (b) A virtualised list: 10,000 rows of 24 px, 40 built around the scroll offset.
struct Virtual {
  using Message = std::variant<int, Viewport>;
  float offset = 0;
  int tick = 0;
  Task update(const Message& m) {
    if (auto* v = std::get_if<Viewport>(&m)) offset = v->absolute_offset.y;
    ++tick;
    return {};
  }
  Element view() const {
    const float row_h = 24;
    int first = std::max(0, int(offset / row_h) - 2);
    int last = std::min(10000, first + 40);
    Elements rows;
    rows.push_back(space(fill(), fixed(first * row_h)));
    for (int i = first; i < last; ++i) {
      rows.push_back(container(row({text("Row " + std::to_string(i)).size(14).width(fill()),
                                    text(std::to_string(i * 37 % 1000) + " ms").size(13)})
                                   .spacing(8))
                         .height(fixed(row_h))
                         .padding(Padding(2, 8))
                         .width(fill()));
    }
    rows.push_back(space(fill(), fixed((10000 - last) * row_h)));
    return Element(scrollable(column(std::move(rows)).width(fill())).id("list").on_scroll([](Viewport v) {
      return Msg(Message(v));
    }));
  }
};

template <class App>
void run_frames(benchmark::State& state, App& a, bool scroll) {
  veknative::bench::gui();
  Runtime rt(program_of(a));
  rt.resize({1000, 960}, 1);
  rt.start();
  QImage target(1000, 960, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&target);
    rt.paint(p);  // first frame: shaping fills the paragraph cache
  }
  int frame = 0;
  for (auto _ : state) {
    // One frame: an input event that yields a message, so view + layout run, then draw.
    if (scroll) {
      QWheelEvent w(QPointF(500, 400), QPointF(500, 400), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      rt.handle_qevent(&w);
    } else {
      rt.send(typename App::Message{});
    }
    (void)frame++;
    QPainter p(&target);
    rt.paint(p);
  }
}

void rich_paragraph_frames(benchmark::State& state, bool keyed) {
  veknative::bench::gui();
  Paragraphs a;
  a.keyed = keyed;
  Program p = program_of(a);
  Runtime rt(p);
  rt.resize({1000, 960}, 1);
  rt.start();
  QImage target(1000, 960, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&target);
    rt.paint(painter);
  }
  for (auto _ : state) {
    rt.send(1);  // a message (the app's tick): the whole view is rebuilt and laid out
    QPainter painter(&target);
    rt.paint(painter);
  }
  state.counters["ticks"] = a.tick;
  // The lines kept as pixels (copied instead of drawing their glyphs again) and their memory.
  const KeptLineCounts kept = kept_line_counts();
  state.counters["kept_lines"] = double(kept.pictures);
  state.counters["kept_kb"] = double(kept.bytes) / 1024;
}
void BM_RichParagraphs1000(benchmark::State& state) { rich_paragraph_frames(state, false); }
BENCHMARK(BM_RichParagraphs1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_RichParagraphs1000Kept(benchmark::State& state) { rich_paragraph_frames(state, true); }
BENCHMARK(BM_RichParagraphs1000Kept)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_VirtualList10000(benchmark::State& state) {
  Virtual v;
  run_frames(state, v, true);
  state.counters["offset_px"] = v.offset;
}
BENCHMARK(BM_VirtualList10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// (c) The layout query asked once after each new layout of 1,000 kept paragraphs, of which every
// one (arg 1) or only the last (arg 0) is measured: the walk that gathers the measured widgets
// passes over the subtrees that hold none.
struct MeasuredParagraphs {
  using Message = int;
  bool all = false;
  Task update(int) { return {}; }
  Element view() const {
    Elements items;
    items.reserve(1000);
    Highlight code{Color{0, 0, 0, 0.08f}, Border::rounded(3)};
    for (int i = 0; i < 1000; ++i) {
      Element p = lazy(std::uint64_t(i), [i, code] { return Element(Paragraphs::paragraph(i, code).width(fill())); });
      items.push_back(all || i == 999 ? measured("p" + std::to_string(i), p) : p);
    }
    return Element(scrollable(column(std::move(items)).spacing(8).padding(16).width(fill())).id("transcript"));
  }
};
void BM_LayoutQueryAfterLayout(benchmark::State& state) {
  veknative::bench::gui();
  MeasuredParagraphs a;
  a.all = state.range(0) == 1;
  Runtime rt(program_of(a));
  rt.resize({1000, 960}, 1);
  rt.start();
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rt.send(1);  // a new view and layout: the last answer is stale
    state.ResumeTiming();
    found += rt.measurements().find("p999").has_value();
  }
  state.counters["measured"] = double(rt.measurements().laid_out().size());
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_LayoutQueryAfterLayout)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Iterations(300);

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// (c) A shown window left idle for 5 s (after a 3 s settle for the first frame): CPU time used.
void BM_IdleWindow5s(benchmark::State& state) {
  veknative::bench::gui();
  Paragraphs a;
  for (auto _ : state) {
    double c0 = 0, c1 = 0;
    QTimer::singleShot(3000, [&] { c0 = cpu_seconds(); });
    QTimer::singleShot(8000, [&] {
      c1 = cpu_seconds();
      QCoreApplication::quit();
    });
    Settings s;
    s.size = {1000, 960};
    std::string err = run(s, program_of(a));
    if (!err.empty()) state.SkipWithError(err.c_str());
    state.counters["cpu_ms"] = (c1 - c0) * 1000;
  }
}
BENCHMARK(BM_IdleWindow5s)->Unit(benchmark::kMillisecond)->Iterations(1);

// (d) A rounded box with a border, as a transcript's card, drawn in a 1000x800 picture: a short
// one within it, and a long reply's card from above the picture to below it (its corners out of
// sight). Its corner bands and middle row go through the outline; their cost must not grow with
// the box's length.
void BM_TallBorderedBox(benchmark::State& state) {
  veknative::bench::gui();
  QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const float height = float(state.range(0));
  const Rect box{40.5f, height < 800 ? 100.f : -height / 2, 900, height};
  Border border = Border::rounded(12);
  border.with(Color{0.8f, 0.8f, 0.85f, 1}, 1);
  for (auto _ : state) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint_quad(p, box, Color{0.97f, 0.97f, 0.99f, 1}, border, Shadow{});
  }
}
BENCHMARK(BM_TallBorderedBox)->Unit(benchmark::kMicrosecond)->Arg(300)->Arg(4000)->Arg(40000);

}  // namespace
