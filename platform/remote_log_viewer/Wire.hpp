#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What travels from a client to the viewer: one JSON object per line.
//   {"v":1,"type":"log","seq":n,"time":"…Z","pid":n,"process":"…","tag":"…","level":n,"message":"…",
//    "file":"…","line":n,"function":"…"}
//   {"v":1,"type":"dropped","count":n,"pid":n,"process":"…"}   (before the next message after a loss)
namespace vx::remote_log_viewer {

struct LogMessage {
    std::uint64_t seq = 0;
    std::chrono::system_clock::time_point time{};
    std::int64_t pid = 0;
    std::string process;
    std::string tag;
    int level = 0;  // 0 the most severe
    std::string message;
    std::string file;
    std::int64_t line = 0;
    std::string function;
};

struct DroppedMessages {
    std::uint64_t count = 0;
    std::int64_t pid = 0;
    std::string process;
};

using WireMessage = std::variant<LogMessage, DroppedMessages>;

// The longest line a viewer takes, without its "\n"; a longer one ends the connection.
constexpr std::size_t maxLineBytes = std::size_t{1} << 20;

// Whether an encoded line, with its "\n", is one a viewer takes.
constexpr bool fitsALine(std::string_view line) noexcept { return line.size() <= maxLineBytes + 1; }

// One line each, with its "\n"; invalid UTF-8 becomes U+FFFD. A message whose line would pass
// maxLineBytes is cut, after a whole UTF-8 character, and ends in "… [cut N bytes]" instead. A line
// may still pass it when the other texts alone do.
std::string encode(const LogMessage& message);
std::string encode(const DroppedMessages& dropped);

// A line without its "\n"; none for anything that is not such a message.
std::optional<WireMessage> decode(std::string_view line);

// "error", "warning", "notice", "info", "debug", "trace" for 0 to 5, "critical" for 7, "level N" otherwise.
std::string levelName(int level);

// How a person reads them, one line each without "\n":
//   HH:MM:SS.mmm PROCESS[PID] LEVEL TAG: MESSAGE      (local time; texts as logging::displayText shows them)
//   PROCESS[PID] dropped N messages
std::string displayLine(const LogMessage& message);
std::string displayLine(const DroppedMessages& dropped);

}  // namespace vx::remote_log_viewer
