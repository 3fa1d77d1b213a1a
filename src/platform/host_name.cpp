#include "platform/host_name.hpp"

#include "base/text.hpp"

#ifdef _WIN32
#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace veknative::platform {

std::optional<std::string> system_host_name() {
  std::string name;
#ifdef _WIN32
  if (const char* v = std::getenv("COMPUTERNAME")) name = v;
#else
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  name = buf;
#endif
  std::string trimmed(base::trim_unicode(name));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace veknative::platform
