/*
 * Serves a port on a thread of its own. The constructor makes a non-blocking eventfd and then
 * starts the thread, whose run() polls the port's descriptor and the eventfd together. stop()
 * writes to the eventfd to wake that poll, then joins the thread.
 */
#include "message_port/ServeLoop.hpp"

#include "message_port/PortError.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vx::msgport {

ServeLoop::ServeLoop(std::shared_ptr<LocalPort> port, MessageHandler handler)
    : port_(std::move(port)), handler_(std::move(handler)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_) {
        throw PortError(PortError::Reason::systemError, std::string("eventfd: ") + std::strerror(errno));
    }
    // The thread is started only after wake_ has been checked, since run() polls it from the first
    // pass.
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vx.serve-loop");
        run();
    });
}

ServeLoop::~ServeLoop() { stop(); }

void ServeLoop::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake_.get(), &one, sizeof one));
    thread_.join();
}

void ServeLoop::run() {
    for (;;) {
        pollfd fds[2] = {{port_->pollFd(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The eventfd is checked before the port, so a stop ends the loop even while requests are
        // waiting.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0 && port_->serveReady(handler_) == ServeOutcome::invalidated) {
            return;
        }
    }
}

} // namespace vx::msgport
