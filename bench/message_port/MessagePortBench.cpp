// One request of 100 bytes and its reply per connection, through the message-port layer and through a
// bare Unix-socket exchange (connect, send, reply, close) in the same program; the layer should cost at
// most 1.3 times the bare exchange. Then the server among clients that stall, and the server reading a
// large request.

#include "message_port/Frame.hpp"
#include "message_port/ListeningSocket.hpp"
#include "message_port/LocalPort.hpp"
#include "message_port/PortConnections.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SendRequest.hpp"
#include "message_port/ServeLoop.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t payloadSize = 100;
constexpr std::size_t replySize = 16;

// A private runtime directory for the whole run.
struct RuntimeDir {
    RuntimeDir() {
        char pattern[] = "/tmp/vx-msgport-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        path = pattern;
        ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
    ~RuntimeDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

RuntimeDir& runtimeDir() {
    static RuntimeDir dir;
    return dir;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void BM_MessagePortRequest(benchmark::State& state) {
    runtimeDir();
    const Bytes reply(replySize, 0x42);
    vx::msgport::ServeLoop loop(vx::msgport::LocalPort::create("bench"),
                                [&](std::int32_t, std::optional<Bytes>) { return std::optional<Bytes>(reply); });
    const Bytes payload(payloadSize, 0x17);
    const vx::msgport::Seconds timeout(1.0);
    for (auto _ : state) {
        auto result = vx::msgport::sendRequest("bench", 1, payload, timeout, timeout);
        if (result.status != vx::msgport::SendStatus::success || !result.reply || result.reply->size() != replySize) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MessagePortRequest)->MeasureProcessCPUTime()->UseRealTime();

void BM_RawUnixSocketRequest(benchmark::State& state) {
    runtimeDir();
    const std::string path = runtimeDir().path + "/raw.sock";
    ::unlink(path.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0) {
        state.SkipWithError("listen failed");
        return;
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    std::thread server([&] {
        std::uint8_t request[payloadSize];
        const Bytes reply(replySize, 0x42);
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents != 0) {
                return;
            }
            const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) {
                continue;
            }
            if (readAll(conn, request, sizeof request)) {
                static_cast<void>(::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL));
            }
            ::close(conn);
        }
    });
    const Bytes payload(payloadSize, 0x17);
    std::uint8_t reply[replySize];
    for (auto _ : state) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                        ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(payloadSize) &&
                        readAll(fd, reply, sizeof reply);
        ::close(fd);
        if (!ok) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    const std::uint64_t one = 1;
    static_cast<void>(::write(stop, &one, sizeof one));
    server.join();
    ::close(stop);
    ::close(listener);
    ::unlink(path.c_str());
}
BENCHMARK(BM_RawUnixSocketRequest)->MeasureProcessCPUTime()->UseRealTime();

// Clients that connect, send `header` and then nothing more.
std::vector<int> stalledClients(const std::string& path, int count, const std::array<std::uint8_t, 16>& header) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(fd, header.data(), header.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(header.size())) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

long statusKiB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            value = std::strtol(line + std::strlen(field), nullptr, 10);
        }
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return value;
}

// A request behind 200 clients that sent a header announcing a payload and then nothing: the
// target is an answer within 50 ms, whatever the stalled clients' receive time-out.
void BM_RequestBehindStalledClients(benchmark::State& state) {
    runtimeDir();
    vx::msgport::ServeLoop loop(
        vx::msgport::LocalPort::create("stalled", {.receiveTimeout = vx::msgport::Seconds(60)}),
        [](std::int32_t, std::optional<Bytes>) { return std::optional<Bytes>(Bytes(replySize, 0x42)); });
    const auto header = vx::msgport::encodeRequestHeader({1, true, 1000});
    const auto stalled = stalledClients(loop.port()->path(), 200, header);
    const Bytes payload(payloadSize, 0x17);
    const vx::msgport::Seconds timeout(5.0);
    for (auto _ : state) {
        auto result = vx::msgport::sendRequest("stalled", 1, payload, timeout, timeout);
        if (result.status != vx::msgport::SendStatus::success) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.counters["stalled"] = static_cast<double>(stalled.size());
    for (const int fd : stalled) {
        ::close(fd);
    }
}
BENCHMARK(BM_RequestBehindStalledClients)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// 2,000 clients whose headers announce the largest payload and who then send nothing: the target is
// a server that stays under 16 MiB resident. Counters: the process's resident memory (this program
// is little more than the server) and its peak growth while the headers came, in MiB.
void BM_ResidentMemoryAfterAnnouncedHeaders(benchmark::State& state) {
    runtimeDir();
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    vx::msgport::ServeLoop loop(
        vx::msgport::LocalPort::create("announced", {.receiveTimeout = vx::msgport::Seconds(60)}),
        [](std::int32_t, std::optional<Bytes>) { return std::optional<Bytes>(Bytes(replySize, 0x42)); });
    const auto header = vx::msgport::encodeRequestHeader({1, true, vx::msgport::maxFrameDataSize});
    double peakGrowth = 0;
    double resident = 0;
    for (auto _ : state) {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long before = statusKiB("VmRSS:");
        const auto stalled = stalledClients(loop.port()->path(), 2000, header);
        // Answered behind every header, so all of them have been read.
        static_cast<void>(vx::msgport::sendRequest("announced", 1, std::nullopt, vx::msgport::Seconds(5),
                                                   vx::msgport::Seconds(5)));
        peakGrowth = std::max(peakGrowth, static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0);
        resident = std::max(resident, static_cast<double>(statusKiB("VmRSS:")) / 1024.0);
        if (stalled.size() != 2000) {
            state.SkipWithError("could not open 2000 connections");
        }
        for (const int fd : stalled) {
            ::close(fd);
        }
    }
    state.counters["rss_MiB"] = resident;
    state.counters["peak_growth_MiB"] = peakGrowth;
}
BENCHMARK(BM_ResidentMemoryAfterAnnouncedHeaders)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A steady peer sending a request of 60 MiB, with the server taking what the socket holds after each
// fill: the target is that no call takes work that grows with what arrived before (a buffer grown by
// copying it), since a server short of CPU reads nothing meanwhile and its peer gives up. Counters: the
// longest call and the average call, in milliseconds.
void BM_LongestCallWhileALargeRequestArrives(benchmark::State& state) {
    runtimeDir();
    const std::size_t size = 60u << 20;
    const std::string path = vx::msgport::socketPath("large", vx::msgport::DirectoryAccess::create);
    vx::msgport::ListeningSocket listening = vx::msgport::listenAt(path, "bench port");
    vx::msgport::PortConnections connections(listening.fd.get(), ::geteuid(), {});
    const auto header = vx::msgport::encodeRequestHeader({1, true, static_cast<std::uint32_t>(size)});
    Bytes request(header.begin(), header.end());
    request.resize(header.size() + size, 0x61);
    double longest = 0;
    double total = 0;
    std::size_t calls = 0;
    for (auto _ : state) {
        const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("cannot connect");
            break;
        }
        bool handled = false;
        for (std::size_t sent = 0; !handled;) {
            while (sent < request.size()) {
                const ssize_t n = ::send(peer, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = connections.serve(
                [&](std::int32_t, std::optional<Bytes> payload) {
                    handled = payload && payload->size() == size;
                    return std::optional<Bytes>();
                },
                [] { return true; });
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The call that hands the whole request over is not a reading step.
            if (!handled) {
                longest = std::max(longest, ms);
                total += ms;
                ++calls;
            }
            if (outcome == vx::msgport::PortConnections::Outcome::dropped) {
                state.SkipWithError("the request was dropped");
                break;
            }
        }
        ::close(peer);
    }
    state.counters["longest_call_ms"] = longest;
    state.counters["average_call_ms"] = calls ? total / static_cast<double>(calls) : 0;
}
BENCHMARK(BM_LongestCallWhileALargeRequestArrives)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
