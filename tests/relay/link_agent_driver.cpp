// Runs one link agent for the link tests until its standard input closes. The setup comes as JSON
// in the first argument: link_url, agent_token, host_id, host_addr, advertised_authority,
// host_port, token_epoch, machine_id, ping_ms, routes [[prefix, port]], ca_file, cast
// {port, token}, and the limits connect_ms, hello_ms, idle_ms, backoff_ms.
#include <unistd.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "relay/link_agent.hpp"

int main(int argc, char** argv) {
  using namespace veknative;
  using nlohmann::json;
  if (argc < 2) {
    std::cerr << "usage: link_agent_driver SETUP_JSON\n";
    return 2;
  }
  base::LogSetup log;
  log.background = true;
  base::init_logging(log);
  json j = json::parse(argv[1]);
  relay::LinkAgentSetup s;
  s.link_url = j.value("link_url", "");
  s.agent_token = j.value("agent_token", "");
  s.host_id = j.value("host_id", "h1");
  s.host_addr = j.value("host_addr", "");
  s.advertised_authority = j.value("advertised_authority", "");
  s.host_port = j.value("host_port", 0);
  s.token_epoch = j.value("token_epoch", 1u);
  if (j.contains("machine_id")) s.machine_id = j["machine_id"].get<std::string>();
  s.ping_interval = std::chrono::milliseconds(j.value("ping_ms", 15000));
  for (const auto& r : j.value("routes", json::array()))
    s.routes.push_back({r[0].get<std::string>(), r[1].get<std::uint16_t>()});
  relay::LinkAgentOptions o;
  o.ca_file = j.value("ca_file", "");
  o.timings.connect_timeout = std::chrono::milliseconds(j.value("connect_ms", 15000));
  o.timings.hello_timeout = std::chrono::milliseconds(j.value("hello_ms", 15000));
  o.timings.idle_limit = std::chrono::milliseconds(j.value("idle_ms", 90000));
  o.timings.backoff_unit = std::chrono::milliseconds(j.value("backoff_ms", 1000));
  if (j.contains("cast")) {
    relay::CastControlInfo info{j["cast"].value("port", std::uint16_t{0}), j["cast"].value("token", ""),
                                j["cast"].value("caller_key", "")};
    o.cast_control = [info] { return std::optional<relay::CastControlInfo>(info); };
  }
  relay::LinkAgent agent(std::move(s), std::move(o));
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
