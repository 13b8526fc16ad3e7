// The server's connections served by the test itself, on a clock of the test's own: how long the listener
// takes is set by the test, never by the machine's load. A listener short of CPU is stood in for in two
// ways: every piece of a request it reads costs it time, and its handler takes long while peers keep
// sending.

#include "message_port/Frame.hpp"
#include "message_port/ListeningSocket.hpp"
#include "message_port/PortConnections.hpp"
#include "message_port/PortPath.hpp"
#include "RuntimeDirFixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <linux/sockios.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace vx::msgport;
using Bytes = std::vector<std::uint8_t>;
using Clock = PortConnections::Clock;

namespace {

constexpr std::size_t pieceSize = 4096;

// One end of a connection to the port. Its request goes out in pieces of 4 KiB, each sent on its own,
// so that the socket's queue tells how many of them the listener has taken.
class Peer {
public:
    Peer(const std::string& path, std::int32_t messageId, std::size_t pieces)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        const auto header = encodeRequestHeader({messageId, true, static_cast<std::uint32_t>(pieces * pieceSize -
                                                                                              requestHeaderSize)});
        request_.assign(header.begin(), header.end());
        for (std::size_t i = requestHeaderSize; i < pieces * pieceSize; ++i) {
            request_.push_back(static_cast<std::uint8_t>((i + static_cast<std::size_t>(messageId)) % 251));
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // What one queued piece weighs in the socket's queue, measured before the listener can read it.
        sendPieces(1);
        pieceWeight_ = queued();
    }

    bool ready() const { return connected_ && sent_ == 1 && pieceWeight_ > 0; }
    Bytes payload() const { return Bytes(request_.begin() + requestHeaderSize, request_.end()); }

    // Sends up to `count` more pieces, as far as the socket takes them.
    void sendPieces(std::size_t count = SIZE_MAX) {
        for (; count > 0 && sent_ * pieceSize < request_.size(); --count) {
            if (::send(fd_.get(), request_.data() + sent_ * pieceSize, pieceSize, MSG_NOSIGNAL) !=
                static_cast<ssize_t>(pieceSize)) {
                return;
            }
            ++sent_;
        }
    }

    // Pieces the listener has taken whole.
    std::size_t taken() const {
        return pieceWeight_ == 0 ? 0 : sent_ - (queued() + pieceWeight_ - 1) / pieceWeight_;
    }

    // True once the listener has closed its end; `reply` then holds what it wrote first.
    bool closedByListener() {
        std::uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                reply.insert(reply.end(), buffer, buffer + n);
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }

    // True when a whole reply frame came and then the end of the connection.
    bool answered() { return closedByListener() && reply.size() >= replyHeaderSize && reply[0] == 'M'; }

    Bytes reply;

private:
    std::size_t queued() const {
        int bytes = 0;
        return ::ioctl(fd_.get(), SIOCOUTQ, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }

    UniqueFd fd_;
    Bytes request_;
    bool connected_ = false;
    std::size_t sent_ = 0;
    std::size_t pieceWeight_ = 0;
};

class StarvedListenerTest : public RuntimeDirFixture {
protected:
    static constexpr Clock::duration timeout = std::chrono::seconds(1);

    // `perPiece`: what each piece of a request read costs the listener.
    void serveOn(Clock::duration perPiece) {
        perPiece_ = perPiece;
        path_ = socketPath("starved", DirectoryAccess::create);
        socket_ = listenAt(path_, "test port");
        connections_ = std::make_unique<PortConnections>(
            socket_.fd.get(), ::geteuid(), PortConnections::Limits{Seconds(timeout), Seconds(timeout)},
            [this] { return now(); });
    }

    // The listener's time: what the test let pass, and the cost of every piece it has read.
    Clock::time_point now() {
        std::size_t pieces = 0;
        for (const auto* peer : peers_) {
            pieces += peer->taken();
        }
        const auto reading = start_ + waited_ + perPiece_ * static_cast<long>(pieces);
        // A peer's queue empties when the listener drops it unread; the clock never goes back.
        latest_ = std::max(latest_, reading);
        return latest_;
    }

    void wait(Clock::duration d) { waited_ += d; }

    std::unique_ptr<Peer> connect(std::int32_t messageId, std::size_t pieces) {
        auto peer = std::make_unique<Peer>(path_, messageId, pieces);
        peers_.push_back(peer.get());
        return peer;
    }

    PortConnections::Outcome serve() {
        return connections_->serve(
            [this](std::int32_t id, std::optional<Bytes> payload) -> std::optional<Bytes> {
                handled.push_back({id, std::move(payload)});
                if (onHandle) {
                    onHandle(id);
                }
                return Bytes{1};
            },
            [] { return true; });
    }

    struct Handled {
        std::int32_t id;
        std::optional<Bytes> payload;
    };
    std::vector<Handled> handled;
    std::function<void(std::int32_t)> onHandle;
    std::unique_ptr<PortConnections> connections_;

private:
    Clock::time_point start_ = Clock::now();
    Clock::duration waited_{};
    Clock::duration perPiece_{};
    Clock::time_point latest_{};
    std::string path_;
    ListeningSocket socket_;
    std::vector<const Peer*> peers_;
};

} // namespace

TEST_F(StarvedListenerTest, ASteadyPeerReadSlowlyIsServedWholeAndOneThatStopsIsClosed) {
    // Every piece costs the listener a quarter of the time-out: reading what a peer has queued at once
    // (some 40 pieces) lasts several time-outs, though the peer never waits a whole one between them.
    serveOn(timeout / 4);
    auto steady = connect(1, 1024);
    ASSERT_TRUE(steady->ready());
    while (handled.empty() && !steady->closedByListener()) {
        steady->sendPieces();
        serve();
    }
    ASSERT_EQ(handled.size(), 1u) << "a steady peer was closed mid-request";
    EXPECT_TRUE(handled[0].payload == steady->payload());
    EXPECT_TRUE(steady->answered());

    // A peer that stops halfway is closed once it has been quiet for the time-out, not before.
    auto stopping = connect(2, 1024);
    ASSERT_TRUE(stopping->ready());
    stopping->sendPieces(100);
    serve();
    EXPECT_FALSE(stopping->closedByListener());
    wait(timeout / 2);
    serve();
    EXPECT_FALSE(stopping->closedByListener());
    wait(timeout / 2);
    serve();
    EXPECT_TRUE(stopping->closedByListener());
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(StarvedListenerTest, PeersThatKeptSendingWhileTheHandlerRanAreNotClosed) {
    // More peers than one call takes events for, each sending a piece a round; in the fourth round, a
    // request whose handler takes three time-outs, while every peer keeps sending a piece per time-out.
    // What they sent meanwhile is progress, whether or not the listener looks at it in its first call
    // after.
    serveOn(Clock::duration::zero());
    const std::size_t pieces = 16;
    std::vector<std::unique_ptr<Peer>> steady;
    onHandle = [&](std::int32_t id) {
        for (int i = 0; id == 0 && i < 3; ++i) {
            wait(timeout);
            for (auto& peer : steady) {
                peer->sendPieces(1);
            }
        }
    };
    for (std::int32_t id = 1; id <= 100; ++id) {
        steady.push_back(connect(id, pieces));
        ASSERT_TRUE(steady.back()->ready());
    }
    auto silent = connect(101, pieces);
    ASSERT_TRUE(silent->ready());
    std::unique_ptr<Peer> slowToHandle;
    for (std::size_t round = 1; round < pieces; ++round) {
        if (round == 4) {
            slowToHandle = connect(0, 1);
        }
        for (auto& peer : steady) {
            peer->sendPieces(1);
        }
        // Until every peer's piece of this round has been read.
        for (int call = 0; call < 4; ++call) {
            serve();
        }
    }
    std::size_t answered = 0;
    for (auto& peer : steady) {
        answered += peer->answered() ? 1 : 0;
    }
    EXPECT_EQ(answered, steady.size());
    EXPECT_EQ(handled.size(), steady.size() + 1);
    EXPECT_TRUE(slowToHandle->answered());
    EXPECT_TRUE(silent->closedByListener());
    EXPECT_FALSE(silent->answered());
}
