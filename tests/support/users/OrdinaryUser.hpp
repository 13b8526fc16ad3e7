#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vx::test {

// The unprivileged user that a test about permissions runs as when the suite runs as root:
// root ignores folder modes, so a fault only an ordinary user meets would never show.
inline constexpr uid_t ordinaryUserId = 65534;
inline constexpr gid_t ordinaryGroupId = 65534;

// Gives `root` and everything below it (links themselves, never their targets) to the ordinary
// user, so that a child running as that user can work there. Nothing to do when not root.
void handToOrdinaryUser(const std::filesystem::path& root);

// Runs `body` in a forked child and returns the text it returned, or one saying how the child
// ended otherwise: "threw: <what>", "killed by signal <n>", "exited with status <n>". As root the
// child first drops to the ordinary user for good (real, effective and saved ids, no
// supplementary groups); otherwise it runs as the current user, which is an ordinary one.
// The child ends with _exit, so nothing of this process's exit runs there; assertions inside
// `body` do not reach the test, so report through the returned text and check it here.
std::string runAsOrdinaryUser(const std::function<std::string()>& body);

// The same without changing user: for work that may crash this process, or that needs limits
// (descriptors, file size, stack) this process must keep.
std::string runInChild(const std::function<std::string()>& body);

// Lowers this process's descriptor limit so that it can open `count` more, the lowest free
// numbers: for a child of runInChild or runAsOrdinaryUser that should run out half-way.
void limitNewDescriptors(int count);

}  // namespace vx::test
