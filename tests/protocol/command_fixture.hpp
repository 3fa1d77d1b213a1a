// Table-test helpers for the command handlers: a connected client, the raw argument bytes of the
// calls the fake Host received, and the event texts a command produced.
#pragma once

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

struct CommandRun {
  explicit CommandRun(fakes::FakeHost& host, HostClientOptions options = {}) : run(host) {
    auto endpoint = vek::wire::parse_host_url(host.url());
    EXPECT_TRUE(endpoint.ok());
    run.client = spawn_host_client(*endpoint, false, std::move(options));
    EXPECT_TRUE(run.next<ev::Connected>());
  }

  // Sends `c`, then a marker command, and returns the texts of the events between the two.
  std::vector<std::string> events_of(HostCommand c) {
    run.send(std::move(c));
    run.send(cmd::ListSessions{});
    const std::size_t start = run.cursor;
    auto marker = run.next<ev::SessionList>(10s);
    EXPECT_TRUE(marker) << "no marker event";
    std::vector<std::string> out;
    for (std::size_t i = start; i + 1 < run.cursor; ++i) out.push_back(event_text(run.seen[i]));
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

  ClientRun run;
};

}  // namespace veknative::protocol::testing
