// Any bytes as a reply body: decode as JSON (exceptions off), then read the envelope.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vek/wire/rpc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json reply = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded()) return 0;
  auto r = vek::wire::parse_unary_response(reply, "0b3c2a4e-5f61-4a7b-8c9d-0e1f2a3b4c5d", "session/list");
  if (r.ok()) {
    (void)r.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    (void)r.error().full_text();
  }
  return 0;
}
