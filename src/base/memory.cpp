#include "base/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veknative::base {

void return_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void return_freed_blocks_promptly() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
  ::mallopt(M_MXFAST, 0);
#endif
}

}  // namespace veknative::base
