// Whether this test process has a library mapped: for the tests that a library is loaded only
// when used.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace vektest {

// True when a mapping's file name holds `name` ("libcurl.so", "libcrypto.so").
inline bool library_mapped(std::string_view name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace vektest
