// Blocks of their own for small objects that outlive what is built around them.
#include "toolkit/render/kept_pool.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace veknative::toolkit {

namespace {
struct KeptPool {
  static constexpr std::size_t kPerBlock = 64;
  std::mutex mutex;
  std::map<std::size_t, std::vector<std::byte*>> free;
  std::vector<std::unique_ptr<std::byte[]>> blocks;
};
KeptPool& kept_pool() {
  static KeptPool* pool = new KeptPool;  // outlives every object in it, however late it goes
  return *pool;
}
}  // namespace

void* kept_pool_take(std::size_t size) {
  KeptPool& k = kept_pool();
  std::lock_guard lock(k.mutex);
  auto& free = k.free[size];
  if (free.empty()) {
    k.blocks.push_back(std::make_unique<std::byte[]>(size * KeptPool::kPerBlock));
    for (std::size_t i = KeptPool::kPerBlock; i-- > 0;) free.push_back(k.blocks.back().get() + i * size);
  }
  std::byte* p = free.back();
  free.pop_back();
  return p;
}

void kept_pool_give(void* p, std::size_t size) {
  KeptPool& k = kept_pool();
  std::lock_guard lock(k.mutex);
  k.free[size].push_back(static_cast<std::byte*>(p));
}

}  // namespace veknative::toolkit
