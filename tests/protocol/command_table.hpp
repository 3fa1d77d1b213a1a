// A table of commands run one after the other against one fake Host.
#pragma once

#include <map>

#include "protocol/command_fixture.hpp"

namespace veknative::protocol::testing {

using nlohmann::json;
using fakes::FakeHost;
using fakes::RpcReply;

struct Row {
  HostCommand command;
  std::string method;
  std::optional<RpcReply> reply;  // queued before the command; the fake's default is null
  std::string args;
  std::vector<std::string> events;  // event texts, in order
};

inline void run_table(const std::vector<Row>& rows, const std::function<void(FakeHost&)>& setup = {}) {
  FakeHost host;
  if (setup) setup(host);
  for (const auto& r : rows)
    host.queue_rpc(r.method, r.reply ? *r.reply : RpcReply::ok(nullptr));
  CommandRun c(host);
  std::map<std::string, std::size_t> seen;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.method + " " + r.args);
    auto events = c.events_of(r.command);
    auto args = c.args_of(r.method);
    ASSERT_EQ(args.size(), ++seen[r.method]);
    EXPECT_EQ(args.back(), r.args);
    EXPECT_EQ(events, r.events);
  }
}

inline std::string text(HostEvent e) { return event_text(e); }


}  // namespace veknative::protocol::testing
