// The input batch files the Host's bridge plugin writes for the phone preview (the folder is open
// to any writer): whatever the bytes, the reader returns at most 64 events, each of which passes
// the validation the consumers apply again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "phone_preview/input_event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace phone_preview = veknative::phone_preview;
  const auto events = phone_preview::read_input_batch(std::string_view(reinterpret_cast<const char*>(data), size));
  if (events.size() > phone_preview::kMaxBatchEvents) std::abort();
  for (const auto& e : events)
    if (!phone_preview::validate_input_event(e)) std::abort();
  return 0;
}
