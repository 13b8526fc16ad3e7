#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::desktop {

// Tells the system that the process is doing work it should not be throttled or
// suspended for, between beginActivity and endActivity. Linux has nothing to hold
// for this, so the live form only hands out tokens; the recording form lets tests
// see what was begun and ended.
class ProcessActivity {
public:
    // Option bits, as the platform numbers them.
    using Options = std::uint64_t;
    // User-initiated work that still lets the system sleep when idle.
    static constexpr Options userInitiatedAllowingIdleSystemSleep = 0xEFFFFF;

    // Names one begun activity; handed back to endActivity.
    struct Token {
        std::uint64_t id = 0;
        friend bool operator==(Token, Token) noexcept = default;
    };

    virtual ~ProcessActivity() = default;

    // Any thread.
    virtual Token beginActivity(Options options, std::string_view reason) = 0;
    // Any thread. Ending a token twice, or one never begun, does nothing.
    virtual void endActivity(Token token) = 0;

    // The process-wide live form.
    static std::shared_ptr<ProcessActivity> live();
};

// Nothing to hold on Linux: a token that does nothing.
class LiveProcessActivity final : public ProcessActivity {
public:
    Token beginActivity(Options options, std::string_view reason) override;
    void endActivity(Token token) override;

private:
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
};

// Records every activity with its options and reason, for tests. Any thread.
class RecordingProcessActivity final : public ProcessActivity {
public:
    struct Activity {
        Token token;
        Options options = 0;
        std::string reason;
        bool ended = false;
    };

    Token beginActivity(Options options, std::string_view reason) override;
    void endActivity(Token token) override;

    std::size_t begunCount() const;
    std::size_t endedCount() const;
    // Begun and not yet ended.
    std::size_t activeCount() const;
    // In the order they were begun.
    std::vector<Activity> activities() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::vector<Activity> activities_;
};

}  // namespace vx::desktop
