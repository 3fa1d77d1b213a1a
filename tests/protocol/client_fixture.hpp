// A Host client started against the scripted fake Host, with helpers that wait for events.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_host.hpp"
#include "protocol/client.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::protocol::testing {

using namespace std::chrono_literals;

struct ClientRun {
  explicit ClientRun(fakes::FakeHost& host) : host(host) {}
  // The client thread uses the members below: end it before they go.
  ~ClientRun() { client = HostClient{}; }

  fakes::FakeHost& host;
  HostClient client;
  std::vector<HostEvent> seen;  // every event taken from the queue, in order
  std::size_t cursor = 0;       // events before it were already matched

  std::mutex delays_mutex;
  std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> delays;  // drawn reconnect delays
  std::function<void(std::uint32_t)> on_backoff;  // runs on the client thread before a wait
  std::chrono::milliseconds actual_wait = 1ms;
  std::function<Result<platform::NetworkWatch, int>()> open_network_watch;  // unset: the system's
  std::function<void(SessionSnapshot&)> prepare_snapshot;  // runs on the client thread; unset: none
  std::function<std::optional<HeldEnd>(const std::string&)> held_end;  // the same; unset: nothing held
  HostLimits limits;  // the client's (tests make the waits small)

  void start(bool passive = false, std::optional<std::string> url = std::nullopt) {
    auto endpoint = vek::wire::parse_host_url(url ? *url : host.url());
    ASSERT_TRUE(endpoint.ok());
    HostClientOptions options;
    options.backoff_wait = [this](std::uint32_t attempt, std::chrono::milliseconds delay) {
      {
        std::lock_guard lock(delays_mutex);
        delays.emplace_back(attempt, delay);
      }
      if (on_backoff) on_backoff(attempt);
      return actual_wait;
    };
    options.open_network_watch = open_network_watch;
    options.prepare_snapshot = prepare_snapshot;
    options.held_end = held_end;
    options.limits = limits;
    client = spawn_host_client(*endpoint, passive, std::move(options));
  }

  void send(HostCommand c) { client.send(std::move(c)); }

  // Waits for the next event of kind E after the cursor (and moves the cursor past it).
  template <class E>
  std::optional<E> next(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      for (; cursor < seen.size(); ++cursor)
        if (auto* e = std::get_if<E>(&seen[cursor])) {
          ++cursor;
          return *e;
        }
    } while (take_one(deadline));
    return std::nullopt;
  }

  // Waits for an event of kind E, among all seen so far or to come, that `match` takes (the
  // cursor stays): for the answers of calls that go beside each other, in whatever order.
  template <class E>
  std::optional<E> any(const std::function<bool(const E&)>& match, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t i = 0;
    do {
      for (; i < seen.size(); ++i)
        if (auto* e = std::get_if<E>(&seen[i]); e && match(*e)) return *e;
    } while (take_one(deadline));
    return std::nullopt;
  }
  template <class E>
  std::optional<E> any(std::chrono::milliseconds timeout = 5s) {
    return any<E>([](const E&) { return true; }, timeout);
  }

  // Takes the next event into `seen`, waiting until `deadline`; false when none came by then or
  // the client has ended.
  bool take_one(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      if (auto ev = client.events.recv_for(deadline - now)) {
        seen.push_back(std::move(*ev));
        return true;
      }
      if (client.events.is_finished()) return false;
    }
  }

  // Takes every event for a short while (to see that nothing more comes).
  void settle(std::chrono::milliseconds d = 150ms) {
    auto deadline = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < deadline) {
      auto ev = client.events.recv_for(deadline - std::chrono::steady_clock::now());
      if (ev) seen.push_back(std::move(*ev));
      else if (client.events.is_finished()) return;
    }
  }

  // Waits until the client thread has ended (the event queue is closed and drained).
  bool wait_finished(std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto ev = client.events.recv_for(deadline - std::chrono::steady_clock::now());
      if (ev) seen.push_back(std::move(*ev));
      else if (client.events.is_finished()) return true;
    }
    return false;
  }

  template <class E>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& e : seen) n += std::holds_alternative<E>(e) ? 1 : 0;
    return n;
  }

  std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> drawn_delays() {
    std::lock_guard lock(delays_mutex);
    return delays;
  }
};

}  // namespace veknative::protocol::testing
