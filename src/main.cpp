// VEKNative entry point.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "VEKNative - desktop client of the vek coding-agent Host\n"
    "\n"
    "Usage: veknative [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h, --help       Print this help and exit\n"
    "  -V, --version    Print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("veknative %s\n", VEKNATIVE_VERSION);
      return 0;
    }
  }
  std::fputs(kUsage, stdout);
  return 0;
}
