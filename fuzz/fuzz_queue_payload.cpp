// The queue store's stored documents as a damaged or foreign database row holds them: the payload
// of a prompt with attachments, and the file names of a queue row. Whatever the bytes, a payload
// that reads writes again, and what it writes reads back as the same payload; the same for a list
// of file names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "queue_store/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace qs = veknative::queue_store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto payload = qs::read_payload_json(text)) {
    auto written = qs::write_payload_json(*payload);
    if (!written) std::abort();
    auto again = qs::read_payload_json(*written);
    if (!again || !(*again == *payload)) std::abort();
  }
  const auto names = qs::read_file_names(text);
  if (qs::read_file_names(qs::write_file_names(names)) != names) std::abort();
  return 0;
}
