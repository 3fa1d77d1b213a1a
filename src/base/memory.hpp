// The process's memory as the system sees it.
#pragma once

#include <cstddef>

namespace veknative::base {

// Hands the heap's free pages back to the system. The C library keeps what was freed for the
// allocations to come: after a long session's transcript is let go, the process would otherwise
// stay at the size it had with the session open. It walks the whole heap, so call it after a
// large release, off the window's thread. Nothing where the C library has no such call.
void return_free_memory();

// Asks the system to back the whole 2 MiB pages within [data, data + bytes) with huge pages, where
// it gives them on request: a buffer of hundreds of megabytes filled once is then faulted in a few
// hundred times instead of some tens of thousands. Only for memory of a mapping of its own (a
// block far past what the C library serves from its heap), so that no huge page outlives it.
// Advice only: nothing where the system has no such call.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace veknative::base
