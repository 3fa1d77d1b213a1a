#include "collab/owner/security.hpp"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/digest.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

const RandomBytes& system_random() {
  static const RandomBytes source = [](unsigned char* out, std::size_t n) {
    if (n > 0 && RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("operating system randomness");
  };
  return source;
}

std::string generate_passcode(std::size_t length, std::string_view alphabet, const RandomBytes& random) {
  std::vector<std::string_view> chars;
  for (std::size_t pos = 0; pos < alphabet.size() && chars.size() < 256;) {
    const std::size_t start = pos;
    (void)base::utf8_next(alphabet, pos);
    chars.push_back(alphabet.substr(start, pos - start));
  }
  if (chars.empty()) throw std::invalid_argument("passcode alphabet must not be empty");
  const unsigned n = static_cast<unsigned>(chars.size());
  const unsigned zone = 256 - (256 % n);
  std::string out;
  std::size_t taken = 0;
  while (taken < length) {
    unsigned char b = 0;
    random(&b, 1);
    if (b >= zone) continue;
    out.append(chars[b % n]);
    ++taken;
  }
  return out;
}

std::string normalize_passcode(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

std::array<unsigned char, 32> passcode_pbkdf2(std::string_view passcode, const unsigned char* salt,
                                              std::size_t salt_len, std::uint32_t iterations) {
  std::array<unsigned char, 32> out{};
  const std::string pw = normalize_passcode(passcode);
  PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), salt, static_cast<int>(salt_len),
                    static_cast<int>(iterations > 0x7fffffffU ? 0x7fffffffU : iterations), EVP_sha256(),
                    static_cast<int>(out.size()), out.data());
  return out;
}

PasscodeHash hash_passcode(std::string_view passcode, const RandomBytes& random) {
  PasscodeHash h;
  random(h.salt.data(), h.salt.size());
  h.iterations = kPasscodeIterations;
  h.hash = passcode_pbkdf2(passcode, h.salt.data(), h.salt.size(), h.iterations);
  return h;
}

bool verify_passcode(const PasscodeHash& stored, std::string_view typed) {
  const auto got = passcode_pbkdf2(typed, stored.salt.data(), stored.salt.size(), stored.iterations);
  return base::secure_equal(std::string_view(reinterpret_cast<const char*>(got.data()), got.size()),
                            std::string_view(reinterpret_cast<const char*>(stored.hash.data()), stored.hash.size()));
}

std::string new_link_token(const RandomBytes& random) {
  unsigned char raw[32];
  random(raw, sizeof raw);
  unsigned char encoded[48] = {};
  const int n = EVP_EncodeBlock(encoded, raw, sizeof raw);
  OPENSSL_cleanse(raw, sizeof raw);
  std::string out(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
  OPENSSL_cleanse(encoded, sizeof encoded);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

std::string token_hash(std::string_view token) { return base::sha256_hex(token); }

}  // namespace veknative::collab
