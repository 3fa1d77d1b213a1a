#include "net/address_group.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace veknative::net {

std::string network_of(std::string_view address) {
  if (address.size() >= INET6_ADDRSTRLEN) return std::string(address);
  char text[INET6_ADDRSTRLEN] = {};
  std::memcpy(text, address.data(), address.size());
  unsigned char bytes[16] = {};
  char out[INET6_ADDRSTRLEN] = {};
  auto v4 = [&](const unsigned char* b) {
    unsigned char masked[4] = {b[0], b[1], b[2], 0};
    ::inet_ntop(AF_INET, masked, out, sizeof out);
    return std::string(out) + "/24";
  };
  if (::inet_pton(AF_INET, text, bytes) == 1) return v4(bytes);
  if (::inet_pton(AF_INET6, text, bytes) != 1) return std::string(address);
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) return v4(bytes + 12);
  std::memset(bytes + 8, 0, 8);
  ::inet_ntop(AF_INET6, bytes, out, sizeof out);
  return std::string(out) + "/64";
}

bool is_loopback(std::string_view address) {
  if (address.size() >= INET6_ADDRSTRLEN) return false;
  char text[INET6_ADDRSTRLEN] = {};
  std::memcpy(text, address.data(), address.size());
  unsigned char bytes[16] = {};
  if (::inet_pton(AF_INET, text, bytes) == 1) return bytes[0] == 127;
  if (::inet_pton(AF_INET6, text, bytes) != 1) return false;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes, kLoopback, 16) == 0 || (std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127);
}

}  // namespace veknative::net
