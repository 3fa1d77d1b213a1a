#include "vek/sys/uuid.hpp"

#include "vek/sys/hex.hpp"

#if defined(__linux__)
#include <sys/random.h>

#include <cerrno>
#else
#include <openssl/rand.h>
#endif

#include <stdexcept>

namespace vek::sys {

void random_bytes(std::uint8_t* out, std::size_t n) {
  if (n == 0) return;
#if defined(__linux__)
  // The kernel's random source directly: the crypto library's generator would load its
  // configuration and providers (megabytes of the process kept resident) for a few bytes an id.
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the operating system's random source failed");
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
#else
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    // The OS random source failing is not recoverable for ids that must be unique.
    throw std::runtime_error("the operating system's random source failed");
  }
#endif
}

UuidBytes as_uuid_v4(UuidBytes u) {
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0f) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3f) | 0x80);
  return u;
}

UuidBytes new_uuid_v4() {
  UuidBytes u{};
  random_bytes(u.data(), u.size());
  return as_uuid_v4(u);
}

std::string new_uuid() { return uuid_hyphenated(new_uuid_v4()); }

std::string uuid_simple(const UuidBytes& u) {
  std::string out;
  out.reserve(32);
  for (auto b : u) append_hex(out, b);
  return out;
}

std::string uuid_hyphenated(const UuidBytes& u) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, u[i]);
  }
  return out;
}

}  // namespace vek::sys
