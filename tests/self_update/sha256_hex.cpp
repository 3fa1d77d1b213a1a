// The digest the update tests compare with, from OpenSSL rather than the program's own code. Apart
// from the release server so that a walk can use the server without mapping the crypto library.
#include <openssl/evp.h>

#include "self_update/release_server.hpp"

namespace vektest {

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace vektest
