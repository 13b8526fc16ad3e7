#pragma once

#include <chrono>
#include <filesystem>

#include "crash_report/CrashReporter.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx::crash_report {

// Reports as files "<event_id>.json" (mode 0600) in a folder of ours with mode 0700. Each file
// is written to a temporary name, flushed and renamed, on the outbox's own serial queue; at most
// maxFiles are kept in the folder, the oldest removed first, also when several processes share it.
// Temporary files that a process left behind when it ended mid-write are removed when an outbox
// starts, once they are older than staleTemporaryAge.
// A report is encoded on the caller's thread, at send(): a process that ends by a signal or
// std::terminate before its write has run writes it on the way out (process_end), up to 64 waiting
// reports; _exit() and SIGKILL lose what is still waiting.
class OutboxTransport final : public Transport {
public:
    static constexpr std::size_t maxFiles = 100;
    static constexpr std::chrono::minutes staleTemporaryAge{1};

    // Makes the folder when missing. Throws CrashReportError when it cannot, or when the folder is
    // not a real directory of this user closed to everybody else.
    explicit OutboxTransport(std::filesystem::path folder);

    // ${XDG_STATE_HOME:-$HOME/.local/state}/com.morvane.VortaCopyTranslator/crash-reports
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const noexcept { return folder_; }
    void send(Envelope envelope) override;
    // Waits until every report sent so far is on disk.
    void flush() const;
    bool flush(std::chrono::steady_clock::time_point deadline) const override;

private:
    // Copied into each queued write, which may outlive the outbox.
    const std::filesystem::path folder_;
    dispatch::DispatchQueue queue_;
};

}  // namespace vx::crash_report
