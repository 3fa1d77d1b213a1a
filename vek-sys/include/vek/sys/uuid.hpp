// Random UUIDs of version 4 from the operating system's random source.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vek::sys {

using UuidBytes = std::array<std::uint8_t, 16>;

// Sixteen random bytes with the version (4) and variant (10xx) bits set. Thread-safe.
UuidBytes new_uuid_v4();

// Sixteen bytes of a random source of one's own with those bits set.
UuidBytes as_uuid_v4(UuidBytes random);

// A new random UUID written "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx": the ids the program mints.
std::string new_uuid();

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
std::string uuid_hyphenated(const UuidBytes& u);

// The 32 lower-case hexadecimal digits without hyphens.
std::string uuid_simple(const UuidBytes& u);

// Fills `out` with `n` random bytes from the operating system. Thread-safe.
void random_bytes(std::uint8_t* out, std::size_t n);

}  // namespace vek::sys
