// Markdown of 1 MB to an element tree and a layout at 800 px (time and heap), and the streaming
// case: re-rendering after a 100-character append with the block cache, for replies of 10 KB,
// 100 KB and 1 MB (the cost should not grow with the reply). The append's time is split into
// building the elements, matching the tree and laying out; the layout is mostly the growing last
// paragraph, the same text length in every case.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QGuiApplication>

#include <chrono>
#include <string>

#include "common/bench_gui.hpp"
#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/markdown.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {

std::string document(std::size_t bytes) {
  std::string d;
  for (int i = 0; d.size() < bytes; ++i) {
    d += "## Section " + std::to_string(i) + "\n\n";
    d += "Paragraph " + std::to_string(i) + " with **strong** text, `inline code`, a [link](https://example.com/" +
         std::to_string(i) +
         ") and enough words to wrap across the line at eight hundred pixels of width, twice over.\n\n";
    d += "- first item " + std::to_string(i) + "\n- second item\n  - nested\n\n";
    d += "```cpp\nint value_" + std::to_string(i) + " = compute();  # note\nreturn value;\n```\n\n";
    if (i % 5 == 0) d += "| a | b |\n|---|---|\n| " + std::to_string(i) + " | cell |\n\n";
    if (i % 7 == 0) d += "> quoted line " + std::to_string(i) + "\n\n";
  }
  return d;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

struct Laid {
  Tree tree;
  Node node;
};

Laid lay_out(const Element& el) {
  IdStates ids;
  Laid l;
  l.tree = build_tree(el.widget(), ids);
  l.node = el.widget().layout(l.tree, Limits{{0, 0}, {800, kInfinity}});
  return l;
}

MarkdownViewer viewer(MarkdownContext& ctx) {
  MarkdownViewer v;
  v.palette = palette_for(1);
  v.key = 1;
  v.app = &ctx;
  return v;
}

void BM_Markdown1MB_TreeAndLayout(benchmark::State& state) {
  veknative::bench::gui();
  const std::string doc = document(1 << 20);
  MarkdownSettings settings;
  MarkdownContext ctx;
  double heap_mb = 0, height = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Paragraph::clear_cache();
    std::size_t before = heap_in_use();
    state.ResumeTiming();
    MarkdownViewer v = viewer(ctx);
    Element el = markdown_view(doc, settings, v);
    Laid l = lay_out(el);
    state.PauseTiming();
    heap_mb = double(heap_in_use() - before) / (1 << 20);
    height = l.node.size.height;
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = heap_mb;
  state.counters["height_px"] = height;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}
BENCHMARK(BM_Markdown1MB_TreeAndLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MarkdownAppendWithBlockCache(benchmark::State& state) {
  veknative::bench::gui();
  std::string doc = document(std::size_t(state.range(0))) + "The streaming reply goes on";
  MarkdownSettings settings;
  MarkdownContext ctx;
  MarkdownBlockCache cache;
  // The widget tree is kept and diffed between frames, as the runtime does.
  IdStates ids;
  Tree tree;
  {
    MarkdownViewer v = viewer(ctx);
    Element el = markdown_view(doc, settings, v, &cache);
    tree = build_tree(el.widget(), ids);
    el.widget().layout(tree, Limits{{0, 0}, {800, kInfinity}});
  }
  std::size_t hits = 0, misses = 0;
  double elements_ms = 0, diff_ms = 0, layout_ms = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The tail names the case, so no case lays out a paragraph an earlier case left in the cache.
    std::string tail = " " + std::to_string(state.range(0)) + "/" + std::to_string(round++) + " ";
    while (tail.size() < 100) tail += "more streamed words ";
    doc += tail.substr(0, 100);
    cache.reset_counters();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    MarkdownViewer v = viewer(ctx);
    Element el = markdown_view(doc, settings, v, &cache);
    auto t1 = std::chrono::steady_clock::now();
    elements_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    diff_tree(tree, el.widget(), ids);
    auto t2 = std::chrono::steady_clock::now();
    diff_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    Node n = el.widget().layout(tree, Limits{{0, 0}, {800, kInfinity}});
    layout_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t2).count();
    benchmark::DoNotOptimize(n.size.height);
    hits = cache.hits();
    misses = cache.misses();
  }
  state.counters["blocks_reused"] = double(hits);
  state.counters["blocks_rebuilt"] = double(misses);
  state.counters["elements_ms"] = elements_ms / double(state.iterations());
  state.counters["diff_ms"] = diff_ms / double(state.iterations());
  state.counters["layout_ms"] = layout_ms / double(state.iterations());
}
BENCHMARK(BM_MarkdownAppendWithBlockCache)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Hostile shapes at growing sizes: the time per byte stays flat.
void BM_HostileNestedQuotes(benchmark::State& state) {
  veknative::bench::gui();
  std::string src(std::size_t(state.range(0)), '>');
  src += " deep";
  MarkdownSettings settings;
  MarkdownContext ctx;
  for (auto _ : state) {
    MarkdownViewer v = viewer(ctx);
    lay_out(markdown_view(src, settings, v));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HostileNestedQuotes)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_HostileTableRow(benchmark::State& state) {
  veknative::bench::gui();
  std::string src = "| a | b |\n|---|---|\n|";
  while (src.size() < std::size_t(state.range(0))) src += " cell |";
  MarkdownSettings settings;
  MarkdownContext ctx;
  for (auto _ : state) {
    MarkdownViewer v = viewer(ctx);
    lay_out(markdown_view(src, settings, v));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HostileTableRow)->Arg(1 << 20)->Arg(4 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_HostileBrackets(benchmark::State& state) {
  veknative::bench::gui();
  std::size_t n = std::size_t(state.range(0));
  std::string src = std::string(n, '[') + "x" + std::string(n, ']') + std::string(n, '(');
  MarkdownSettings settings;
  MarkdownContext ctx;
  for (auto _ : state) {
    MarkdownViewer v = viewer(ctx);
    lay_out(markdown_view(src, settings, v));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_HostileBrackets)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
