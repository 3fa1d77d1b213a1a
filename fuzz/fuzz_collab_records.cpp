// The collaboration store's rows and log lines as a damaged or foreign file holds them: a space's
// stored record (the first byte even) and a line of the webhook delivery log (odd). Whatever the
// bytes, a record that reads writes again and reads back as the same record; a delivery entry's
// payload, when there is one, is JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "collab/owner/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace collab = veknative::collab;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto record = collab::read_space_record(text);
    if (!record) return 0;
    const std::string written = collab::write_space_record(*record);
    auto again = collab::read_space_record(written);
    if (!again || !(*again == *record)) std::abort();
  } else if (auto entry = collab::read_delivery_entry(text); entry && entry->payload) {
    if (nlohmann::json::parse(*entry->payload, nullptr, false).is_discarded()) std::abort();
  }
  return 0;
}
