// Cast figures: pagination of a 2,000-block document (target at most 1.5 s, far inside the 15 s
// budget), one session insert with take-over on a file of 1,000 sessions (target at most 20 ms),
// and the wall time of converting a 250-page PDF with pdftoppm (reported).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "cast/convert.hpp"
#include "cast/record_json.hpp"
#include "cast/session_store.hpp"
#include "offscreen_gui.hpp"
#include "windowed/cast_pages.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veknative::cast;

fs::path bench_folder(const char* tag, const fs::path& base = fs::temp_directory_path()) {
  std::string tmpl = (base / (std::string(tag) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

void BM_Paginate2000Blocks(benchmark::State& state) {
  vektest::offscreen_gui("bench_cast");
  PageRenderer renderer = veknative::windowed::cast_page_renderer();
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i % 10 == 0)
      text += "## Section " + std::to_string(i) + "\n\n";
    else
      text += "Paragraph " + std::to_string(i) + " with a few words that wrap a little on the page.\n\n";
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    auto r = document_pages(text, "Bench", kDocumentBudget, renderer);
    if (!r)
      state.SkipWithError(r.error().c_str());
    else
      pages = r->size();
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_Paginate2000Blocks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

SessionFile thousand_sessions() {
  SessionFile file;
  for (int i = 0; i < 1000; ++i) {
    CastSession s = new_cast_session("cast-" + std::to_string(10000000 + i), SessionPeer{"owner", "o"},
                                     {"display-" + std::to_string(i % 50) + "/main"},
                                     SessionDeck{"d", "Deck", DeckKind::ImageSet, 5});
    s.state = SessionState::Casting;
    s.lan_base = "http://192.168.1.20:47615";
    s.lan_ticket = "0f5c2d1e-8a9b-4c3d-9e8f-7a6b5c4d3e2f";
    file.sessions.push_back(s);
  }
  return file;
}

// The insert's parts on their own: reading the 1,000-session file, and making its text.
void BM_Read1000SessionFile(benchmark::State& state) {
  std::string seed = indented(session_file_json(thousand_sessions()));
  for (auto _ : state) benchmark::DoNotOptimize(read_session_file(seed));
  state.counters["bytes"] = static_cast<double>(seed.size());
}
BENCHMARK(BM_Read1000SessionFile)->Unit(benchmark::kMillisecond);

void BM_Write1000SessionFile(benchmark::State& state) {
  SessionFile file = thousand_sessions();
  for (auto _ : state) benchmark::DoNotOptimize(session_file_text(file));
}
BENCHMARK(BM_Write1000SessionFile)->Unit(benchmark::kMillisecond);

void insert_with_take_over(benchmark::State& state, const fs::path& dir) {
  SessionStore store = session_store_in(dir);
  std::string seed = indented(session_file_json(thousand_sessions()));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(store.path, std::ios::binary) << seed;
    CastSession s = new_cast_session("cast-new" + std::to_string(n++), SessionPeer{"owner", "o"}, {"display-7/main"},
                                     SessionDeck{"d", "Deck", DeckKind::Image, 1});
    state.ResumeTiming();
    auto r = insert_session(store, s, s.targets);
    if (!r) state.SkipWithError(r.error().full_text().c_str());
  }
  fs::remove_all(dir);
}

void BM_InsertWithTakeOverOn1000Sessions(benchmark::State& state) {
  insert_with_take_over(state, bench_folder("vek-bench-cast"));
}
BENCHMARK(BM_InsertWithTakeOverOn1000Sessions)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same insert with the cast folder in memory (/dev/shm): the part that is not the disk's two
// flushes.
void BM_InsertWithTakeOverOn1000SessionsInMemoryFolder(benchmark::State& state) {
  if (!fs::is_directory("/dev/shm")) return state.SkipWithError("no /dev/shm");
  insert_with_take_over(state, bench_folder("vek-bench-cast", "/dev/shm"));
}
BENCHMARK(BM_InsertWithTakeOverOn1000SessionsInMemoryFolder)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Convert250PagePdf(benchmark::State& state) {
  fs::path dir = bench_folder("vek-bench-pdf");
  fs::path pdf = dir / "long.pdf";
  veknative::base::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {"-c",
               "import sys\nfrom reportlab.pdfgen import canvas\nc = canvas.Canvas(sys.argv[1])\n"
               "for i in range(250):\n    c.drawString(100, 700, 'page %d' % (i + 1))\n    c.showPage()\nc.save()\n",
               pdf.string()};
  auto made = veknative::base::run_process(spec, std::chrono::minutes(2));
  if (!made || veknative::base::exit_code_of(made->status) != 0) {
    state.SkipWithError("python3-reportlab could not make the PDF");
    return;
  }
  std::stringstream ss;
  ss << std::ifstream(pdf, std::ios::binary).rdbuf();
  std::string bytes = ss.str();
  ConvertOptions options;
  options.temp_dir = dir;
  std::size_t pages = 0;
  for (auto _ : state) {
    auto up = convert_document("long.pdf", bytes, std::nullopt, options);
    if (!up)
      state.SkipWithError(("conversion refused: " + up.error().subject + " " + up.error().detail).c_str());
    else
      pages = up->pages.size();
  }
  state.counters["pages"] = static_cast<double>(pages);
  fs::remove_all(dir);
}
BENCHMARK(BM_Convert250PagePdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
