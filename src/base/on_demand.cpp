#include "base/on_demand.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace veknative::base::on_demand {

namespace {

void* library(const char* soname, const char* what) {
  // Kept to the process's end, never destroyed: a job still running on a pool's thread while the
  // program's statics go (a store written as the program ends) may still call through.
  static auto& mutex = *new std::mutex;
  static auto& opened = *new std::vector<std::pair<const char*, void*>>;
  std::lock_guard lock(mutex);
  for (const auto& [name, handle] : opened)
    if (std::strcmp(name, soname) == 0) return handle;
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "VEKNative cannot load the %s library (%s): %s\n", what, soname, dlerror());
    std::abort();
  }
  opened.emplace_back(soname, handle);
  return handle;
}

}  // namespace

void* symbol(const char* soname, const char* what, const char* name) {
  void* found = dlsym(library(soname, what), name);
  if (!found) {
    std::fprintf(stderr, "VEKNative cannot find %s in the %s library: %s\n", name, what, dlerror());
    std::abort();
  }
  return found;
}

}  // namespace veknative::base::on_demand
