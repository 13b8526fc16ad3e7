#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "remote_log_viewer/Transport.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx::remote_log_viewer::testing {

// A private runtime folder of its own for each test, and the log-viewer program started in it
// (its stderr goes with its stdout, so that a test reads both in order).
class ViewerFixture : public ::testing::Test {
protected:
    ViewerFixture() { ::chmod(runtime_.path().c_str(), 0700); }

    std::string runtimeDir() const { return runtime_.path().string(); }
    std::string socketPath() const { return viewerSocketPath(false); }

    std::unique_ptr<test::ChildProcess> startViewer() {
        auto viewer = std::make_unique<test::ChildProcess>(std::vector<std::string>{VX_LOG_VIEWER},
                                                           std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtimeDir()},
                                                           test::ChildProcess::StandardError::withStandardOutput);
        const auto line = viewer->readLine();
        EXPECT_TRUE(line && *line == "log-viewer: listening on " + socketPath()) << line.value_or("(nothing)");
        return viewer;
    }

    // A connection of this user's, as a client makes it.
    int connectRaw() const {
        const std::string path = socketPath();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        return fd;
    }

private:
    test::TemporaryFolder runtime_;
    test::ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// "HH:MM:SS.mmm " and the rest of a viewer line.
inline std::optional<std::string> withoutTime(const std::optional<std::string>& line) {
    if (!line || line->size() < 13 || (*line)[2] != ':' || (*line)[8] != '.' || (*line)[12] != ' ') return std::nullopt;
    return line->substr(13);
}

}  // namespace vx::remote_log_viewer::testing
