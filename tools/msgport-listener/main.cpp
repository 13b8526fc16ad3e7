// msgport-listener: serves the desktop application's pasteboard port in place of the application and
// prints every request it receives as one JSON line. Used by the tests, the demo and the benchmark;
// see --help.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MessagePortCommunication/MessagePortsServer.hpp"
#include "MessagePortCommunication/ProtoMessageHandler.hpp"
#include "MessagePortCommunication/ProtoRequestHandler.hpp"
#include "PasteboardInteraction/MessagePortsPasteboard.hpp"
#include "PasteboardInteraction/PasteboardToAppRequest.hpp"
#include "PasteboardInteraction/PasteboardToAppResponse.hpp"
#include "RequestLine.hpp"

namespace {

// Printed verbatim by --help on stdout with exit status 0. The statuses it lists match the code:
// 64 from usageError, 69 when Server::create fails, and 0 from the stop loop or _exit.
const char* const usage = R"(usage: msgport-listener (--message-port-identifier ID | --port-name NAME) [options]

Serves a message port as the desktop application would, answers every request with an empty
Response and prints each request on stdout as one JSON object per line, flushed at once.
Requests that are not a readable Request are answered without data and not printed.
Runs until SIGTERM or SIGINT (or --exit-after-requests).

Port:
  --message-port-identifier ID  serve the port the helper sends to when started with the same
                                --message-port-identifier (the name is the pasteboard port
                                prefix followed by ID)
  --port-name NAME              serve NAME as it is

Behaviour:
  --hang                        print each request, then never reply: the sender waits for its
                                time-out, and later requests wait behind the first
  --reply-delay-ms MS           wait MS milliseconds before each reply
  --exit-after-requests N       exit with status 0 once N requests were printed and answered
  --help                        this text

Output, one line each:
  {"event":"listening","port":"<port name>","pid":<listener pid>}
      once the port is served
  {"event":"request","changeCount":<int>,"text":"<text>","pid":<int>,"time":<seconds>,"received":<seconds>}
      a request carrying a copied text: the change count, text, source application's process id
      and copy time from the message (the time to the last digit, null when it is no finite
      number), and the listener's wall-clock time at arrival (seconds since 1970)
  {"event":"request","kind":"empty","received":<seconds>}
      a Request that carries no text item

Exit status: 0 on SIGTERM, SIGINT or after --exit-after-requests; 64 on a usage error; 69 when
the port cannot be served (the reason on stderr).
)";

// Filled only by parse, which exits before returning if portName is unset, so main can dereference
// it. A zero replyDelayMs or exitAfterRequests turns that behaviour off.
struct Options {
    std::optional<std::string> portName;
    bool hang = false;
    long replyDelayMs = 0;
    long exitAfterRequests = 0;
};

// Exits with status 64 straight from argument parsing, so parse never hands back a half-filled
// Options.
[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "msgport-listener: " << message << "\n" << "Run with --help for usage.\n";
    std::exit(64);
}

// Accepts a whole decimal string with nothing after the digits and a non-negative result: "250"
// gives 250, while "", "12ms" and "-1" exit with 64. strtol skips leading spaces and takes a
// leading '+', so " +5" passes as 5, and a value too large for long saturates to LONG_MAX.
long parseCount(const std::string& option, const std::string& value) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 0) usageError(option + " needs a non-negative integer");
    return n;
}

// Reads the arguments left to right, so a repeated option overwrites the earlier one and the last
// port option given wins.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing the loop index, so an option's value is never
        // read again as an option. A trailing option with no value exits with 64.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help") {
            std::cout << usage;
            std::exit(0);
        } else if (arg == "--message-port-identifier") {
            // Derives the name from the identifier through the same pasteboard port naming, so
            // both sides agree on the port. rawValue is the plain text later wrapped again for
            // Server::create.
            options.portName =
                vx::MessagePorts::Pasteboard::portName(vx::MessagePorts::Pasteboard::Identifier(value())).rawValue;
        } else if (arg == "--port-name") {
            options.portName = value();
        } else if (arg == "--hang") {
            options.hang = true;
        } else if (arg == "--reply-delay-ms") {
            options.replyDelayMs = parseCount(arg, value());
        } else if (arg == "--exit-after-requests") {
            options.exitAfterRequests = parseCount(arg, value());
        } else {
            usageError("unknown argument " + arg);
        }
    }
    // Checked after the loop, so the port option may appear anywhere among the others.
    if (!options.portName) usageError("--message-port-identifier or --port-name is required");
    return options;
}

// Seconds since 1970 as a double, which keeps the sub-second part that requestLine prints to six
// decimals.
double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The handler prints from the serving thread and main prints the listening line. A request can
// arrive once the server exists, so this lock keeps two lines from interleaving.
std::mutex outputMutex;

// Writes the line and its newline, then flushes at once, so a reader on a pipe sees each event
// when it happens rather than at exit.
void printLine(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // SIGTERM and SIGINT end the listener through sigwait, so that stdout is complete.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before the server creates any thread, so threads created later inherit the mask. The
    // signals then stay pending for sigtimedwait instead of ending the process or reaching the
    // handler's thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Counts replies, not printed lines. It is bumped after the delay and never in --hang mode, so
    // --exit-after-requests cannot fire while hanging.
    std::atomic<long> served{0};
    using Handler = vx::ProtoRequestHandlerFunction<vx::PasteboardToAppRequest, vx::PasteboardToAppResponse>;
    auto handler = vx::makeProtoMessageHandler(Handler{[&](const vx::PasteboardToAppRequest& request)
                                                           -> std::optional<vx::PasteboardToAppResponse> {
        // Printed before any delay or hang, so a test sees the request even when its reply is held
        // back or never sent.
        printLine(vx::listener::requestLine(request, wallClockSeconds()));
        if (options.hang) {
            // pause returns after any handled signal, so the loop keeps this thread parked.
            // SIGTERM and SIGINT are blocked here and do not wake it.
            for (;;) pause();
        }
        if (options.replyDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.replyDelayMs));
        served.fetch_add(1);
        return vx::PasteboardToAppResponse{};
    }});
    std::string failure;
    // On failure create returns an empty pointer and leaves the reason in failure, which is
    // printed with exit status 69.
    auto server = vx::MessagePorts::Server::create(vx::MessagePorts::Name(*options.portName), handler, &failure);
    if (!server) {
        std::cerr << "msgport-listener: cannot serve " << *options.portName << ": " << failure << "\n";
        return 69;
    }

    // Printed only after the port exists, so a test can start sending as soon as it reads this
    // line. The port name goes through jsonString because it is free text from the command line.
    printLine("{\"event\":\"listening\",\"port\":" + vx::listener::jsonString(*options.portName) +
              ",\"pid\":" + std::to_string(getpid()) + "}");

    // 20 ms is the longest a stop signal or a reached request count waits before it is noticed.
    const timespec tick{0, 20'000'000};
    for (;;) {
        // sigtimedwait returns the signal number when one is pending and -1 on time-out or
        // interruption, so only SIGTERM or SIGINT passes this test.
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
        // Tested only when a positive limit was given. With N = 3, the loop leaves on the first
        // tick after the third reply is counted.
        if (options.exitAfterRequests > 0 && served.load() >= options.exitAfterRequests) {
            // Let the last reply go out before the port goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        }
    }
    // Needed because _exit skips the stdio flush that a normal exit would do.
    std::fflush(stdout);
    // Releasing the server removes the port's socket file; it does not wait for a handler stuck in a
    // hung reply. The serving thread may still be in one, so end without running destructors.
    server.reset();
    // _exit ends every thread with status 0, including one parked by --hang.
    _exit(0);
}
