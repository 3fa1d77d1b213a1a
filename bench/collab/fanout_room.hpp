// The room both fan-out benchmarks serve (bench_fanout_server, bench_room_road): "room1", with the
// link its guests came in by, behind the guest server on a free loopback port, and GUESTS guest
// sessions in it. Prints what room_fanout.py and room_road.py read: the port, one guest cookie a
// line, then "ready".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "collab/guest_server/fake_room_access.hpp"
#include "collab/guest_server/guest_server.hpp"

namespace veknative::collab::bench {

// The benchmarks' clock: the sessions and the link stay valid at the validity tick.
inline constexpr std::uint64_t kFanoutNow = 1'900'000'000'000ULL;

// The guest server of the room, its guests printed; none (and why, on standard error) when it does
// not start.
inline std::unique_ptr<GuestServer> serve_fanout_room(collabtest::FakeRoomAccess& access, int guests) {
  Space s;
  s.id = "room1";
  s.max_guests = 1000;
  // The sessions name their link by its digest: the validity tick finds them valid.
  s.links.push_back(SpaceLink{.token = "tok",
                              .token_hash = token_hash("tok"),
                              .created_ms = 0,
                              .expires_ms = kFanoutNow * 2,
                              .max_guests = 1000,
                              .revoked = false,
                              .editor = false});
  access.spaces["room1"] = s;
  access.rooms["room1"] = RoomSnapshot{};
  GuestServerOptions o;
  o.bind = "127.0.0.1";
  o.port = 0;
  o.seams.now_ms = [] { return kFanoutNow; };
  auto server = GuestServer::start(access, o);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return nullptr;
  }
  std::printf("%u\n", unsigned((*server)->port()));
  for (int g = 0; g < guests; ++g) {
    std::string token;
    access.with_sessions([&](GuestSessionStore& st) {
      token = st.create_guest_session("room1", "tok", fmt::format("guest {}", g + 1), false, true, kFanoutNow * 2,
                                      "127.0.0.1", kFanoutNow);
    });
    std::printf("%s\n", token.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return std::move(*server);
}

}  // namespace veknative::collab::bench
