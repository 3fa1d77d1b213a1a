// Request bodies sent to the cast routes that take one, with the owner's token, on a cast folder
// of the target's own: whatever the bytes, the route answers with a JSON object (an error member
// for a refusal) and a status of the table, and never crashes. A first byte of 250 or more reads
// the rest as a media upload's body both ways instead: taken out of its buffer, it must read as
// the whole body does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cast/deck_build.hpp"
#include "cast_fuzz_state.hpp"
#include "cast_server/routes.hpp"

namespace {

namespace cs = veknative::cast_server;

const cs::CastServerState& state() {
  static const cs::CastServerState s = vek_fuzz::cast_state_in_own_folder([](cs::CastServerState&) {});
  return s;
}

// The routes whose bodies need neither the page renderer nor a converter.
constexpr const char* kTargets[] = {
    "/api/devices/qr",
    "/api/cast/grants/claim",
    "/api/devices/approve",
    "/api/cast/grants",
    "/api/cast/consent",
    "/api/cast/displays",
    "/api/cast/sessions",
    "/api/cast/sessions/s1/annotations",
    "/api/cast/sessions/s1/targets",
    "/api/cast/sessions/s1/control",
};

void media_body_both_ways(std::string_view text) {
  auto whole = veknative::cast::read_create_media_body(text);
  std::string body(text);
  auto taken = veknative::cast::take_create_media_body(body);
  if (whole.ok() != taken.ok()) std::abort();
  if (!whole.ok()) {
    if (body != text) std::abort();
    return;
  }
  if (taken->name != whole->name || taken->data != whole->data || taken->display_id != whole->display_id ||
      taken->title != whole->title)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] >= 250) {
    media_body_both_ways(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
  veknative::net::Request r;
  r.method = "POST";
  r.target = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
  r.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  r.peer_address = "127.0.0.1";
  r.headers.emplace_back("Authorization", "Bearer " + state().token);
  r.headers.emplace_back("Content-Type", "application/json");
  auto reply = cs::route_cast_request_now(std::move(r), state());
  static const std::set<int> kStatus = {200, 400, 403, 404, 409, 410, 413, 429, 500};
  if (!kStatus.count(reply.status)) std::abort();
  auto value = nlohmann::json::parse(reply.body, nullptr, false);
  if (!value.is_object()) std::abort();
  if (reply.status != 200 && !value.contains("error") && !value.contains("outcome")) std::abort();
  return 0;
}
