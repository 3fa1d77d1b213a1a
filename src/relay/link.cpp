#include "relay/link.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "relay/link_agent.hpp"

namespace veknative::relay {

namespace {

std::mutex g_starter_mutex;
LinkAgentStarter g_starter;

Result<void, std::string> to_websocket_scheme(boost::urls::url& u) {
  std::string scheme(u.scheme());
  if (scheme == "ws" || scheme == "wss") return {};
  if (scheme == "http") {
    u.set_scheme("ws");
    return {};
  }
  if (scheme == "https") {
    u.set_scheme("wss");
    return {};
  }
  return err(fmt::format("unsupported relay scheme {}", scheme));
}

}  // namespace

namespace {
std::mutex g_cast_control_mutex;
std::function<std::optional<CastControlInfo>()> g_cast_control;
std::function<bool()> g_cast_allowed;
}  // namespace

void set_cast_control_source(std::function<std::optional<CastControlInfo>()> source, std::function<bool()> allowed) {
  std::lock_guard lock(g_cast_control_mutex);
  g_cast_control = std::move(source);
  g_cast_allowed = std::move(allowed);
}

void set_link_agent_starter(LinkAgentStarter starter) {
  std::lock_guard lock(g_starter_mutex);
  g_starter = std::move(starter);
}

LinkAgentStarter link_agent_starter() {
  std::lock_guard lock(g_starter_mutex);
  if (g_starter) return g_starter;
  return [](LinkAgentSetup setup, std::shared_ptr<RelayShared>) -> std::unique_ptr<LinkAgentHandle> {
    LinkAgentOptions options;
    {
      std::lock_guard lock(g_cast_control_mutex);
      options.cast_control = g_cast_control;
      options.cast_allowed = g_cast_allowed;
    }
    return std::make_unique<LinkAgent>(std::move(setup), std::move(options));
  };
}

std::optional<std::uint16_t> authority_port(std::string_view text) {
  std::string_view t = base::trim_unicode(text);
  if (t.empty()) return std::nullopt;
  auto u = boost::urls::parse_uri(std::string("http://") + std::string(t));
  if (!u || !u->has_authority() || u->host().empty()) return std::nullopt;
  if (u->has_port()) {
    if (u->port().empty()) return std::uint16_t{80};
    return u->port_number() == 0 && u->port() != "0" ? std::nullopt : std::optional<std::uint16_t>(u->port_number());
  }
  return std::uint16_t{80};
}

Result<std::string, std::string> link_agent_url(const std::optional<std::string>& link_url, std::string_view base_url,
                                                std::string_view host_id) {
  boost::urls::url u;
  if (link_url && !base::trim_unicode(*link_url).empty()) {
    auto parsed = boost::urls::parse_uri(base::trim_unicode(*link_url));
    if (!parsed) return err(fmt::format("invalid link.url: {}", parsed.error().message()));
    u = *parsed;
    std::string path(u.path());
    auto cut = path.find("/hosts/");
    std::string prefix = cut == std::string::npos ? path : path.substr(0, cut);
    if (prefix.empty()) prefix = "/link";
    u.set_path(prefix + "/agent");
  } else {
    auto parsed = boost::urls::parse_uri(base_url);
    if (!parsed) return err(fmt::format("invalid relay base: {}", parsed.error().message()));
    u = *parsed;
    u.set_path("/link/agent");
  }
  VEK_TRY(to_websocket_scheme(u));
  u.remove_query();
  u.params().append({"hostId", std::string(host_id)});
  u.remove_fragment();
  return std::string(u.buffer());
}

std::uint16_t collab_guest_port(const std::filesystem::path& collab_json) {
  constexpr std::uint16_t kDefault = 17882;
  std::ifstream in(collab_json, std::ios::binary);
  if (!in) return kDefault;
  const auto doc =
      nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  if (!doc.is_object()) return kDefault;
  const auto lan = doc.find("lan");
  if (lan == doc.end() || !lan->is_object()) return kDefault;
  const auto port = lan->find("port");
  if (port == lan->end() || !port->is_number_unsigned()) return kDefault;
  const auto value = port->get<std::uint64_t>();
  return value == 0 || value > 65535 ? kDefault : static_cast<std::uint16_t>(value);
}

Result<std::optional<LinkAgentSetup>, std::string> prepare_link_agent(const RelayClientConfig& config,
                                                                      const RegisterReply& reply,
                                                                      const std::optional<RelayHostBinding>& binding,
                                                                      const std::optional<AgentCredential>& credential,
                                                                      std::uint16_t collab_port) {
  if (!credential) return std::optional<LinkAgentSetup>{};
  std::string host_addr;
  if (binding) {
    std::string v = binding->host_authority ? *binding->host_authority
                    : binding->upstream     ? *binding->upstream
                                            : "127.0.0.1:3080";
    if (!base::trim_unicode(v).empty()) host_addr = v;
  }
  if (host_addr.empty() && reply.upstream && !base::trim_unicode(*reply.upstream).empty()) host_addr = *reply.upstream;
  if (host_addr.empty())
    return err(
        std::string("link agent needs the host address, but neither the local binding nor the control plane "
                    "supplied one"));
  auto port = authority_port(host_addr);
  if (!port) return err(fmt::format("host upstream {} has no port; link agent needs host:port", host_addr));
  std::optional<std::string> advertised = reply.trusted_host  ? reply.trusted_host
                                          : reply.public_host ? reply.public_host
                                                              : config.trusted_host;
  if (!advertised) return err(std::string("control plane returned neither trustedHost nor publicHost"));
  LinkAgentSetup s;
  s.link_url = VEK_TRY(link_agent_url(reply.link_url, config.base_url, reply.host_id));
  s.agent_token = credential->agent_token;
  s.host_id = reply.host_id;
  s.host_addr = host_addr;
  if (collab_port != 0) s.routes.push_back(PathRoute{"/c", collab_port});
  s.advertised_authority = *advertised;
  if (binding) s.machine_id = binding->machine_id;
  s.token_epoch = credential->token_epoch;
  s.host_port = *port;
  return std::optional<LinkAgentSetup>{std::move(s)};
}

}  // namespace veknative::relay
