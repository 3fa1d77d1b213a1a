// The comparison of secrets: equal only for the same bytes, whatever their length or where they
// differ (embedded zero bytes included, which a C-string comparison would stop at); SHA-256 digests
// against the standard's known values; the crypto library loaded by the first call.
#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"
#include "mapped_library.hpp"

namespace {

using veknative::base::secure_equal;

TEST(SecureEqual, SameBytesOnly) {
  using namespace std::string_literals;
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"0123456789abcdef", "0123456789abcdef", true},
      {"", "", true},
      {"0123456789abcdef", "1123456789abcdef", false},  // the first byte
      {"0123456789abcdef", "0123456789abcdee", false},  // the last byte
      {"0123456789abcdef", "0123456789abcde", false},   // a prefix
      {"", "x", false},
      {"ab\0cd"s, "ab\0ce"s, false},  // after a zero byte
      {"ab\0cd"s, "ab\0cd"s, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secure_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(secure_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Sha256Hex, KnownDigestsWhateverTheLength) {
  using veknative::base::sha256_hex;
  using namespace std::string_literals;
  struct Case {
    std::string bytes, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks' worth, and a zero byte inside.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a\0b"s, "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes.substr(0, 20);
}

// The crypto library is not linked: it is loaded by the first call into it, and its functions
// then answer as the library's own (this test program links no OpenSSL of its own either).
TEST(CryptoOnDemand, TheLibraryComesWithTheFirstCallAndAnswers) {
  using vektest::library_mapped;
  // ctest runs each test in a process of its own; run together, an earlier test has called in.
  if (library_mapped("libcrypto.so")) GTEST_SKIP() << "an earlier test of this process loaded the library";
  EXPECT_EQ(veknative::base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(library_mapped("libcrypto.so"));
  EXPECT_FALSE(library_mapped("libssl.so")) << "the TLS library comes with the first TLS call only";
  EXPECT_TRUE(secure_equal("same", "same"));
  EXPECT_FALSE(secure_equal("same", "sane"));
}

}  // namespace
