// The link agent: one WebSocket to the relay on which the relay opens numbered channels, each one
// HTTP request or one WebSocket of a phone, carried to the local Host (or the service a path
// route names). One joined thread; dropping the agent ends every wait at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "relay/link.hpp"

namespace veknative::relay {

struct LinkError {
  enum class Kind { Config, Transport, Protocol, Host };
  Kind kind = Kind::Transport;
  std::string text;
  // The text with its kind's prefix, as the relay and the log see it.
  std::string full() const;
};

using LinkHeaders = std::vector<std::pair<std::string, std::string>>;

// Compact JSON, members in ascending name order; fails with "encode frame: …".
Result<std::string, LinkError> encode_link_json(const nlohmann::json& frame);
std::string link_hello(const LinkAgentSetup& setup);
LinkHeaders headers_from_json(const nlohmann::json& value);
// `channelId` as a non-negative integer, cut to its low 32 bits.
std::optional<std::uint32_t> link_channel_id(const nlohmann::json& frame);
std::string encode_data_frame(std::uint32_t channel, std::uint8_t kind, std::string_view payload);
struct DataFrame {
  std::uint32_t channel = 0;
  std::uint8_t kind = 0;
  std::string_view payload;
};
std::optional<DataFrame> decode_data_frame(std::string_view message);

bool route_prefix_matches(std::string_view path, std::string_view prefix);
std::string resolve_upstream_authority(const LinkAgentSetup& setup, std::string_view path);
bool is_cast_path(std::string_view path);
// Every byte a tab or at least 0x20, none 0x7F.
bool link_header_value_ok(std::string_view value);

struct CastTarget {
  std::string authority;
  std::string token;
  std::string caller_key;  // see CastControlInfo
};
enum class CastLookupKind { Found, CastDisabled, CastUnavailable };
struct CastTargetLookup {
  CastLookupKind kind = CastLookupKind::CastUnavailable;
  CastTarget target;
};
// The cast control server's port and token, when one runs.
struct CastControlInfo {
  std::uint16_t port = 0;
  std::string token;
  // Sent as "X-VEK-Caller: <key> relay" with every cast request, so that the server counts wrong
  // codes of relay callers apart from those of phones on the LAN; empty: no such header. The
  // relay's frames say nothing of the phone's address. A caller header the phone sends never
  // passes.
  std::string caller_key;
};
// Whether the cast mode allows casting over the relay (`allowed`; none: VEK_CAST_SERVICE decides,
// allowing it unless it names "off" or "lan"), then the control server `control` reports.
CastTargetLookup local_cast_target(const std::function<std::optional<CastControlInfo>()>& control,
                                   const std::function<bool()>& allowed = {});

// Limits of the link; tests shorten them.
struct LinkTimings {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds hello_timeout{15000};
  std::chrono::milliseconds idle_limit{90000};
  std::chrono::milliseconds backoff_unit{1000};  // the back-off runs 1, 2, 4 … 30 of these
};

struct LinkAgentOptions {
  LinkTimings timings;
  std::string ca_file;                                           // wss: trust only this bundle (tests)
  std::function<std::optional<CastControlInfo>()> cast_control;  // none: no cast control server
  std::function<bool()> cast_allowed;  // the cast mode allows the relay; none: VEK_CAST_SERVICE decides
  // Told of every back-off wait, in units, before it starts.
  std::function<void(int units)> on_backoff;
};

class LinkAgent final : public LinkAgentHandle {
 public:
  LinkAgent(LinkAgentSetup setup, LinkAgentOptions options = {});
  ~LinkAgent() override;
  LinkAgent(const LinkAgent&) = delete;
  LinkAgent& operator=(const LinkAgent&) = delete;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The next back-off after `units` (doubling, at most 30).
int next_link_backoff(int units);

}  // namespace veknative::relay
