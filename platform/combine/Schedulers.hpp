#pragma once

// The schedulers and the operators that run through them.
#include "combine/AnyScheduler.hpp"
#include "combine/Debounce.hpp"
#include "combine/Delay.hpp"
#include "combine/DispatchQueueScheduler.hpp"
#include "combine/ImmediateScheduler.hpp"
#include "combine/ReceiveOn.hpp"
#include "combine/RunLoopScheduler.hpp"
#include "combine/Scheduler.hpp"
#include "combine/TestScheduler.hpp"
#include "combine/Throttle.hpp"
#include "combine/TimerPublisher.hpp"
#include "combine/UIScheduler.hpp"
