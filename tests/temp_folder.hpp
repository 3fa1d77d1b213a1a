// A folder of a test's own under the system's temporary folder, removed with all it holds when the
// object goes: also when a failed check ends the test early.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vektest {

// New and empty (mkdtemp: 0700), named <prefix><six random characters>, in `under` (the
// temporary folder unless told otherwise); it is the folder's path.
class TempFolder : public std::filesystem::path {
 public:
  explicit TempFolder(const std::string& prefix = "vek-test-",
                      const std::filesystem::path& under = std::filesystem::temp_directory_path())
      : std::filesystem::path(make(under / (prefix + "XXXXXX"))) {}
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(*this, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

 private:
  static std::filesystem::path make(const std::filesystem::path& template_path) {
    std::string pattern = template_path.string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
    return pattern;
  }
};

}  // namespace vektest
