#include "vek/sys/huge_pages.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace vek::sys {

namespace {

// Threads that give pages at once, besides the writer: more than a few add little, as clearing
// pages soon waits on memory rather than on the processor.
constexpr std::size_t kHelpers = 3;

std::uintptr_t page_size() {
  static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
  return size;
}

}  // namespace

// The helpers take stretches of a huge page each, front to back, from a shared count.
struct PagesAhead::Run {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
  std::uintptr_t base = 0;               // the huge-page bound at or before `first`
  std::size_t ahead = 0;                 // 0: no bound
  std::atomic<std::uintptr_t> bound{0};  // no page at or past it is given yet
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  std::vector<std::jthread> helpers;

  void give() {
#if defined(MADV_POPULATE_WRITE)
    while (!stopping.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      const std::uintptr_t from = std::max(first, base + i * kHugePage);
      const std::uintptr_t to = std::min(last, base + (i + 1) * kHugePage);
      if (from >= last) return;
      for (std::uintptr_t b = bound.load(); to > b; b = bound.load()) bound.wait(b);
      if (stopping.load(std::memory_order_relaxed)) return;
      // Where the system has no such advice, or no memory to give now, the writes give the pages.
      if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) {
        stopping.store(true, std::memory_order_relaxed);
        return;
      }
    }
#endif
  }

  void allow(std::uintptr_t to) {
    if (to <= bound.load(std::memory_order_relaxed)) return;
    bound.store(to);
    bound.notify_all();
  }

  ~Run() {
    stopping.store(true, std::memory_order_relaxed);
    allow(std::numeric_limits<std::uintptr_t>::max());
    helpers.clear();  // joins them, before the rest of the run goes
  }
};

PagesAhead::PagesAhead(void* data, std::size_t bytes, std::size_t ahead) {
  if (bytes == 0) return;
  const std::uintptr_t page = page_size();
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  run_ = std::make_unique<Run>();
  run_->first = from & ~(page - 1);
  run_->last = (from + bytes + page - 1) & ~(page - 1);
  run_->base = run_->first & ~(kHugePage - 1);
  run_->ahead = ahead;
  run_->bound = ahead == 0 ? run_->last : std::min(run_->last, from + ahead);
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t stretches = (run_->last - run_->base + kHugePage - 1) / kHugePage;
  const std::size_t threads = std::min({kHelpers, cores, stretches});
  run_->helpers.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      run_->helpers.emplace_back([run = run_.get()] { run->give(); });
    } catch (...) {
      break;  // no thread to be had: the writes give the pages
    }
  }
}

PagesAhead::PagesAhead() noexcept = default;
PagesAhead::PagesAhead(PagesAhead&&) noexcept = default;
PagesAhead& PagesAhead::operator=(PagesAhead&&) noexcept = default;
PagesAhead::~PagesAhead() = default;

void PagesAhead::stop() { run_.reset(); }

void PagesAhead::reached(const void* at) {
  // Told once a stretch or so, not at every step: the helpers wake only for whole stretches.
  if (!run_ || run_->ahead == 0) return;
  const std::uintptr_t to = std::min(run_->last, reinterpret_cast<std::uintptr_t>(at) + run_->ahead);
  if (to >= run_->bound.load(std::memory_order_relaxed) + kHugePage || to == run_->last) run_->allow(to);
}

void release_pages(void* from, void* to) {
  const std::uintptr_t page = page_size();
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

PagesMoved move_pages(void* from, void* to, std::size_t bytes) {
  if (bytes == 0) return PagesMoved::moved;
#if defined(MREMAP_DONTUNMAP)
  // `from` stays mapped (fresh pages on its next touch), so nothing that still points into it
  // finds a hole there.
  if (mremap(from, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) == to) return PagesMoved::moved;
  // A move that failed may have taken the room at `to` away with it: mapped again, empty.
  if (mmap(to, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != to)
    return PagesMoved::room_lost;
#else
  (void)from;
  (void)to;
#endif
  return PagesMoved::not_moved;
}

}  // namespace vek::sys
