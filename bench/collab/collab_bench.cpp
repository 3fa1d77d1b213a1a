// The collaboration service's costly steps: one passcode verification (PBKDF2, 120000 rounds),
// collab_store_save of 20 spaces × 32 guests, audit appends per second, and redact_secrets over
// 1 MiB of transcript text.
#include <stdlib.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "collab/audit.hpp"
#include "collab/redact.hpp"
#include "collab/security.hpp"
#include "collab/store.hpp"

using namespace veknative::collab;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

void BM_VerifyPasscode(benchmark::State& state) {
  const PasscodeHash h = hash_passcode("K7QDMX2P");
  for (auto _ : state) benchmark::DoNotOptimize(verify_passcode(h, "k7qd-mx2p"));
}
BENCHMARK(BM_VerifyPasscode)->Unit(benchmark::kMillisecond);

void BM_StoreSave20x32(benchmark::State& state) {
  const fs::path dir = scratch("vek-bench-store");
  auto store = CollabStore::open_at(dir / "state.db");
  StoredCollabState st;
  for (int s = 0; s < 20; ++s) {
    SpaceRecord r;
    r.id = "sp-" + std::to_string(s);
    r.workspace_id = "ws";
    r.workspace_path = "/home/ann/project";
    r.title = "Room";
    r.tier = "write";
    r.room_session_id = "sess";
    r.state = "live";
    r.actions = {"explain", "review", "tests"};
    r.precheck = "advise";
    r.branch.isolation = "worktree";
    st.spaces.push_back(r);
    st.links.push_back({r.id, token_hash(r.id), "editor", 1, 2, 32, false});
    for (int g = 0; g < 32; ++g)
      st.guests.push_back({r.id, token_hash(r.id + std::to_string(g)), token_hash(r.id), "Guest", "viewer", "read", "10.0.0.1", 5, 6});
  }
  // One guest seen again each time, so that every save has a change to write (a save of the
  // rows last saved writes nothing: that is the second case).
  const bool changing = state.range(0) != 0;
  std::int64_t seen = 6;
  for (auto _ : state) {
    if (changing) st.guests.front().last_seen_ms = ++seen;
    benchmark::DoNotOptimize(collab_store_save(*store, st));
  }
  state.counters["rows"] = 20 + 20 + 20 * 32;
  store.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreSave20x32)->ArgName("changed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AuditAppend(benchmark::State& state) {
  const fs::path dir = scratch("vek-bench-audit");
  auto trail = open_audit_trail(dir / "collab-audit.jsonl", 5242880);
  const AuditEvent e = audit_event_new(AuditKind::PromptSubmitted).with_space("sp-1").with_guest("Ann").with_client("10.0.0.9");
  for (auto _ : state) benchmark::DoNotOptimize(trail->append(e));
  state.counters["appends/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(dir);
}
BENCHMARK(BM_AuditAppend);

void BM_Redact1MiB(benchmark::State& state) {
  const std::string chunk =
      "The agent ran `cat /home/ann/project/src/main.cpp` and printed /usr/local/share/doc/tool/README.md; the key "
      "sk-proj_abcdefghijklmnop was found in C:\\Users\\ann\\AppData\\Roaming\\tool\\config.json, see "
      "https://example.com/a/b/c.\n";
  std::string text;
  while (text.size() < (1u << 20)) text += chunk;
  const auto labels = redaction_labels("/home/ann/project", "/home/ann");
  for (auto _ : state) benchmark::DoNotOptimize(redact_secrets(labels, text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Redact1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
