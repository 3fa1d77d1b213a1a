#include "runtime/sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/text.hpp"

namespace veknative::runtime {

Status verify_file_sha256(const std::filesystem::path& file, std::string_view expected_in) {
  std::string expected = base::ascii_lower(base::trim_unicode(expected_in));
  bool hex = expected.size() == 64;
  for (char c : expected)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) hex = false;
  if (!hex) return err(fmt::format("invalid expected sha256 digest {}", expected));

  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return err(fmt::format("open {}: {} (os error {})", file.string(), std::strerror(e), e));
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(65536, 0);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      EVP_MD_CTX_free(ctx);
      return err(fmt::format("read {}: {} (os error {})", file.string(), std::strerror(e), e));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  std::string got;
  for (unsigned int i = 0; i < len; ++i) got += fmt::format("{:02x}", md[i]);
  if (got != expected)
    return err(fmt::format("installer checksum mismatch (安装包校验失败): expected sha256 {}, got {}", expected, got));
  return {};
}

}  // namespace veknative::runtime
