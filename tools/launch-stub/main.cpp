// Stands in for a program that tests start through a launcher. In the folder named by
// VX_STUB_RECORD_DIR it writes <pid>.info, one line per fact ("fd N TARGET" for each open
// descriptor, "sid N", "pid N", and the SigBlk and SigIgn lines of /proc/self/status), then
// <pid>.args, its arguments after its name, each followed by a NUL byte. Each file appears
// whole, through a rename. It exits with VX_STUB_STATUS (0 when unset).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string descriptors() {
    std::string lines;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return lines;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own) continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        lines += "fd " + std::to_string(fd) + " " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0) + "\n";
    }
    ::closedir(dir);
    return lines;
}

std::string signalLines() {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string lines;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) lines += line + "\n";
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const char* status = std::getenv("VX_STUB_STATUS");
    const int exitStatus = status ? std::atoi(status) : 0;
    const char* dir = std::getenv("VX_STUB_RECORD_DIR");
    if (!dir) return exitStatus;

    std::string info = descriptors();
    info += "sid " + std::to_string(::getsid(0)) + "\n";
    info += "pid " + std::to_string(::getpid()) + "\n";
    info += signalLines();
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += argv[i];
        arguments += '\0';
    }
    const std::string base = std::string(dir) + "/" + std::to_string(::getpid());
    if (!writeWhole(base + ".info", info) || !writeWhole(base + ".args", arguments)) return 125;
    return exitStatus;
}
