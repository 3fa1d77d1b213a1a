#include "vek/wire/huge_pages.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vek::wire {

namespace {

// Threads that fault pages in at once, the caller's among them: more than a few add little, as
// clearing pages soon waits on memory rather than on the processor.
constexpr std::size_t kFaultInThreads = 4;
constexpr std::size_t kSliceAlign = kHugePage;

std::uintptr_t page_size() {
  static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
  return size;
}

void fault_in_slice(std::uintptr_t first, std::uintptr_t last) {
  if (last <= first) return;
#if defined(MADV_POPULATE_WRITE)
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) return;
#endif
  // A kernel without the advice: a page read and written back is given, with what it held.
  for (std::uintptr_t at = first; at < last; at += page_size()) {
    volatile char* byte = reinterpret_cast<volatile char*>(at);
    *byte = *byte;
  }
}

}  // namespace

void fault_in(void* data, std::size_t bytes) {
  if (bytes == 0) return;
  const std::uintptr_t page = page_size();
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = from & ~(page - 1);
  const std::uintptr_t last = (from + bytes + page - 1) & ~(page - 1);
  if (last <= first) return;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min({kFaultInThreads, cores, (last - first) / kSliceAlign + 1});
  const std::uintptr_t slice = (last - first) / threads;
  std::vector<std::jthread> helpers;
  std::uintptr_t at = first;
  for (std::size_t i = 1; i < threads; ++i) {
    // Slices end on huge-page bounds, so no huge page is asked for by two threads.
    const std::uintptr_t end = (at + slice + kSliceAlign - 1) & ~(kSliceAlign - 1);
    if (end >= last) break;
    try {
      helpers.emplace_back(fault_in_slice, at, end);
    } catch (...) {
      break;  // no thread to be had: the rest on this one
    }
    at = end;
  }
  fault_in_slice(at, last);
}

void release_pages(void* from, void* to) {
  const std::uintptr_t page = page_size();
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace vek::wire
