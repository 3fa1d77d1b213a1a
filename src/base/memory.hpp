// The process's memory as the system sees it.
#pragma once

namespace veknative::base {

// Hands the heap's free pages back to the system. The C library keeps what was freed for the
// allocations to come: after a long session's transcript is let go, the process would otherwise
// stay at the size it had with the session open. It walks the whole heap, so call it after a
// large release, off the window's thread. Nothing where the C library has no such call.
void return_free_memory();

// Has the C library give large blocks back to the system as they are freed, at fixed sizes: a
// block from 1 MiB on is a mapping of its own, and a heap whose free top passes 4 MiB is cut back.
// By default both sizes climb each time a larger block is freed (up to 32 and 64 MiB), and a
// thread's heap is cut back only at its top, past the second: after a long session was let go,
// the megabytes its transcript had been built in on the Host connection's thread stayed with the
// process. And small blocks freed are put together with their free neighbours at once, not kept
// apart for reuse (the thread's own cache of them still serves): else those left apart at the top
// of a thread's heap keep it from being cut back, and the heaps of the threads that read a long
// snapshot's records as it came kept tens of megabytes after the session was let go. Call once at
// start, before other threads. Nothing where the C library has no such settings.
void return_freed_blocks_promptly();

}  // namespace veknative::base
