#include "base/digest.hpp"

#include "vek/sys/hex.hpp"

// The digest's own functions (SHA256_Init and the rest), which OpenSSL 3 keeps beside the
// provider-based EVP ones it prefers: the EVP road loads the library's configuration and
// providers on first use, some 2 MB kept resident for the run, for digests of a few bytes (a
// token's, a caller's key).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace veknative::base {

std::string hex_lower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) vek::sys::append_hex(out, c);
  return out;
}

bool secure_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  SHA256_Final(md, &ctx);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
}

}  // namespace veknative::base
