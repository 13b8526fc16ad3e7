#include "dispatch/DispatchQueue.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dispatch/QueueInternals.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::dispatch {
namespace detail {

// Which queue the current thread works for; `parent` links a sync call's work to the
// context of the caller that waits for it.
struct ExecContext {
    const QueueCore* queue;
    const ExecContext* parent;
};

class QueueCore {
public:
    enum class Kind { main, global, serial };
    QueueCore(Kind kind, std::string label, QoS qos) : kind(kind), label(std::move(label)), qos(qos) {}
    virtual ~QueueCore() = default;
    virtual void enqueue(WorkNode* node) = 0;

    void setSpecific(const void* key, std::shared_ptr<void> value) {
        std::lock_guard lock(specificsMutex_);
        if (value) {
            specifics_[key] = std::move(value);
        } else {
            specifics_.erase(key);
        }
    }
    std::shared_ptr<void> getSpecific(const void* key) const {
        std::lock_guard lock(specificsMutex_);
        auto it = specifics_.find(key);
        return it == specifics_.end() ? nullptr : it->second;
    }

    const Kind kind;
    const std::string label;
    const QoS qos;
    // Work queued and not yet finished; counted by serial queues only, stays 0 on the others.
    std::atomic<std::size_t> unfinished{0};

private:
    mutable std::mutex specificsMutex_;
    std::unordered_map<const void*, std::shared_ptr<void>> specifics_;
};

namespace {

thread_local const ExecContext* tlsContext = nullptr;

// While it lives, the current thread works for `queue`, on behalf of `parent` if a sync
// caller waits; the previous context comes back when it ends, also by an exception.
class ContextScope {
public:
    ContextScope(const QueueCore* queue, const ExecContext* parent) noexcept
        : context_{queue, parent}, saved_(tlsContext) {
        tlsContext = &context_;
    }
    ~ContextScope() { tlsContext = saved_; }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    const ExecContext context_;
    const ExecContext* const saved_;
};

// Runs one node as work of `queue`.
void runNode(const QueueCore* queue, WorkNode* node) noexcept {
    {
        const ContextScope scope(queue, node->parent);
        node->execute();
    }
}

// Whether the current thread works for `queue`, also on behalf of a sync caller.
bool runsWithin(const QueueCore* queue) noexcept {
    for (const auto* c = tlsContext; c; c = c->parent) {
        if (c->queue == queue) return true;
    }
    return false;
}

void setThreadName(const std::string& name) {
    std::string shortName = name.substr(0, 15);  // the kernel keeps 15 bytes
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

// A FIFO of intrusive nodes; callers hold the owner's lock.
struct NodeList {
    WorkNode* head = nullptr;
    WorkNode* tail = nullptr;
    bool empty() const noexcept { return head == nullptr; }
    void push(WorkNode* n) noexcept {
        n->next = nullptr;
        if (tail) {
            tail->next = n;
        } else {
            head = n;
        }
        tail = n;
    }
    WorkNode* pop() noexcept {
        WorkNode* n = head;
        head = n->next;
        if (!head) tail = nullptr;
        return n;
    }
    WorkNode* takeAll() noexcept {
        WorkNode* n = head;
        head = tail = nullptr;
        return n;
    }
};

// ---- main queue -------------------------------------------------------------

class MainCore final : public QueueCore {
public:
    MainCore() : QueueCore(Kind::main, "vx.main-thread", QoS::userInteractive) {}

    void enqueue(WorkNode* node) override {
        {
            std::lock_guard lock(mutex_);
            list_.push(node);
            hasWork_.store(true, std::memory_order_release);
        }
        loop()->wakeUp();
    }

    bool ready() const noexcept { return insideItem_ == 0 && hasWork_.load(std::memory_order_acquire); }

    bool drain() {
        WorkNode* batch;
        {
            std::lock_guard lock(mutex_);
            batch = list_.takeAll();
            hasWork_.store(false, std::memory_order_release);
        }
        if (!batch) return false;
        ++insideItem_;
        while (batch) {
            WorkNode* next = batch->next;
            runNode(this, batch);
            batch = next;
        }
        --insideItem_;
        return true;
    }

private:
    static RunLoop* loop() {
        static RunLoop* const mainLoop = RunLoop::main().get();  // the main loop is never destroyed
        return mainLoop;
    }

    std::mutex mutex_;
    NodeList list_;
    std::atomic<bool> hasWork_{false};
    int insideItem_ = 0;  // main thread only
};

MainCore& mainCore() {
    static MainCore* const core = new MainCore;
    return *core;
}

// The context of the calling thread: the main thread outside any queue work counts
// as the main queue.
const ExecContext* currentContext() noexcept {
    if (tlsContext) return tlsContext;
    if (isMainThread()) {
        static const ExecContext context{&mainCore(), nullptr};
        return &context;
    }
    return nullptr;
}

// ---- global queues ----------------------------------------------------------

constexpr int kQoSCount = 6;

// Highest class first; unspecified is served as default.
int priorityOf(QoS qos) {
    switch (qos) {
        case QoS::userInteractive: return 0;
        case QoS::userInitiated: return 1;
        case QoS::default_: return 2;
        case QoS::unspecified: return 3;
        case QoS::utility: return 4;
        case QoS::background: return 5;
    }
    return 2;
}

class GlobalCore;

class GlobalPool {
public:
    void push(int priority, WorkNode* node) {
        std::unique_lock lock(mutex_);
        if (!started_) start();
        lists_[priority].push(node);
        if (idle_ > 0) {
            lock.unlock();
            cv_.notify_one();
        }
    }
    void setCores(GlobalCore** cores) { cores_ = cores; }

private:
    void start() {
        const unsigned n = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            try {
                std::thread([this] { work(); }).detach();
            } catch (const std::system_error&) {
                // Short of threads, or of address space for their stacks: the pool works with the
                // workers it has; without any, the work cannot be taken.
                if (i == 0) throw;
                break;
            }
        }
        started_ = true;
    }

    void work();

    std::mutex mutex_;
    std::condition_variable cv_;
    NodeList lists_[kQoSCount];
    GlobalCore** cores_ = nullptr;
    int idle_ = 0;
    bool started_ = false;
};

class GlobalCore final : public QueueCore {
public:
    GlobalCore(QoS qos, GlobalPool& pool)
        : QueueCore(Kind::global, labelFor(qos), qos), pool_(pool), priority_(priorityOf(qos)) {}
    void enqueue(WorkNode* node) override { pool_.push(priority_, node); }

private:
    static std::string labelFor(QoS qos) {
        switch (qos) {
            case QoS::userInteractive: return "vx.root.user-interactive-qos";
            case QoS::userInitiated: return "vx.root.user-initiated-qos";
            case QoS::default_: return "vx.root.default-qos";
            case QoS::utility: return "vx.root.utility-qos";
            case QoS::background: return "vx.root.background-qos";
            case QoS::unspecified: return "vx.root.unspecified-qos";
        }
        return "vx.root.default-qos";
    }
    GlobalPool& pool_;
    const int priority_;
};

void GlobalPool::work() {
    setThreadName("vx.global");
    std::unique_lock lock(mutex_);
    for (;;) {
        int p = 0;
        while (p < kQoSCount && lists_[p].empty()) ++p;
        if (p == kQoSCount) {
            ++idle_;
            cv_.wait(lock);
            --idle_;
            continue;
        }
        WorkNode* node = lists_[p].pop();
        lock.unlock();
        runNode(cores_[p], node);
        lock.lock();
    }
}

struct Globals {
    GlobalPool pool;
    GlobalCore* byPriority[kQoSCount];
    std::shared_ptr<QueueCore> handles[kQoSCount];
    Globals() {
        const QoS all[] = {QoS::userInteractive, QoS::userInitiated, QoS::default_,
                           QoS::utility, QoS::background, QoS::unspecified};
        for (QoS q : all) {
            auto* core = new GlobalCore(q, pool);
            byPriority[priorityOf(q)] = core;
            handles[priorityOf(q)] = std::shared_ptr<QueueCore>(core, [](QueueCore*) {});
        }
        // Unspecified work is served with default work, ahead of utility.
        pool.setCores(byPriority);
    }
};

Globals& globals() {
    static Globals* const g = new Globals;  // workers outlive static destruction
    return *g;
}

// ---- serial queues ----------------------------------------------------------

// Sleeps while `word` holds `expected`, at most until the uptime `*until` (CLOCK_MONOTONIC
// nanoseconds) unless it is null. Returns on a wake-up, at the deadline, on a signal, or at once when the
// word has changed.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const std::uint64_t* until) noexcept {
    timespec deadline{};
    if (until) {
        deadline.tv_sec = static_cast<time_t>(*until / 1'000'000'000u);
        deadline.tv_nsec = static_cast<long>(*until % 1'000'000'000u);
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time; a null one waits for ever.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
              until ? &deadline : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWake(std::atomic<std::uint32_t>& word) noexcept {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

class SerialCore final : public QueueCore, public std::enable_shared_from_this<SerialCore> {
public:
    SerialCore(std::string label, QoS qos) : QueueCore(Kind::serial, std::move(label), qos) {}

    void enqueue(WorkNode* node) override {
        unfinished.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock lock(mutex_);
        list_.push(node);
        if (!startLocked() && waiting_) wakeLocked(lock);
    }

    std::uint64_t addTimer(std::uint64_t deadline, std::uint64_t repeat, std::function<void()> fire) {
        std::unique_lock lock(mutex_);
        const std::uint64_t id = nextTimerId_++;
        // Beyond this the steady clock cannot express the wait (about 292 years of uptime).
        deadline = std::clamp<std::uint64_t>(deadline, 1, std::numeric_limits<std::int64_t>::max());
        timers_.push_back(Timer{id, deadline, repeat, std::make_shared<const std::function<void()>>(std::move(fire))});
        const bool sooner = nextDue_ == 0 || deadline < nextDue_;
        if (sooner) nextDue_ = deadline;
        // The worker may be waiting for a later deadline, or for nothing at all.
        if (!startLocked() && waiting_ && sooner) wakeLocked(lock);
        return id;
    }

    void removeTimer(std::uint64_t id) noexcept {
        std::shared_ptr<const std::function<void()>> released;
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
            if (it == timers_.end()) return;
            released = std::move(it->fire);
            timers_.erase(it);
            updateNextDueLocked();
        }
        // What the callback holds is released outside the lock.
    }

    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        if (waiting_) wakeLocked(lock);
    }

private:
    struct Timer {
        std::uint64_t id;
        std::uint64_t deadline;
        std::uint64_t repeat;
        std::shared_ptr<const std::function<void()>> fire;
    };

    // Starts the worker on first use; returns whether it did.
    bool startLocked() {
        if (started_) return false;
        started_ = true;
        std::thread([self = shared_from_this()] { self->work(); }).detach();
        return true;
    }

    // The worker sleeps on a futex rather than a condition variable: a condition variable
    // costs a second system call on every wake-up (the relocked mutex is marked contended),
    // and an idle queue with a timer wakes up many times a second.
    void wakeLocked(std::unique_lock<std::mutex>& lock) {
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        futexWake(wakeups_);
    }

    void sleepLocked(std::unique_lock<std::mutex>& lock) {
        waiting_ = true;
        const std::uint32_t seen = wakeups_.load(std::memory_order_relaxed);
        const std::uint64_t until = nextDue_;
        lock.unlock();
        futexWait(wakeups_, seen, until != 0 ? &until : nullptr);  // returns at once if a wake-up came in between
        lock.lock();
        waiting_ = false;
    }

    void updateNextDueLocked() noexcept {
        nextDue_ = 0;
        for (const Timer& t : timers_) {
            if (nextDue_ == 0 || t.deadline < nextDue_) nextDue_ = t.deadline;
        }
    }

    // Moves the callbacks of the timers due now into `due` and plans their next ticks.
    void collectDueLocked(std::vector<std::shared_ptr<const std::function<void()>>>& due) {
        if (nextDue_ == 0) return;
        const std::uint64_t now = DispatchTime::now().uptimeNanoseconds();
        if (nextDue_ > now) return;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->deadline > now) {
                ++it;
                continue;
            }
            due.push_back(it->fire);
            if (it->repeat == 0) {
                it = timers_.erase(it);
                continue;
            }
            it->deadline = nextTick(it->deadline, it->repeat, now);
            ++it;
        }
        updateNextDueLocked();
    }

    // The timers in `waiting` were taken and have not run yet; their ticks that fell due
    // meanwhile collapse into that one run, and their next ticks are planned from now.
    void collapseTicksOfWaitingLocked(const std::vector<std::shared_ptr<const std::function<void()>>>& waiting) {
        if (waiting.empty()) return;
        const std::uint64_t now = DispatchTime::now().uptimeNanoseconds();
        for (Timer& t : timers_) {
            if (t.deadline > now || std::find(waiting.begin(), waiting.end(), t.fire) == waiting.end()) continue;
            t.deadline = nextTick(t.deadline, t.repeat, now);
        }
        updateNextDueLocked();
    }

    void work() {
        setThreadName(label);
        std::vector<std::shared_ptr<const std::function<void()>>> due;
        std::unique_lock lock(mutex_);
        for (;;) {
            collectDueLocked(due);
            if (list_.empty() && due.empty()) {
                if (closed_) return;
                sleepLocked(lock);
                continue;
            }
            // Work queued before the ticks fell due runs first.
            if (WorkNode* batch = list_.takeAll()) {
                lock.unlock();
                while (batch) {
                    WorkNode* next = batch->next;
                    runNode(this, batch);
                    unfinished.fetch_sub(1, std::memory_order_release);
                    batch = next;
                }
                lock.lock();
                collapseTicksOfWaitingLocked(due);
            }
            if (!due.empty()) {
                lock.unlock();
                {
                    const ContextScope scope(this, nullptr);
                    for (const auto& fire : due) (*fire)();
                }
                due.clear();
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::atomic<std::uint32_t> wakeups_{0};  // the futex word; changed under mutex_
    NodeList list_;
    std::vector<Timer> timers_;  // a queue has few timers, if any
    std::uint64_t nextDue_ = 0;  // the earliest deadline of timers_, 0 when there is none
    std::uint64_t nextTimerId_ = 1;
    bool started_ = false;
    bool waiting_ = false;
    bool closed_ = false;
};

// Owned by the handles of a serial queue; the last one closes the queue.
struct SerialCloser {
    std::shared_ptr<SerialCore> core;
    ~SerialCloser() { core->close(); }
};

// ---- sync -------------------------------------------------------------------

struct SyncNode final : WorkNode {
    FunctionRef work;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    explicit SyncNode(FunctionRef w) : work(w) {}
    void execute() noexcept override {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Notify under the lock: the waiter owns this node and may destroy it as soon
        // as it sees `done`.
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_one();
    }
    void discard() noexcept override {}
};

// ---- delayed work -------------------------------------------------------------

struct ManagerState {
    std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<RunLoop> loop;
};

}  // namespace

bool mainQueueReady() noexcept { return mainCore().ready(); }

bool drainMainQueue() { return mainCore().drain(); }

bool drivesTimers(const QueueCore* queue) noexcept { return queue->kind == QueueCore::Kind::serial; }

std::uint64_t addQueueTimer(QueueCore* queue, std::uint64_t deadline, std::uint64_t repeat,
                            std::function<void()> fire) {
    return static_cast<SerialCore*>(queue)->addTimer(deadline, repeat, std::move(fire));
}

void removeQueueTimer(QueueCore* queue, std::uint64_t id) noexcept { static_cast<SerialCore*>(queue)->removeTimer(id); }

std::shared_ptr<RunLoop> managerRunLoop() {
    static ManagerState* const state = [] {
        auto* s = new ManagerState;
        std::thread([s] {
            setThreadName("vx.dispatch");
            auto loop = RunLoop::current();
            {
                std::lock_guard lock(s->mutex);
                s->loop = loop;
            }
            s->cv.notify_all();
            loop->run();
        }).detach();
        std::unique_lock lock(s->mutex);
        s->cv.wait(lock, [s] { return s->loop != nullptr; });
        return s;
    }();
    return state->loop;
}

}  // namespace detail

using detail::QueueCore;

DispatchQueue::DispatchQueue(std::string label, QoS qos) {
    auto closer = std::make_shared<detail::SerialCloser>();
    closer->core = std::make_shared<detail::SerialCore>(std::move(label), qos);
    QueueCore* raw = closer->core.get();
    core_ = std::shared_ptr<QueueCore>(std::move(closer), raw);
}

DispatchQueue DispatchQueue::main() {
    static const std::shared_ptr<QueueCore> handle(&detail::mainCore(), [](QueueCore*) {});
    return DispatchQueue(handle);
}

DispatchQueue DispatchQueue::global(QoS qos) { return DispatchQueue(detail::globals().handles[detail::priorityOf(qos)]); }

const std::string& DispatchQueue::label() const noexcept { return core_->label; }
QoS DispatchQueue::qos() const noexcept { return core_->qos; }
bool DispatchQueue::isMainQueue() const noexcept { return core_->kind == QueueCore::Kind::main; }
bool DispatchQueue::isSerial() const noexcept { return core_->kind != QueueCore::Kind::global; }

bool DispatchQueue::isMain() noexcept {
    const auto* context = detail::currentContext();
    return context && context->queue == &detail::mainCore();
}

void DispatchQueue::enqueue(detail::WorkNode* node) const {
    core_->enqueue(node);
}

bool DispatchQueue::isIdle() const noexcept { return core_->unfinished.load(std::memory_order_acquire) == 0; }

bool DispatchQueue::waitUntilDone(std::chrono::steady_clock::time_point deadline) const {
    if (detail::runsWithin(core_.get())) return false;
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared with the queued item, which may run after this gave up waiting.
    auto done = std::make_shared<Done>();
    async([done] {
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    return done->changed.wait_until(lock, deadline, [&] { return done->done; });
}

void DispatchQueue::enqueueAfter(DispatchTime deadline, detail::WorkNode* node) const {
    if (deadline <= DispatchTime::now()) {
        enqueue(node);
        return;
    }
    // Hands the node to the queue at the deadline; releases it unrun if the timer never fires.
    struct Pending {
        DispatchQueue queue;
        detail::WorkNode* node;
        Pending(DispatchQueue q, detail::WorkNode* n) : queue(std::move(q)), node(n) {}
        Pending(Pending&& o) noexcept : queue(std::move(o.queue)), node(std::exchange(o.node, nullptr)) {}
        Pending(const Pending&) = delete;
        ~Pending() {
            if (node) node->discard();
        }
    };
    auto pending = std::make_shared<Pending>(*this, node);
    detail::managerRunLoop()->addTimer(deadline, std::nullopt, [pending] {
        pending->queue.enqueue(std::exchange(pending->node, nullptr));
    });
}

void DispatchQueue::runSync(detail::FunctionRef work) const {
    const detail::ExecContext* caller = detail::currentContext();
    if (detail::runsWithin(core_.get())) {
        throw std::logic_error("DispatchQueue::sync onto the queue the caller is already on (\"" + core_->label + "\")");
    }
    if (core_->kind == QueueCore::Kind::main && isMainThread()) {
        throw std::logic_error("DispatchQueue::sync onto the main queue from the main thread");
    }
    if (core_->kind == QueueCore::Kind::global) {
        const detail::ContextScope scope(core_.get(), caller);
        work();
        return;
    }
    detail::SyncNode node(work);
    node.parent = caller;
    core_->enqueue(&node);
    {
        std::unique_lock lock(node.mutex);
        node.cv.wait(lock, [&] { return node.done; });
    }
    if (node.error) std::rethrow_exception(node.error);
}

void DispatchQueue::setSpecificRaw(const void* key, std::shared_ptr<void> value) const {
    core_->setSpecific(key, std::move(value));
}

std::shared_ptr<void> DispatchQueue::getSpecificRaw(const void* key) const { return core_->getSpecific(key); }

std::shared_ptr<void> DispatchQueue::currentSpecificRaw(const void* key) {
    const auto* context = detail::currentContext();
    if (!context || !context->queue) return nullptr;
    return context->queue->getSpecific(key);
}

}  // namespace vx::dispatch
