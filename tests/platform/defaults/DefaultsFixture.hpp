#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files/TemporaryFolder.hpp"

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A bplist00 document of `objects` as given, the first at the top, its offsets `offsetWidth` bytes wide;
// the objects' references must be `referenceWidth` bytes wide.
inline std::vector<std::uint8_t> binaryPlist(const std::vector<std::vector<std::uint8_t>>& objects, int offsetWidth,
                                             int referenceWidth) {
    std::vector<std::uint8_t> document = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const std::vector<std::uint8_t>& object : objects) {
        offsets.push_back(document.size());
        document.insert(document.end(), object.begin(), object.end());
    }
    const std::uint64_t table = document.size();
    for (const std::uint64_t offset : offsets) {
        putBigEndian(document, offset, offsetWidth);
    }
    document.insert(document.end(), {0, 0, 0, 0, 0, 0});
    document.push_back(static_cast<std::uint8_t>(offsetWidth));
    document.push_back(static_cast<std::uint8_t>(referenceWidth));
    putBigEndian(document, objects.size(), 8);
    putBigEndian(document, 0, 8);
    putBigEndian(document, table, 8);
    return document;
}

// Documents near the 64 MiB limit take minutes in the unoptimised ThreadSanitizer build and hold nothing
// concurrent: the default and AddressSanitizer runs cover them.
constexpr bool largeDocumentsTooSlow =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

inline std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Gives every test a fresh private XDG_CONFIG_HOME and puts the old value back afterwards.
class DefaultsFixture : public ::testing::Test {
protected:
    std::string configHome() const { return folder_.path().string(); }
    std::string preferences() const { return configHome() + "/preferences"; }
    std::string fileOf(const std::string& suite) const { return preferences() + "/" + suite + ".plist"; }

    static std::vector<std::uint8_t> readFile(const std::string& path) {
        const std::string text = vx::test::readText(path);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories(preferences());
        vx::test::writeText(path, std::string(bytes.begin(), bytes.end()));
    }

    // The names in the preferences directory, sorted, without the suites' lock files (made on opening).
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(preferences(), ignored)) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".plist.lock")) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    vx::test::TemporaryFolder folder_;
    vx::test::ScopedEnvironment configHomeVariable_{"XDG_CONFIG_HOME", folder_.path().string()};
};

// Drops, for this thread only, the capabilities with which root passes file permissions, so that a test
// run as root meets EACCES as a user would. Restored on destruction.
class WithoutPermissionOverrides {
public:
    WithoutPermissionOverrides() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutPermissionOverrides() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutPermissionOverrides(const WithoutPermissionOverrides&) = delete;
    WithoutPermissionOverrides& operator=(const WithoutPermissionOverrides&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};
