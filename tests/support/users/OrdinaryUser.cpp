/*
 * Runs test code in a forked child, either as the unprivileged user (when this process is root) or
 * as the current user, and hands folders over to that user. runForked joins the two sides with a
 * close-on-exec pipe. The child writes the body's text, or a description of its exception, then
 * ends with _exit. The parent reads to end of file, reaps the child and turns an abnormal end into
 * text. limitNewDescriptors sets the soft descriptor limit so that a later child runs out after a
 * chosen number of opens.
 */
#include "support/users/OrdinaryUser.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace vx::test {

namespace {

void giveToOrdinaryUser(const std::filesystem::path& path) {
    // lchown changes a symbolic link itself, never what it points to; any failure throws with the
    // path in the message.
    if (::lchown(path.c_str(), ordinaryUserId, ordinaryGroupId) != 0) {
        throw std::system_error(errno, std::system_category(), "lchown " + path.string());
    }
}

void writeAll(int fd, const std::string& text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A write cut short by a signal is retried; any other error or a zero-byte write stops the
        // loop, leaving the rest of the text unwritten.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

std::string runForked(const std::function<std::string()>& body, bool asOrdinaryUser) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::system_category(), "pipe2");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::system_error(error, std::system_category(), "fork");
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        try {
            // The group steps come first: once the user id is dropped, setgroups and setresgid are
            // no longer permitted. Setting the saved ids as well means the body cannot take root
            // back.
            if (asOrdinaryUser && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(ordinaryGroupId, ordinaryGroupId, ordinaryGroupId) != 0 ||
                 ::setresuid(ordinaryUserId, ordinaryUserId, ordinaryUserId) != 0)) {
                throw std::system_error(errno, std::system_category(), "cannot become the ordinary user");
            }
            result = body();
        } catch (const std::exception& error) {
            result = std::string("threw: ") + error.what();
        } catch (...) {
            result = "threw: something that is no std::exception";
        }
        writeAll(fds[1], result);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    // Reads until every write end is closed, which happens at the latest when the child exits; the
    // child's copy of the read end was closed, and the parent's write end too.
    while (true) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported instead of whatever text arrived, e.g. a segmentation fault
    // inside `body` gives "killed by signal 11".
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return output;
}

}  // namespace

void handToOrdinaryUser(const std::filesystem::path& root) {
    if (::geteuid() != 0) {
        return;
    }
    giveToOrdinaryUser(root);
    // symlink_status keeps a link to a folder from being followed, so only real folders are
    // walked.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root))) {
        return;
    }
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        giveToOrdinaryUser(item.path());
    }
}

std::string runAsOrdinaryUser(const std::function<std::string()>& body) { return runForked(body, true); }

std::string runInChild(const std::function<std::string()>& body) { return runForked(body, false); }

void limitNewDescriptors(int count) {
    // New descriptors take the lowest free numbers: the limit ends after the count-th of them.
    int number = 0;
    // Counts closed numbers from 0 until `count` have been seen. Example: 0, 1, 2 and 4 open,
    // count 2: 3 and 5 are the free ones, the loop ends with number 6, and the limit of 6 lets 3
    // and 5 open while a third open fails. A count of 0 gives a limit of 0.
    for (int free = 0; free < count; ++number) {
        if (::fcntl(number, F_GETFD) < 0) {
            ++free;
        }
    }
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        throw std::system_error(errno, std::system_category(), "getrlimit");
    }
    // Only the soft limit changes; the hard limit stays as it was.
    descriptors.rlim_cur = static_cast<rlim_t>(number);
    if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        throw std::system_error(errno, std::system_category(), "setrlimit");
    }
}

}  // namespace vx::test
