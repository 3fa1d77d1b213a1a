// Passcodes, tokens and their digests. Passcodes exist only as salted PBKDF2 verifiers; link and
// session tokens reach the disk only as SHA-256 digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace veknative::collab {

// Fills the buffer with random bytes; throws std::runtime_error("operating system randomness")
// when the source fails. The default reads the operating system's source (RAND_bytes).
using RandomBytes = std::function<void(unsigned char* out, std::size_t n)>;
const RandomBytes& system_random();

inline constexpr std::uint32_t kPasscodeIterations = 120000;

struct PasscodeHash {
  std::array<unsigned char, 32> hash{};
  std::array<unsigned char, 16> salt{};
  std::uint32_t iterations = kPasscodeIterations;
};

// `length` characters drawn from the alphabet's characters (Unicode scalar values) by rejection
// sampling of single random bytes, so every character is equally likely. An alphabet of more than
// 256 characters draws from its first 256 (a byte cannot index more), so generation always ends.
// Throws std::invalid_argument("passcode alphabet must not be empty") for an empty alphabet.
std::string generate_passcode(std::size_t length, std::string_view alphabet,
                              const RandomBytes& random = system_random());

// The ASCII letters and digits of the text, in order, letters in upper case.
std::string normalize_passcode(std::string_view typed);

PasscodeHash hash_passcode(std::string_view passcode, const RandomBytes& random = system_random());
// PBKDF2 of the normalised text under the stored salt and count, compared in constant time.
bool verify_passcode(const PasscodeHash& stored, std::string_view typed);
// The PBKDF2-HMAC-SHA256 output for the normalised passcode, salt and count.
std::array<unsigned char, 32> passcode_pbkdf2(std::string_view passcode, const unsigned char* salt,
                                              std::size_t salt_len, std::uint32_t iterations);

// 32 random bytes in unpadded URL-safe Base64: always 43 characters.
std::string new_link_token(const RandomBytes& random = system_random());
// The token's digest as stored: SHA-256, 64 lower-case hexadecimal digits.
std::string token_hash(std::string_view token);

}  // namespace veknative::collab
