#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Gives every test a fresh private XDG_CONFIG_HOME and puts the old value back afterwards.
class DefaultsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            saved_ = old;
        }
        char pattern[] = "/tmp/vx-defaults-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        configHome_ = pattern;
        ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(preferences(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(configHome_, ignored);
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    const std::string& configHome() const { return configHome_; }
    std::string preferences() const { return configHome_ + "/preferences"; }
    std::string fileOf(const std::string& suite) const { return preferences() + "/" + suite + ".plist"; }

    static std::vector<std::uint8_t> readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories(preferences());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The names in the preferences directory, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(preferences(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string configHome_;
    std::optional<std::string> saved_;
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
