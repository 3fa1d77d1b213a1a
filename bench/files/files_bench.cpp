// One frame of the main window after the first (a pointer move: update, view, layout and draw),
// offscreen, with the left rail's project tree holding 20,000 entries in expanded folders and the
// file preview showing the first 50,000 lines of a text file.
#include <benchmark/benchmark.h>

#include <string>

#include <QImage>
#include <QPainter>

#include "app/app.hpp"
#include "app/core/messages.hpp"
#include "app/derived_content.hpp"
#include "app/files/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/view_root.hpp"
#include "common/bench_app.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace {

using namespace veknative;

struct FilesWindow : bench::BenchApp {
  FilesWindow(bool tree, bool preview) : bench::BenchApp("vek-files-bench") {
    a->root_view = app::view_root;
    a->window_size = {1440, 900};
    (void)bench::reports_then_tick(*a);
    if (tree) {
      auto& t = a->files.tree;
      t.open = true;
      t.scope = "s1";
      t.session_id = "s1";
      t.root = "/work/project";
      t.title = "project";
      // 20 folders of 999 files each, every folder expanded, beside the root's 20 folders.
      auto& top = t.listings["/work/project"].entries;
      t.expanded.insert("/work/project");
      for (int d = 0; d < 20; ++d) {
        const std::string name = "folder-" + std::to_string(d);
        top.push_back({name, std::nullopt, true});
        const std::string path = "/work/project/" + name;
        t.expanded.insert(path);
        auto& rows = t.listings[path].entries;
        for (int f = 0; f < 999; ++f)
          rows.push_back({"file-" + std::to_string(f) + ".txt", std::uint64_t(100 + f), false});
      }
    }
    if (preview) {
      app::FilePreview p;
      p.scope = "s1";
      p.path = "/work/project/big.txt";
      p.kind = 4;
      p.lines_loaded = 50000;
      p.eof = false;
      for (int i = 0; i < 50000; ++i)
        p.text += "line " + std::to_string(i) + " of the previewed file, some text to wrap\n";
      a->files.file_preview = std::move(p);
      app::refresh_file_preview(a->files, a->appearance, a->transcript.derived_builds);
    }
  }
};

void frame(benchmark::State& state, bool tree, bool preview) {
  bench::gui();
  FilesWindow w(tree, preview);
  toolkit::Runtime rt(toolkit::program_of(*w.a));
  rt.resize({1440, 900}, 1);
  rt.start();
  // Frames are drawn into one kept image, as the window draws into the backing store it keeps
  // (a new image a frame would fault its pages in afresh).
  QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
  const auto draw = [&] {
    QPainter painter(&image);
    rt.paint(painter);
  };
  draw();  // the first frame shapes every text once
  float x = 700;
  for (auto _ : state) {
    x = x > 900 ? 700 : x + 1;
    rt.dispatch(toolkit::ev::CursorMoved{{x, 500}});
    draw();
    benchmark::DoNotOptimize(image);
  }
}

void BM_FramesWithProjectTree20k(benchmark::State& state) { frame(state, true, false); }
void BM_FramesWithPreview50kLines(benchmark::State& state) { frame(state, false, true); }
BENCHMARK(BM_FramesWithProjectTree20k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FramesWithPreview50kLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
