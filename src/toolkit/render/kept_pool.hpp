// Small objects that outlive what is built around them, kept in blocks of their own.
#pragma once

#include <cstddef>

namespace veknative::toolkit {

// Memory for small objects made among much larger ones that go before them (the state of a row
// that lets go of its subtree at rest, an entry naming a reply's cache): from the heap they would
// each keep the pages of what went around them from going back to the system. Blocks are never
// returned; freed slots are used again.
void* kept_pool_take(std::size_t size);
void kept_pool_give(void* p, std::size_t size);

template <class T>
struct KeptPoolAllocator {
  using value_type = T;
  KeptPoolAllocator() = default;
  template <class U>
  KeptPoolAllocator(const KeptPoolAllocator<U>&) {}  // NOLINT(google-explicit-constructor)
  static constexpr std::size_t bytes(std::size_t n) { return (sizeof(T) * n + 15) / 16 * 16; }
  T* allocate(std::size_t n) { return static_cast<T*>(kept_pool_take(bytes(n))); }
  void deallocate(T* p, std::size_t n) { kept_pool_give(p, bytes(n)); }
  template <class U>
  bool operator==(const KeptPoolAllocator<U>&) const {
    return true;
  }
};

}  // namespace veknative::toolkit
