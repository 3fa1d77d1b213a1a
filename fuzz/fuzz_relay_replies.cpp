// Control-plane replies as a relay sends them: the status and body judged as every reply is, and
// a reply that passes read as a registration, a rotation and a heartbeat answer. A registration
// that comes back names a host. The first two bytes give the status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "relay/error.hpp"
#include "relay/wire.hpp"

namespace vr = veknative::relay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const long status = 100 + (data[0] << 8 | data[1]) % 500;
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  auto reply = vr::read_control_plane_reply(status, body, "heartbeat");
  if (!reply) {
    const vr::RelayError& e = reply.error();
    (void)e.display();
    (void)vr::is_transient_failure(e);
    (void)vr::is_host_not_found(e);
    (void)vr::is_auth_rejection(e);
    return 0;
  }
  if (status < 200 || status > 299) std::abort();
  if (auto reg = vr::read_register_reply(*reply); reg && reg->host_id.empty()) std::abort();
  (void)vr::read_rotate_reply(*reply);
  (void)vr::read_heartbeat_reply(*reply);
  return 0;
}
