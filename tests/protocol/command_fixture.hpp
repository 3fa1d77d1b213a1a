// Table-test helpers for the command handlers: a connected client, the raw argument bytes of the
// calls the fake Host received, and the event texts a command produced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/client_fixture.hpp"

namespace veknative::protocol::testing {

// The argument value of an RPC envelope exactly as it was sent (bytes, key order included).
inline std::string raw_args(const std::string& body) {
  const std::string open = "\"payload\":{\"args\":";
  const auto b = body.find(open);
  const auto e = body.rfind("},\"rpcId\":");
  if (b == std::string::npos || e == std::string::npos || e < b + open.size()) return "<no args>";
  return body.substr(b + open.size(), e - b - open.size());
}

// The client's word of each command it is done with, counted.
struct DoneCommands {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t count = 0;
  void note() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    cv.notify_all();
  }
  std::size_t now() {
    std::lock_guard lock(mutex);
    return count;
  }
  bool wait_past(std::size_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return count > seen; });
  }
};

struct CommandRun {
  explicit CommandRun(fakes::FakeHost& host, HostClientOptions options = {}) : run(host) {
    auto endpoint = vek::wire::parse_host_url(host.url());
    EXPECT_TRUE(endpoint.ok());
    options.command_done = [done = done](std::string_view) { done->note(); };
    run.client = spawn_host_client(*endpoint, false, std::move(options));
    EXPECT_TRUE(run.next<ev::Connected>());
  }

  // Sends `c`, waits until the client is done with it and returns the texts of the events that
  // came meanwhile. Calls of other kinds go beside each other: the events are those the command
  // gave, not those before a later command's answer.
  std::vector<std::string> events_of(HostCommand c) {
    const std::size_t start = run.seen.size();
    const std::size_t before = done->now();
    run.send(std::move(c));
    EXPECT_TRUE(done->wait_past(before, 10s)) << "the command was never done with";
    while (auto e = run.client.events.try_recv()) run.seen.push_back(std::move(*e));
    run.cursor = run.seen.size();
    std::vector<std::string> out;
    for (std::size_t i = start; i < run.seen.size(); ++i) out.push_back(event_text(run.seen[i]));
    return out;
  }

  // The raw argument bytes of every call of `method`, in order.
  std::vector<std::string> args_of(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : run.host.requests_to("/api/" + method)) out.push_back(raw_args(r.body));
    return out;
  }

  // The events of kind E among everything seen so far.
  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : run.seen)
      if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    return out;
  }

  std::shared_ptr<DoneCommands> done = std::make_shared<DoneCommands>();
  ClientRun run;
};

}  // namespace veknative::protocol::testing
