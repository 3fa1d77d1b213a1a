// The input batch files the Host's bridge plugin writes for the phone preview (the folder is open
// to any writer): whatever the bytes, the reader returns at most 64 events, each of which passes
// the validation the consumers apply again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "preview/input_event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace preview = veknative::preview;
  const auto events = preview::read_input_batch(std::string_view(reinterpret_cast<const char*>(data), size));
  if (events.size() > preview::kMaxBatchEvents) std::abort();
  for (const auto& e : events)
    if (!preview::validate_input_event(e)) std::abort();
  return 0;
}
