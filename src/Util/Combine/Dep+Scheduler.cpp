/*
 * Builds erased schedulers: live values for the two dependency keys, and VXScheduler wrappers over
 * what the container holds when global() or main() is called.
 */
#include "Util/Combine/Dep+Scheduler.hpp"

namespace vx {

combine::AnyScheduler GlobalScheduler::liveValue() { return combine::AnyScheduler(GlobalScheduler{}); }

combine::AnyScheduler MainSchedulerKey::liveValue() { return combine::AnyScheduler(combine::UIScheduler::shared()); }

combine::AnyScheduler VXScheduler::global() { return combine::AnyScheduler(VXScheduler{globalScheduler()}); }

combine::AnyScheduler VXScheduler::main() { return combine::AnyScheduler(VXScheduler{mainScheduler()}); }

} // namespace vx
