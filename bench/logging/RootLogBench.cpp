/*
 * Both benchmarks share one lazily built Road: a temporary folder named in the environment, a
 * listening viewer end, bootstrapped logging and a logger whose first record has already arrived.
 * Each iteration sends a batch of 1000 lines and blocks until a LineReader has counted them all,
 * so the time covers delivery and not just the calls. The socket run encodes its lines once,
 * before timing, so only sending and reading are timed.
 */
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VortaLogging/RemoteViewerLogHandler.hpp"
#include "VortaLogging/VortaLog.hpp"
#include "VortaLogging/VortaLogger.hpp"
#include "message_port/ListeningSocket.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/Transport.hpp"
#include "remote_log_viewer/Wire.hpp"

// Records per second along the whole road to a viewer (the call, the logging queue, the root
// handler, both handlers, the viewer client, its socket, a reader at the other end), against the
// same JSON lines written one by one to a Unix socket and read at the other end.

namespace {

using vx::RemoteViewerLogHandler;
using vx::VortaLogger;

constexpr int batch = 1000;
const std::string message = "Copied 42 characters from the pasteboard into the translator window";

// Reads whatever arrives on one connection and counts its lines.
class LineReader {
public:
    // thread_ is declared last, so the thread starts only after fd_, the counter, the mutex and
    // the condition variable exist.
    explicit LineReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~LineReader() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

    std::uint64_t lines() const { return lines_.load(std::memory_order_acquire); }

    void waitFor(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        // lines_ is raised under mutex_, so a notify cannot fall between this check and the wait.
        arrived_.wait(lock, [&] { return lines() >= count; });
    }

private:
    void run() {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n <= 0) return;
            // Counting newlines per chunk counts a line split across reads once, in the read that
            // brings its '\n'.
            const auto found = static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
            if (found == 0) continue;
            {
                std::lock_guard lock(mutex_);
                lines_.fetch_add(found, std::memory_order_release);
            }
            arrived_.notify_all();
        }
    }

    int fd_;
    std::atomic<std::uint64_t> lines_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::thread thread_;
};

// A private runtime and configuration folder, a viewer end listening where the client looks for
// it, and one logger made after bootstrapping.
struct Road {
    Road() {
        // mkdtemp rewrites the X's in place, hence a writable array.
        char folder[] = "/tmp/vx-root-log-bench-XXXXXX";
        root = ::mkdtemp(folder);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        // The environment is set first, so the listener and the logging bootstrap both work inside
        // the private folder.
        listening = vx::msgport::listenAt(vx::remote_log_viewer::viewerSocketPath(true), "viewer");
        vx::bootstrapLogging(true);
        logger = std::make_unique<VortaLogger>("bench");
        using Options = RemoteViewerLogHandler::Options;
        vx::remote_log_viewer::Client::shared().setOptions(
            Options{Options::holdUntilConnected, Options::discoverViewers}.rawValue);
        // This first record gets the client to connect; the poll waits up to 10 seconds for that
        // connection, and waitFor(1) makes sure the line itself arrived before any run counts.
        logger->info("first");
        pollfd pending{listening.fd.get(), POLLIN, 0};
        ::poll(&pending, 1, 10'000);
        reader = std::make_unique<LineReader>(::accept4(listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        reader->waitFor(1);
    }
    ~Road() { std::filesystem::remove_all(root); }

    std::string root;
    vx::msgport::ListeningSocket listening;
    std::unique_ptr<VortaLogger> logger;
    std::unique_ptr<LineReader> reader;
};

Road& road() {
    // Built on the first call and kept for the rest of the process, so both runs see one
    // connection.
    static Road* const made = new Road();
    return *made;
}

void BM_WholeRoadToTheViewer(benchmark::State& state) {
    Road& r = road();
    // Starts from lines already read, so the "first" record is not expected again.
    std::uint64_t expected = r.reader->lines();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) r.logger->info(message);
        expected += batch;
        r.reader->waitFor(expected);
    }
    // With 50 iterations this reports 50 × 1000 = 50,000 records.
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_WholeRoadToTheViewer)->UseRealTime();

void BM_JsonLinesOneByOneToASocket(benchmark::State& state) {
    // Called only for its setup: environment, logging bootstrap and connection.
    road();  // the same machine state as the road's run
    int ends[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    LineReader reader(ends[1]);
    vx::remote_log_viewer::LogMessage line;
    line.time = std::chrono::system_clock::now();
    line.pid = ::getpid();
    line.process = "vx_root_log_bench";
    line.tag = "no category set";
    line.level = RemoteViewerLogHandler::clientLevel(vx::LogLevel::info);
    line.message = message;
    line.file = std::string(RemoteViewerLogHandler::positionFile());
    line.line = RemoteViewerLogHandler::positionLine;
    line.function = std::string(RemoteViewerLogHandler::positionFunction);
    std::vector<std::string> lines;
    for (int i = 0; i < batch; ++i) {
        // Numbers run from 1 to 1000.
        line.seq = static_cast<std::uint64_t>(i) + 1;
        lines.push_back(vx::remote_log_viewer::encode(line));
    }
    std::uint64_t expected = 0;
    for (auto _ : state) {
        for (const std::string& text : lines) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; any short send
            // ends the run.
            if (::send(ends[0], text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
                state.SkipWithError("short write");
                return;
            }
        }
        expected += batch;
        reader.waitFor(expected);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    ::close(ends[0]);
}
BENCHMARK(BM_JsonLinesOneByOneToASocket)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
