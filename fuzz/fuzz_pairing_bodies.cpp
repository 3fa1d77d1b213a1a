// The bodies a phone sends to the pairing API, through the readers of every route: whatever the
// bytes, a reader gives a record within its limits or a 400 error, and never crashes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pairing/pairing_bodies.hpp"

namespace {

namespace pairing = veknative::pairing;

void check_device(const pairing::DeviceBody& d) {
  if (d.id.empty() || d.id.size() > 128 || d.name.empty() || d.name.size() > 128) std::abort();
}

void check_error(const pairing::BodyError& e) {
  if (e.code != "bad_request" && e.code != "unsupported_version") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto r = pairing::read_claim_body(body)) {
    check_device(r->device);
    if (r->code.size() != 6 ||
        !std::all_of(r->code.begin(), r->code.end(), [](char c) { return c >= '0' && c <= '9'; }))
      std::abort();
  } else {
    check_error(r.error());
  }
  if (auto r = pairing::read_request_create_body(body))
    check_device(r->device);
  else
    check_error(r.error());
  if (auto r = pairing::read_request_status_body(body)) {
    if (r->request_id.empty() || r->device_id.empty()) std::abort();
  } else {
    check_error(r.error());
  }
  if (auto r = pairing::read_reconnect_body(body)) {
    if (r->host_id.empty() || r->device_id.empty() || r->secret.empty()) std::abort();
  } else {
    check_error(r.error());
  }
  return 0;
}
