#pragma once

#include <sys/types.h>

namespace vx::dispatch {

// Reaps `pid`, a child of this process, as soon as it ends: the runtime's manager thread
// watches the child's pidfd and collects its status, which nobody looks at. Only this child
// is waited for, never "any child", which would take other code's children. A child that
// someone else has already reaped is left alone. Any thread.
void reapChildWhenItEnds(pid_t pid);

}  // namespace vx::dispatch
