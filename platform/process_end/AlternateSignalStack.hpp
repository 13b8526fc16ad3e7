#pragma once

// A stack overflow raises SIGSEGV on the overflowing thread, whose stack has no room left for a handler:
// without an alternate signal stack that thread dies at once, with none of the last actions. The main
// thread gets one as the program starts; every thread these layers start, and any thread of the program
// that should keep its last words, calls this.
namespace vx::process_end {

// Gives the calling thread an alternate signal stack, unless it has one (the sanitizers' included);
// freed when the thread ends. Cheap after the first call on a thread.
void useAlternateSignalStack() noexcept;

}  // namespace vx::process_end
