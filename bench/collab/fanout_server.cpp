// The guest server of room_fanout.py: the real listener and room sockets on 127.0.0.1 (a free
// port) beside a room of the tests' own, with GUESTS guest sessions in it. It prints the port,
// then one guest cookie a line, then "ready"; each line "publish RATE SECONDS" on its standard
// input then publishes RATE room events a second (stream deltas whose text starts with the
// event's number and the steady clock's nanoseconds at its publishing, padded to about BYTES, 150
// when not given) for SECONDS, from this thread as a room's thread does, and prints "published N". It ends when its
// standard input closes.
// Usage: bench_fanout_server GUESTS
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "collab/guest_server/fake_room_access.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "fanout_room.hpp"

using namespace veknative::collab;

namespace {

std::int64_t steady_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GUESTS\n", argv[0]);
    return 2;
  }
  const int guests = std::atoi(argv[1]);
  collabtest::FakeRoomAccess access;
  auto server = bench::serve_fanout_room(access, guests);
  if (!server) return 1;
  std::uint64_t seq = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    double rate = 0, seconds = 0;
    int bytes = 150;
    if (std::sscanf(line.c_str(), "publish %lf %lf %d", &rate, &seconds, &bytes) < 2 || rate <= 0) continue;
    const std::string padding(static_cast<std::size_t>(std::max(bytes - 30, 1)), 'x');
    const auto count = static_cast<std::uint64_t>(rate * seconds);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < count; ++i) {
      std::this_thread::sleep_until(start +
                                    std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * double(i) / rate)));
      RoomEvent e;
      e.kind = RoomEvent::Kind::Delta;
      e.text = fmt::format("{} {} {}", ++seq, steady_ns(), padding);
      access.publish(e);
    }
    std::printf("published %llu\n", static_cast<unsigned long long>(count));
    std::fflush(stdout);
  }
  return 0;
}
