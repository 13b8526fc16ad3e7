#include "support/xvfb/Xvfb.hpp"

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "x11/Display.hpp"

namespace vx::test {

Xvfb::Xvfb(std::vector<std::string> extraArgs) {
    // The server writes the display number it picked to fd 1, our pipe.
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    server_ = std::make_unique<ChildProcess>(std::move(argv));
    const auto number = server_->readLine(std::chrono::seconds(15));
    if (!number || number->empty()) {
        server_.reset();
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    displayName_ = ":" + *number;
}

Xvfb::~Xvfb() = default;

pid_t Xvfb::pid() const noexcept { return server_ ? server_->pid() : -1; }

void Xvfb::kill() {
    if (!server_) return;
    server_->signal(SIGKILL);
    server_->wait();
}

_XDisplay* openDisplay(const std::string& name) { return x11::openDisplayRetrying(name); }

std::string clipboardClientPath() { return VX_X11_CLIPBOARD_CLIENT; }

std::unique_ptr<ChildProcess> startClipboardClient(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> argv{clipboardClientPath(), "--display", display};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<ChildProcess>(std::move(argv));
    if (!child->waitForLine("ready")) throw std::runtime_error("x11-clipboard-client did not become ready");
    return child;
}

}  // namespace vx::test
