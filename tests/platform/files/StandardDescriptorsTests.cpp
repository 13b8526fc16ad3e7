#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/FileSystem.hpp"
#include "support/files/TemporaryFolder.hpp"

// A program started with descriptors 0 to 2 closed: a file the layer writes must not take one of their
// places, or whatever the program (or its logging) writes to stdout or stderr meanwhile lands in the file.

namespace vx::files {
namespace {

// Set by the SIGXFSZ handler, which runs on the writing thread while its file is open.
volatile sig_atomic_t fileOnAStandardDescriptor = 0;

void lookAtTheStandardDescriptors(int) {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fileOnAStandardDescriptor = 1;
    }
}

TEST(StandardDescriptors, AFileBeingWrittenNeverSitsOnZeroToTwo) {
    test::TemporaryFolder folder;
    const Data bytes(8192, 'b');
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"createFile", [&] { createFile(folder / "created", bytes, 0600); }},
        {"writeFile", [&] { writeFile(folder / "written", bytes, {}); }},
        {"atomic writeFile", [&] { writeFile(folder / "atomic", bytes, DataWritingOptions::atomic); }},
    };
    for (const auto& [name, write] : writers) {
        const pid_t child = ::fork();
        if (child == 0) {
            // A write past this size raises SIGXFSZ on the writer, while its file is open.
            const rlimit small{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::signal(SIGXFSZ, lookAtTheStandardDescriptors);
            ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            try {
                write();
            } catch (...) {
                // The write fails at the limit; only where its file sat matters.
            }
            ::_exit(fileOnAStandardDescriptor ? 1 : 0);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
    }
}

}  // namespace
}  // namespace vx::files
