// The ticket service's list reply: one envelope holding a page of 50 tickets, read by the strict
// reader (target: at least 20,000 pages a second).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "tickets/reader.hpp"

using namespace veknative::tickets;

namespace {

std::string page_body(int n) {
  static const char* states[] = {
      "draft", "awaiting_confirmation", "queued", "running", "awaiting_verification", "done", "rejected", "blocked"};
  nlohmann::json tickets = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    nlohmann::json t{{"id", 1000 + i},
                     {"ticket_no", "VEK-" + std::to_string(1000 + i)},
                     {"kind", i % 2 ? "defect" : "requirement"},
                     {"product_id", "prod-payments"},
                     {"title", "Upload stops at 2 GB on the settlement page " + std::to_string(i)},
                     {"author_sub", "auth0|5f1c9a7e3b2d4c0012345678"},
                     {"author_display", "Ada Lovelace"},
                     {"body", "The upload stops with an error after about two gigabytes; the log shows a reset."},
                     {"priority", "p" + std::to_string(i % 4)},
                     {"state", states[i % 8]},
                     {"created_at", 1700000000 + i},
                     {"updated_at", 1700000500 + i}};
    if (i % 2)
      t["repro"] = {{"steps", {"Open the page", "Upload a 3 GB file"}}, {"expected", "Stored"}, {"actual", "Error"}};
    tickets.push_back(std::move(t));
  }
  nlohmann::json env{
      {"ok", true}, {"code", "ok"}, {"data", {{"tickets", tickets}, {"total", 137}, {"page", 1}, {"page_size", 50}}}};
  return env.dump();
}

void ReadTicketPage(benchmark::State& state) {
  const std::string body = page_body(50);
  for (auto _ : state) {
    auto page = read_envelope_ticket_page(200, body);
    if (!page || page->tickets.size() != 50) state.SkipWithError("the page did not read");
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ReadTicketPage);

// For comparison: the JSON library's own tree parse of the same body, which checks nothing.
void ParseTicketPageTree(benchmark::State& state) {
  const std::string body = page_body(50);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ParseTicketPageTree);

}  // namespace
