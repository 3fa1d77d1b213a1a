// Huge pages for the large buffers a long message fills once (the read message, the parser's
// buffers): faulting in hundreds of megabytes 4 KiB at a time costs more than reading them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/mman.h>

namespace vek::sys {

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

// Gives back the whole pages of [from, to) (their contents go; they read as zeros again).
void release_pages(void* from, void* to);

// What became of pages asked to move.
enum class PagesMoved {
  moved,      // `to` holds what `from` held
  not_moved,  // the system moves no pages so: `to` holds zeros or what it held
  room_lost,  // not moved, and `to` could not be kept mapped: it must not be touched
};

// Moves the pages of [from, from + bytes) to [to, to + bytes) (both on page bounds; whole huge
// pages move as they are where both are on huge-page bounds) instead of the ones there: memory
// already given and filled once serves again without the system clearing fresh pages for it.
// `from` then reads as zeros, as if given back; what `to` held goes. Neither range may be read or
// written by another thread meanwhile.
PagesMoved move_pages(void* from, void* to, std::size_t bytes);

// Has the pages of [data, data + bytes) given from the front on by a few threads of its own while
// the caller goes on, say filling them from the front: the page faults (the system clearing each
// page) then overlap with the writing instead of coming one after another as it writes, and the
// writer need not wait for all of them first; a machine whose memory is handed back to a host and
// asked for again on first use (a virtual machine's) spends most of a long message's time there
// otherwise. Never changes what a page holds, so the writer may write all the while (where the
// system cannot give pages on request nothing is done: the writes give them, as they would).
// With `ahead`, no page is given more than that far past the place the writer last said it
// `reached` (the start at first): the pages a writer may never fill are not asked for long before
// it might. Stops after the stretch in hand once `stop` is called or it is destroyed, its threads
// joined then: the memory must stay mapped until that returns.
class PagesAhead {
 public:
  PagesAhead() noexcept;
  PagesAhead(void* data, std::size_t bytes, std::size_t ahead = 0);
  PagesAhead(PagesAhead&&) noexcept;
  PagesAhead& operator=(PagesAhead&&) noexcept;
  ~PagesAhead();
  void reached(const void* at);
  void stop();

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace vek::sys
