// Seeds the collaboration store and settings under the configuration root the environment names
// (XDG_CONFIG_HOME), for at_rest.sh: ROOMS spaces that ran a room when the program last stopped,
// each following the seeded session, and GUESTS guest sessions spread over them, whose cookies are
// "bench-guest-<n>" (n from 1). The guest server listens on 127.0.0.1 at PORT. The program
// restores them at its start as it restores a user's rooms (each with the invitation link its
// guests came in by); it prints each room's id, one a line.
// Usage: bench_seed_collab ROOMS GUESTS PORT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "collab/owner/config.hpp"
#include "collab/owner/store.hpp"

using namespace veknative;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ROOMS GUESTS PORT\n", argv[0]);
    return 2;
  }
  const int rooms = std::atoi(argv[1]), guests = std::atoi(argv[2]), port = std::atoi(argv[3]);
  if (rooms < 1 && guests > 0) {
    std::fprintf(stderr, "guests need a room\n");
    return 2;
  }
  auto config = collab::default_collab_config();
  config.lan.bind = "127.0.0.1";
  config.lan.port = static_cast<std::uint16_t>(port);
  if (auto saved = collab::save_collab_config(config); !saved) {
    std::fprintf(stderr, "cannot save the collaboration settings: %s\n", saved.error().c_str());
    return 1;
  }
  auto store = collab::collab_store_open();
  if (!store) return 1;
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::int64_t day = 24LL * 3600 * 1000;
  collab::StoredCollabState state;
  for (int r = 1; r <= rooms; ++r) {
    collab::SpaceRecord s;
    s.id = fmt::format("sp-bench{:04d}", r);
    s.workspace_id = "w1";
    s.workspace_path = "/tmp/seeded";
    s.title = fmt::format("bench room {}", r);
    s.tier = "read";
    s.room_session_id = "s-seeded";
    s.state = "live";
    s.precheck = "advise";
    s.created_ms = static_cast<std::uint64_t>(now);
    s.expires_ms = static_cast<std::uint64_t>(now + day);
    s.max_guests = 1000;
    state.spaces.push_back(s);
    // The invitation the guests came in by.
    state.links.push_back(collab::LinkRow{s.id, base::sha256_hex("bench-link"), "viewer", now, now + day, 1000, false});
    std::printf("%s\n", s.id.c_str());
  }
  for (int g = 1; g <= guests; ++g) {
    collab::GuestRow row;
    row.space_id = state.spaces[static_cast<std::size_t>((g - 1) % rooms)].id;
    row.sid_hash = base::sha256_hex(fmt::format("bench-guest-{}", g));
    row.link_hash = base::sha256_hex("bench-link");
    row.name = fmt::format("guest {}", g);
    row.role = "viewer";
    row.tier = "read";
    row.client = "bench";
    row.expires_ms = now + day;
    row.last_seen_ms = now;
    state.guests.push_back(row);
  }
  if (auto saved = collab::collab_store_save(*store, state); !saved) {
    std::fprintf(stderr, "cannot save the collaboration store: %s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}
