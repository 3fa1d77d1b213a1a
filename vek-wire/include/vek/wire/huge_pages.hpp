// Huge pages for the large buffers a long message fills once (the read message, the parser's
// buffers): faulting in hundreds of megabytes 4 KiB at a time costs more than reading them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace vek::wire {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A buffer at least this large is asked for huge pages: past the largest block the C library's
// allocator ever serves from its heap, it is a mapping that goes whole with its owner, so no page
// of it outlives it (advice on heap memory could have the kernel fill whole huge pages there
// later, which stay).
inline constexpr std::size_t kHugePagesFrom = std::size_t{32} << 20;

// Asks for the whole huge pages within [data, data + bytes) to be backed by them, where the
// system gives them on request (advice only).
inline void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (from + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (from + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Has the pages of [data, data + bytes) given before they are written, by a few threads at once:
// for a buffer a long message is about to fill, the page faults (the system clearing each page)
// then overlap instead of coming one after another as the message is written; a machine whose
// memory is handed back to a host and asked for again on first use (a virtual machine's) spends
// most of a long message's time there otherwise. Keeps what the pages hold; where the system
// cannot give pages ahead, they are given as they are written, as before.
void fault_in(void* data, std::size_t bytes);

// Gives back the whole pages of [from, to) (their contents go; they read as zeros again).
void release_pages(void* from, void* to);

}  // namespace vek::wire
