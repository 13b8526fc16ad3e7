#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::system_log {

// The system's log of diagnostic texts: one entry per text.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    // One entry holding `text` as it is (line breaks, quotes, any length). Never fails.
    virtual void write(std::string_view text) = 0;
};

// Where the journal takes entries; without it there is no journal to write to.
inline constexpr std::string_view journalSocketPath = "/run/systemd/journal/socket";

// The systemd journal: entries at the notice priority, attributed to the executable's file
// name. Where there is no journal socket, or the journal refuses an entry, the text goes to
// standard error instead, escaped onto one line (logging::displayText), after one line per
// process that says why.
class Journal final : public SystemLog {
public:
    void write(std::string_view text) override;
};

// Keeps every text, for tests. Any thread.
class MemorySystemLog final : public SystemLog {
public:
    void write(std::string_view text) override;
    std::vector<std::string> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The log that texts meant for the system log go to: the journal, unless another was put in
// place. Any thread.
std::shared_ptr<SystemLog> systemLog();
// Puts `log` in place; null puts the journal back.
void setSystemLog(std::shared_ptr<SystemLog> log);

}  // namespace vx::system_log
