// The tickets list of 50 tickets: its view built and laid out in one frame (target: at most 2 ms).
#include <benchmark/benchmark.h>

#include "app/tickets/views.hpp"
#include "common/bench_gui.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace {

using namespace veknative;
namespace tk = toolkit;

app::TicketListState fifty() {
  app::TicketListState s;
  s.me = tickets::Me{"u-1", "Ada", {"pm"}, {"vek:*"}};
  s.page = tickets::TicketPage{};
  for (int i = 0; i < 50; ++i) {
    tickets::Ticket t;
    t.id = i;
    t.ticket_no = "VEK-" + std::to_string(1000 + i);
    t.kind = i % 2 ? tickets::TicketKind::Defect : tickets::TicketKind::Requirement;
    t.priority = tickets::TicketPriority(i % 4);
    t.state = tickets::TicketStatus(i % 8);
    t.title = "Upload stops at 2 GB on the settlement page " + std::to_string(i);
    s.page->tickets.push_back(std::move(t));
  }
  s.loaded = true;
  return s;
}

void BM_TicketsListViewAndLayout(benchmark::State& state) {
  bench::gui();
  const app::TicketListState s = fifty();
  const tk::Limits limits{{0, 0}, {900, tk::kInfinity}};
  for (auto _ : state) {
    tk::Element e =
        tk::container(app::tickets_feature::view_tickets_list(s, std::nullopt, true, ui::UiLanguage::English, true))
            .width(tk::Length::fixed(900));
    benchmark::DoNotOptimize(tk::measure(e, limits));
  }
}
BENCHMARK(BM_TicketsListViewAndLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
