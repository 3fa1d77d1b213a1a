// The collaboration service's costly steps: one passcode verification (PBKDF2, 120000 rounds),
// collab_store_save of 20 spaces × 32 guests, told which rows changed, beside bare SQLite writing
// the same rows with kept statements (the store's own cost is the ratio of the two), audit appends
// per second, and redact_secrets over 1 MiB of transcript text.
#include <stdlib.h>

#include <filesystem>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "collab/common/redact.hpp"
#include "collab/owner/audit.hpp"
#include "collab/owner/security.hpp"
#include "collab/owner/store.hpp"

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

StoredCollabState rooms_20x32() {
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
      st.guests.push_back(
          {r.id, token_hash(r.id + std::to_string(g)), token_hash(r.id), "Guest", "viewer", "read", "10.0.0.1", 5, 6});
  }
  return st;
}

// changed=1: one guest seen again before each save (one row to write); changed=680: every guest,
// link and space changes before each save; changed=0: the rows last saved, which write nothing.
// Each save is told which rows changed, as the service tells it.
void BM_StoreSave20x32(benchmark::State& state) {
  const fs::path dir = scratch("vek-bench-store");
  auto store = CollabStore::open_at(dir / "state.db");
  StoredCollabState st = rooms_20x32();
  const auto changed = state.range(0);
  CollabChanges names = CollabChanges::none();
  if (changed == 1) names.guests->push_back({st.guests.front().space_id, st.guests.front().sid_hash});
  if (changed > 1) {
    for (const auto& g : st.guests) names.guests->push_back({g.space_id, g.sid_hash});
    for (const auto& l : st.links) names.links->push_back({l.space_id, l.token_hash});
    for (const auto& sp : st.spaces) names.spaces->push_back(sp.id);
  }
  std::int64_t seen = 6;
  (void)collab_store_save(*store, st);
  for (auto _ : state) {
    ++seen;
    if (changed == 1) st.guests.front().last_seen_ms = seen;
    if (changed > 1) {
      for (auto& g : st.guests) g.last_seen_ms = seen;
      for (auto& l : st.links) l.expires_ms = seen;
      for (auto& sp : st.spaces) sp.title = "Room " + std::to_string(seen);
    }
    benchmark::DoNotOptimize(collab_store_save(*store, st, names));
  }
  state.counters["rows"] = 20 + 20 + 20 * 32;
  store.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreSave20x32)->ArgName("changed")->Arg(1)->Arg(680)->Arg(0)->Unit(benchmark::kMillisecond);

// The floor under the store: the same database settings and tables, statements prepared once,
// and a transaction that writes the changed rows (one guest's row, or all 680 rows) and nothing
// else.
void BM_BareSqlite20x32(benchmark::State& state) {
  const fs::path dir = scratch("vek-bench-bare");
  sqlite3* db = nullptr;
  sqlite3_open((dir / "bare.db").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
               "CREATE TABLE spaces (id TEXT PRIMARY KEY, payload TEXT NOT NULL, updated_ms INTEGER NOT NULL);"
               "CREATE TABLE links (space_id TEXT NOT NULL, token_hash TEXT NOT NULL, role TEXT NOT NULL,"
               " created_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL, revoked INTEGER NOT NULL,"
               " max_guests INTEGER NOT NULL, PRIMARY KEY (space_id, token_hash));"
               "CREATE TABLE guests (space_id TEXT NOT NULL, sid_hash TEXT NOT NULL, link_hash TEXT NOT NULL,"
               " name TEXT NOT NULL, role TEXT NOT NULL, tier TEXT NOT NULL, expires_ms INTEGER NOT NULL,"
               " last_seen_ms INTEGER NOT NULL, client TEXT NOT NULL, PRIMARY KEY (space_id, sid_hash));",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *space = nullptr, *link = nullptr, *guest = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO spaces VALUES (?1, ?2, ?3)", -1, &space, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO links VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &link, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO guests VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", -1, &guest,
                     nullptr);
  StoredCollabState st = rooms_20x32();
  const auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  const auto put_guest = [&](const GuestRow& g) {
    text(guest, 1, g.space_id), text(guest, 2, g.sid_hash), text(guest, 3, g.link_hash), text(guest, 4, g.name);
    text(guest, 5, g.role), text(guest, 6, g.tier), text(guest, 9, g.client);
    sqlite3_bind_int64(guest, 7, g.expires_ms), sqlite3_bind_int64(guest, 8, g.last_seen_ms);
    sqlite3_step(guest), sqlite3_reset(guest);
  };
  const auto write_all = [&](std::int64_t seen) {
    for (const auto& sp : st.spaces) {
      text(space, 1, sp.id), text(space, 2, write_space_record(sp)), sqlite3_bind_int64(space, 3, seen);
      sqlite3_step(space), sqlite3_reset(space);
    }
    for (const auto& l : st.links) {
      text(link, 1, l.space_id), text(link, 2, l.token_hash), text(link, 3, l.role);
      sqlite3_bind_int64(link, 4, l.created_ms), sqlite3_bind_int64(link, 5, l.expires_ms);
      sqlite3_bind_int64(link, 6, l.revoked), sqlite3_bind_int64(link, 7, l.max_guests);
      sqlite3_step(link), sqlite3_reset(link);
    }
    for (const auto& g : st.guests) put_guest(g);
  };
  write_all(0);
  const auto changed = state.range(0);
  std::int64_t seen = 6;
  for (auto _ : state) {
    ++seen;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (changed == 1) {
      st.guests.front().last_seen_ms = seen;
      put_guest(st.guests.front());
    } else {
      for (auto& g : st.guests) g.last_seen_ms = seen;
      for (auto& sp : st.spaces) sp.title = "Room " + std::to_string(seen);
      write_all(seen);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(space), sqlite3_finalize(link), sqlite3_finalize(guest);
  sqlite3_close(db);
  fs::remove_all(dir);
}
BENCHMARK(BM_BareSqlite20x32)->ArgName("changed")->Arg(1)->Arg(680)->Unit(benchmark::kMillisecond);

void BM_AuditAppend(benchmark::State& state) {
  const fs::path dir = scratch("vek-bench-audit");
  auto trail = open_audit_trail(dir / "collab-audit.jsonl", 5242880);
  const AuditEvent e =
      audit_event_new(AuditKind::PromptSubmitted).with_space("sp-1").with_guest("Ann").with_client("10.0.0.9");
  for (auto _ : state) benchmark::DoNotOptimize(trail->append(e));
  state.counters["appends/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
