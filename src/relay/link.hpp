// What the relay client hands to the link agent once a Host is registered: the agent's setup and
// a starter (by default the link agent of link_agent.hpp).
#pragma once

#include <filesystem>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "relay/client.hpp"
#include "relay/records.hpp"
#include "relay/wire.hpp"

namespace veknative::relay {

struct PathRoute {
  std::string prefix;
  std::uint16_t port = 0;
};

struct LinkAgentSetup {
  std::string link_url;
  std::string agent_token;
  std::string host_id;
  std::string host_addr;
  std::vector<PathRoute> routes;
  std::string advertised_authority;
  std::optional<std::string> machine_id;
  std::chrono::milliseconds ping_interval{15000};
  std::uint32_t token_epoch = 1;
  std::uint16_t host_port = 0;
};

// A running link agent; dropping it ends the agent.
class LinkAgentHandle {
 public:
  virtual ~LinkAgentHandle() = default;
};

using LinkAgentStarter = std::function<std::unique_ptr<LinkAgentHandle>(LinkAgentSetup, std::shared_ptr<RelayShared>)>;
// The starter the relay client uses; tests may replace it.
void set_link_agent_starter(LinkAgentStarter starter);
LinkAgentStarter link_agent_starter();

// Where the default starter's link agents find this process's cast server (its loopback port and
// control token) when a phone casts over the relay; unset, such a request is "cast_unavailable".
// `allowed` says whether the cast mode lets phones cast over the relay (none: the environment's
// VEK_CAST_SERVICE alone decides).
struct CastControlInfo;
void set_cast_control_source(std::function<std::optional<CastControlInfo>()> source,
                             std::function<bool()> allowed = {});

// The link agent's WebSocket URL: link.url with its path up to "/hosts/" and "/agent" (or the
// base URL with "/link/agent"), scheme ws/wss, query "hostId=…".
Result<std::string, std::string> link_agent_url(const std::optional<std::string>& link_url, std::string_view base_url,
                                                std::string_view host_id);
// The port of "host[:port]" read as an http authority (80 when none).
std::optional<std::uint16_t> authority_port(std::string_view text);

// The guest server's port as collab.json sets it (its "lan" section), the default 17882 when the
// file is missing, unreadable or holds no valid port; a stored 0 means the default too, as it does
// for the guest server itself.
std::uint16_t collab_guest_port(const std::filesystem::path& collab_json);

// Builds the setup (none without an agent credential) or an error text. "/c" is forwarded to
// `collab_port` (no route when it is 0).
Result<std::optional<LinkAgentSetup>, std::string> prepare_link_agent(const RelayClientConfig& config,
                                                                      const RegisterReply& reply,
                                                                      const std::optional<RelayHostBinding>& binding,
                                                                      const std::optional<AgentCredential>& credential,
                                                                      std::uint16_t collab_port);

}  // namespace veknative::relay
