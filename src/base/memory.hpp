// The process's memory as the system sees it.
#pragma once

namespace veknative::base {

// Hands the heap's free pages back to the system. The C library keeps what was freed for the
// allocations to come: after a long session's transcript is let go, the process would otherwise
// stay at the size it had with the session open. It walks the whole heap, so call it after a
// large release, off the window's thread. Nothing where the C library has no such call.
void return_free_memory();

}  // namespace veknative::base
