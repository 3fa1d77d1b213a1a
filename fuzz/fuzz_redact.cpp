// Outside text on its way to a log line: secrets redacted, then escaped. Any bytes of any length
// go through without a crash, the escaped line holds no control character, and its length stays
// within the escaper's bound however long the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string red = veknative::base::redact_secrets(in);
  // Only values are replaced, each by "<redacted>": every cut-out span was at least empty.
  if (red.size() > in.size() + 10 * (in.size() / 2 + 1)) std::abort();
  const std::string line = veknative::base::log_escape(red, 64);
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) std::abort();
  if (line.size() > 64 * 16 + 3) std::abort();
  return 0;
}
