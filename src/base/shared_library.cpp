#include "base/shared_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace veknative::base {

Result<SharedLibrary, std::string> SharedLibrary::open(const char* name) {
  // The library's own dependencies are bound as they are called, like those linked at start.
  void* handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* cause = ::dlerror();
    return err(fmt::format("cannot load {}: {}", name, cause ? cause : "unknown error"));
  }
  return SharedLibrary(handle, name);
}

void SharedLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

Result<void*, std::string> SharedLibrary::find(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  if (!address) return err(fmt::format("{} has no {}", name_, symbol));
  return address;
}

}  // namespace veknative::base
